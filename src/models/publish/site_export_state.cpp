/*
 * Folds the events of an export stream into successive dialog states and proposes a name for the
 * resulting archive. Each step copies the state and changes the copy, so fields an event does not
 * carry keep their earlier values. apply handles the events themselves, while failedWith and
 * streamEnded cover endings that come without one.
 */
#include "models/publish/site_export_state.h"

#include <type_traits>

SiteExportState SiteExportState::apply(const ExportEvent& event) const {
    SiteExportState next = *this;
    // The event type is chosen at compile time. There is no final else, so an alternative without
    // a branch would leave the state unchanged.
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ExportEvent::started>) {
                next.sessionTag = e.sessionTag;
                next.logPath = e.logPath;
            } else if constexpr (std::is_same_v<E, ExportEvent::progress>) {
                next.downloaded = e.downloaded;
                next.pending = e.pending;
                next.discovered = e.discovered;
                next.failedPages = e.failedCount;
            } else if constexpr (std::is_same_v<E, ExportEvent::done>) {
                next.phase = Phase::done;
                next.logPath = e.logPath;
                next.outputPath = e.report.outputDir;
                // The report's totals replace those of the last progress event; pending and
                // discovered keep their last progress values.
                next.downloaded = e.report.downloaded;
                next.failedPages = e.report.failed;
            } else if constexpr (std::is_same_v<E, ExportEvent::failed>) {
                next.phase = Phase::failed;
                next.message = e.message;
                next.logPath = e.logPath;
                next.failedPages = e.failedCount;
            }
        },
        event.value);
    return next;
}

SiteExportState SiteExportState::failedWith(const QString& text) const {
    SiteExportState next = *this;
    next.phase = Phase::failed;
    next.message = text;
    return next;
}

SiteExportState SiteExportState::streamEnded(const QString& text) const {
    // Once done or failed is recorded, the end of the stream changes nothing, so a finished export
    // is not turned into a failure.
    return phase == Phase::running ? failedWith(text) : *this;
}

bool SiteExportState::canSaveAs() const {
    return phase == Phase::done && !saving && outputPath && !outputPath->isEmpty();
}

// Reads just cancelRequested, which apply does not touch, so the answer is the same before and
// after the event is applied.
bool SiteExportState::closesAfter(const ExportEvent& event) const {
    return cancelRequested && (std::holds_alternative<ExportEvent::done>(event.value) ||
                               std::holds_alternative<ExportEvent::failed>(event.value));
}

// Title " My/Site " with tag "a1" gives "My_Site-a1.zip".
QString suggestExportZipFileName(const std::optional<QString>& siteTitle, int32_t siteId,
                                 const std::optional<QString>& sessionTag, const QDateTime& now) {
    QString title = siteTitle.value_or(QString()).trimmed();
    if (title.isEmpty()) {
        title = QStringLiteral("publish-site-") + QString::number(siteId);
    } else {
        for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
            title.replace(c, u'_');
        // The limit covers the title alone; the session and ".zip" come on top of it.
        if (title.size() > 80)
            title.truncate(80);
    }
    QString session = sessionTag.value_or(QString()).trimmed();
    // A blank tag counts as missing. The time format uses no colon, one of the characters replaced
    // in titles above.
    if (session.isEmpty())
        session = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return title + u'-' + session + QStringLiteral(".zip");
}
