/*
 * Holds a single start-up failure in a file-wide slot. Seeding replaces an earlier one, and taking
 * empties the slot.
 */
#include "analytics/pending_init_failure.h"

#include "platform/app_error.h"
#include "platform/logger.h"

static std::optional<PendingInitLibraryFailure> g_pending;

void seedPendingInitLibraryFailure(std::exception_ptr error, StackTrace stackTrace)
{
    QString kind = QStringLiteral("unknown");
    try {
        // Rethrowing reaches the type behind the pointer; null or a non-standard exception leaves
        // "unknown".
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        kind = errorTypeName(e);
    } catch (...) {
    }
    g_pending = PendingInitLibraryFailure{std::move(error), std::move(stackTrace)};
    appLog().debug(QStringLiteral("pending init_library_fail queued error_kind=") + kind);
}

std::optional<PendingInitLibraryFailure> takePendingInitLibraryFailure()
{
    return std::exchange(g_pending, std::nullopt);
}
