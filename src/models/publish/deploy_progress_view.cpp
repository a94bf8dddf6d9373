#include "models/publish/deploy_progress_view.h"

#include "l10n/app_localizations.h"
#include "models/publish/deploy_error_text.h"
#include "models/publish/deploy_platform.h"

#include <QCoreApplication>

DeployProgressView DeployProgressView::fromSession(const AppLocalizations* l10n,
                                                   const DeploySiteSession& s) {
    DeployProgressView v;
    const QString name = s.platform ? deployPlatformWireDisplayName(l10n, s.platform).trimmed() : QString();
    const QString label = s.remoteSiteLabel.value_or(QString()).trimmed();
    if (!name.isEmpty() && !label.isEmpty())
        v.title = name + QStringLiteral(" · ") + label;
    else if (!name.isEmpty() || !label.isEmpty())
        v.title = name.isEmpty() ? label : name;
    else
        v.title = QCoreApplication::translate("DeployProgressView", "Deploy progress");
    switch (s.phase) {
    case DeploySessionPhase::interrupted:
        v.kind = Kind::interrupted;
        break;
    case DeploySessionPhase::error:
        v.kind = Kind::error;
        if (s.errorMessage)
            v.errorMessage = deployErrorSentence(*s.errorMessage);
        v.exportLogPath = s.exportLogPath;
        break;
    case DeploySessionPhase::done:
        v.kind = Kind::done;
        v.durationMs = s.durationMs;
        v.distBytes = s.distBytes;
        v.deployUrl = s.deployUrl;
        v.showUrlActions = true;
        break;
    case DeploySessionPhase::idle:
        v.runPhase = DeployRunPhase::preparing;
        break;
    case DeploySessionPhase::running:
        v.runPhase = s.runPhase;
        v.percent = s.percent;
        v.bytesSent = s.bytesSent;
        v.totalBytes = s.totalBytes;
        v.exportLogPath = s.exportLogPath;
        v.exportDownloaded = s.exportDownloaded;
        v.exportPending = s.exportPending;
        v.exportDiscovered = s.exportDiscovered;
        v.exportFailedCount = s.exportFailedCount;
        v.exportSkipped = !s.reExport && !s.exportEngaged;
        break;
    }
    return v;
}

DeployProgressView DeployProgressView::fromLog(const AppLocalizations* l10n, const DeployLogEntry& e) {
    DeployProgressView v;
    v.title = deployPlatformWireDisplayName(l10n, e.platform) + QStringLiteral(" · ") + e.remoteSiteLabel;
    if (e.status == QLatin1String("success")) {
        v.kind = Kind::done;
        v.durationMs = e.durationMs;
        v.distBytes = e.distBytes;
        if (!e.deployUrl.isEmpty())
            v.deployUrl = e.deployUrl;
        v.showUrlActions = !e.deployUrl.isEmpty();
    } else if (e.status == QLatin1String("interrupted")) {
        v.kind = Kind::interrupted;
    } else if (e.status == QLatin1String("failed")) {
        v.kind = Kind::error;
        if (!e.errorMessage.isEmpty())
            v.errorMessage = deployErrorSentence(e.errorMessage);
    } else {
        v.runPhase = e.status == QLatin1String("uploading")   ? DeployRunPhase::uploading
                     : e.status == QLatin1String("deploying") ? DeployRunPhase::deploying
                                                              : DeployRunPhase::preparing;
        v.totalBytes = e.distBytes;
        v.percent = e.status == QLatin1String("uploading") && e.distBytes > 0 ? 100 : 0;
    }
    return v;
}

DeployProgressView::StepState DeployProgressView::step(DeployRunPhase step) const {
    if (kind == Kind::done)
        return StepState::active;
    if (!runPhase)
        return StepState::idle;
    if (*runPhase == step)
        return StepState::active;
    const int p = int(*runPhase);
    switch (step) {
    case DeployRunPhase::exporting:
        return exportSkipped || p >= 1 ? StepState::completed : StepState::idle;
    case DeployRunPhase::preparing:
        return p >= 2 ? StepState::completed : StepState::idle;
    case DeployRunPhase::uploading:
        return p >= 3 ? StepState::completed : StepState::idle;
    case DeployRunPhase::deploying:
        break;
    }
    return StepState::idle;
}
