/*
 * Keeps the interface font choice in step with what can be shown. A font that is restored or
 * selected goes through ensureFontReady, which looks in the manifest of the font folder first and
 * among the system's families second. Only a ready font becomes the state; otherwise the state is
 * emptied and "system" is stored. The coroutines that use the object after a wait hold a QPointer
 * to it, because it can be destroyed while they are suspended.
 */
#include "providers/font_notifier.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/preference_writer.h"
#include "services/app_documents.h"
#include "services/fonts/font_manifest_service.h"
#include "services/fonts/font_runtime_loader.h"
#include "services/fonts/system_font_families.h"
#include "services/fonts/user_fonts_scanner.h"

#include <QCoroFuture>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QtConcurrent>

FontNotifier::FontNotifier() : StateNotifier(std::nullopt) {
    // The zero timer puts the restore off until the event loop runs, so the state is empty at
    // first. With this object as the timer's context, nothing runs if the notifier is destroyed
    // before then.
    QTimer::singleShot(0, this, [this] { fireAndForget(loadFont(), QStringLiteral("[FONTS] restore")); });
}

void FontNotifier::persist(const QString& value) {
    writePreferenceLater(kPreferenceKey, value, QStringLiteral("saving the font setting failed: "));
}

QCoro::Task<bool> FontNotifier::ensureFontReady(QString fontId) {
    try {
        const QString documents = getAppDocumentsDirectory();
        const FontManifestService manifests;
        auto read = manifests.readAsync(documents);
        const FontManifest manifest = co_await read;
        const InstalledFontEntry* found = manifest.installed.find(fontId);
        if (!found) {
            // A family installed on the system needs no files of ours. Off this thread: the
            // font database's first read scans every font of the system.
            auto lookup = [fontId] { return SystemFontFamilies::list().contains(fontId); };
            const bool listed = co_await QtConcurrent::run(lookup);
            // The lookup ran on a worker, but this filter runs after the wait, back on the calling
            // thread. An id that names only a font registered by the application, without a
            // manifest entry, is not ready.
            if (listed && !SystemFontFamilies::withoutApplicationFonts({fontId}).isEmpty()) {
                appLog().debug(QStringLiteral("[RemoteFontLoad] ensureFontReady system family=") +
                               fontId);
                co_return true;
            }
            appLog().debug(QStringLiteral("[RemoteFontLoad] ensureFontReady miss: family=") + fontId +
                           QStringLiteral(" not in manifest"));
            co_return false;
        }
        const InstalledFontEntry entry = *found;
        if (!FontHealthChecker::isHealthy(documents, entry)) {
            appLog().debug(QStringLiteral("[RemoteFontLoad] ensureFontReady unhealthy: family=") +
                           fontId + QStringLiteral(" files=") + entry.files.toString());
            co_return false;
        }
        appLog().debug(QStringLiteral("[RemoteFontLoad] ensureFontReady ok→load family=") + fontId +
                       QStringLiteral(" display=") + entry.displayName + QStringLiteral(" source=") +
                       fontInstallSourceName(entry.source) + QStringLiteral(" files(regular=") +
                       entry.files.regular + QStringLiteral(", bold=") +
                       entry.files.bold.value_or(QStringLiteral("null")) + QLatin1Char(')'));
        // A load that throws ends in the catch below and so in false.
        co_await FontRuntimeLoader::ensureLoaded(documents, entry.files, fontId);
        co_return true;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("making the font available failed: ") + fontId +
                           QLatin1Char(' '),
                       error);
    }
    co_return false;
}

QCoro::Task<void> FontNotifier::loadFont() {
    QPointer<FontNotifier> self(this);
    try {
        const QSettings settings;
        const QVariant stored = readPreference(settings, kPreferenceKey);
        // Nothing stored leaves the state empty and writes nothing.
        if (!stored.isValid())
            co_return;
        const QString text = stored.toString();
        if (text == QLatin1String("system")) {
            setState(std::nullopt);
            co_return;
        }
        const bool ready = co_await ensureFontReady(text);
        if (!self)
            co_return;
        if (ready) {
            setState(text);
        } else {
            setState(std::nullopt);
            // Storing "system" makes the fallback lasting: the next start does not try the lost
            // font again.
            persist(QStringLiteral("system"));
        }
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("reading the font setting failed: "), error);
        // The error may come after a wait, so the object is tested here too.
        if (self)
            setState(std::nullopt);
    }
}

QCoro::Task<void> FontNotifier::selectFont(std::optional<QString> fontId) {
    QPointer<FontNotifier> self(this);
    bool ready = false;
    // A blank id such as "  " skips the check and selects the platform font; any other id is
    // passed on untrimmed.
    if (fontId && !fontId->trimmed().isEmpty())
        ready = co_await ensureFontReady(*fontId);
    if (!self)
        co_return;
    if (ready) {
        // `ready` can be true only when `fontId` holds a value, so it can be dereferenced.
        setState(*fontId);
        persist(*fontId);
    } else {
        setState(std::nullopt);
        persist(QStringLiteral("system"));
    }
}

QCoro::Task<void> FontNotifier::clearIfUnavailable(QSet<QString> healthyIds) {
    // With no font selected there is nothing to drop, and "system" is not written again.
    if (state() && !healthyIds.contains(*state()))
        co_await selectFont(std::nullopt);
}
