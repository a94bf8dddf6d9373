#pragma once

#include "bridge/publishing.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// The export dialog's view of one export stream.
struct SiteExportState {
    enum class Phase { running, done, failed };

    Phase phase = Phase::running;
    int64_t downloaded = 0;
    int64_t pending = 0;
    int64_t discovered = 0;
    int64_t failedPages = 0;
    std::optional<QString> logPath;
    std::optional<QString> sessionTag;
    std::optional<QString> outputPath;
    std::optional<QString> message;
    bool cancelRequested = false;
    bool saving = false;

    // Events apply in arrival order, whatever the phase.
    SiteExportState apply(const ExportEvent& event) const;
    SiteExportState failedWith(const QString& message) const;
    // A stream that ended while running: without this the dialog would wait for good.
    SiteExportState streamEnded(const QString& message) const;
    bool canSaveAs() const;
    // A done or failed event arrived after a confirmed cancel: the dialog closes.
    bool closesAfter(const ExportEvent& event) const;

    bool operator==(const SiteExportState&) const = default;
};

// "<title>-<session>.zip": the title without characters file systems refuse, at most 80 units
// ("publish-site-<id>" without one), and the session tag or the time now.
QString suggestExportZipFileName(const std::optional<QString>& siteTitle, int32_t siteId,
                                 const std::optional<QString>& sessionTag,
                                 const QDateTime& now = QDateTime::currentDateTime());
