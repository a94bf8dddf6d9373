#include "widgets/publish/publish_site_export_dialog.h"

#include "analytics/analytics_service.h"
#include "l10n/app_localizations.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "platform/private_file_mode.h"
#include "platform/state_container.h"
#include "providers/publish/publish_deploy_registry.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "theme/app_theme.h"
#include "utils/show_toast.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/button_spinner.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/publish/publish_log_viewer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

QCoro::Task<std::optional<QString>> askSaveTarget(QWidget* parent, QString title, QString suggested) {
    auto* dialog = new QFileDialog(parent, title, suggested, QStringLiteral("*.zip"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QStringLiteral("zip"));
    dialog->selectFile(suggested);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Completer<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) mutable {
        const QStringList files = dialog->selectedFiles();
        chosen.complete(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first())
                                                                       : std::nullopt);
    });
    dialog->open();
    co_return co_await chosen.future();
}

} // namespace

std::function<bool()>& PublishSiteExportDialog::cancelAnswerForTests() {
    static std::function<bool()> answer;
    return answer;
}

std::function<std::optional<QString>(const QString&)>& PublishSiteExportDialog::saveTargetForTests() {
    static std::function<std::optional<QString>(const QString&)> target;
    return target;
}

PublishSiteExportDialog::PublishSiteExportDialog(ProviderContainer& container, int32_t siteId, QWidget* parent)
    : QWidget(parent), m_container(container), m_siteId(siteId) {
    setObjectName(QStringLiteral("PublishSiteExportDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // The card's header takes it.
    m_close = AdaptiveModalScaffold::closeButton(this, QString());
    m_close->setObjectName(QStringLiteral("exportClose"));
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("exportCounts"));
    column->addWidget(m_counts);
    // The outcome: a check or an error icon beside the message.
    auto* outcome = new QHBoxLayout;
    m_stateIcon = new QLabel(this);
    m_stateIcon->setObjectName(QStringLiteral("exportStateIcon"));
    outcome->addWidget(m_stateIcon, 0, Qt::AlignTop);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("exportDetail"));
    m_detail->setWordWrap(true);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outcome->addWidget(m_detail, 1);
    column->addLayout(outcome);
    auto* buttons = new QHBoxLayout;
    m_viewLog = new QPushButton(this);
    m_viewLog->setObjectName(QStringLiteral("exportViewLog"));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    m_saveAs = new QPushButton(this);
    m_saveAs->setObjectName(QStringLiteral("exportSaveAs"));
    m_saveAs->setDefault(true);
    setAppButtonKind(m_viewLog, AppButtonKind::Text);
    setAppButtonKind(m_cancel, AppButtonKind::Text);
    setAppButtonKind(m_saveAs, AppButtonKind::Filled);
    m_saveAsSpinner = new ButtonSpinner(m_saveAs);
    m_saveAsSpinner->ring()->setObjectName(QStringLiteral("exportSaveAsSpinner"));
    buttons->addWidget(m_viewLog);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_saveAs);
    column->addLayout(buttons);

    connect(m_close, &QToolButton::clicked, this, [this] { requestClose(); });
    connect(m_cancel, &QPushButton::clicked, this,
            [this] { fireAndForget(confirmCancel(), QStringLiteral("[Export] cancel")); });
    connect(m_saveAs, &QPushButton::clicked, this,
            [this] { fireAndForget(saveAs(), QStringLiteral("[Export] save as")); });
    connect(m_viewLog, &QPushButton::clicked, this, [this] {
        if (!m_state.logPath || m_state.logPath->isEmpty())
            return;
        fireAndForget(PublishLogViewer::showExportSession(this, m_container,
                                                          m_state.phase == SiteExportState::Phase::running,
                                                          *m_state.logPath, QCoreApplication::translate("PublishSiteExportDialog", "Export log")),
                      QStringLiteral("[Export] log"));
    });
    render();
}

PublishSiteExportDialog::~PublishSiteExportDialog() {
    *m_open = false;
}

QCoro::Task<void> PublishSiteExportDialog::show(QWidget* context, ProviderContainer& container, int32_t siteId) {
    QPointer<PublishSiteExportDialog> dialog;
    AdaptiveModal::RouteGenerator generator = [&dialog, &container, siteId](
                                                  const QString& name, const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* page = new PublishSiteExportDialog(container, siteId);
        dialog = page;
        AdaptiveModalScaffold::Options options;
        options.automaticallyImplyLeading = false;
        options.trailing = {page->m_close};
        auto* scaffold = new AdaptiveModalScaffold(QString(), page, options);
        page->m_title = scaffold->titleLabel();
        page->render();
        return scaffold;
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = 480;
    options.barrierDismissible = false;
    // The preview that holds the dialog can close under it; the wait ends with it.
    options.closesWithContext = true;
    auto shown = AdaptiveModal::show(context, QStringLiteral("/"), std::move(generator), options);
    if (dialog) {
        QTimer::singleShot(0, dialog, [dialog] {
            if (dialog)
                fireAndForget(dialog->start(), QStringLiteral("[Export] start"));
        });
    }
    co_await std::move(shown);
}

void PublishSiteExportDialog::finish() {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(QVariant());
    else
        hide();
}

void PublishSiteExportDialog::setState(SiteExportState next) {
    m_state = std::move(next);
    render();
}

void PublishSiteExportDialog::markFailed(const QString& message, std::exception_ptr error) {
    m_container.read(analyticsServiceProvider)
        .trackFailure(QStringLiteral("publish_export_fail"), error,
                      error ? std::optional(errorText(error)) : std::optional(message));
    setState(m_state.failedWith(message));
}

QCoro::Task<void> PublishSiteExportDialog::start() {
    std::shared_ptr<bool> open = m_open;
    try {
        co_await m_container.read(publishSiteListProvider).startPreview(m_siteId);
        if (!*open)
            co_return;
        CoreEventStream<ExportEvent> stream =
            m_container.read(publishDeployRegistryProvider).exportSite(m_siteId);
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (!*open)
                co_return;
            const ExportEvent event = *it;
            if (const auto* failed = std::get_if<ExportEvent::failed>(&event.value))
                m_container.read(analyticsServiceProvider)
                    .trackFailure(QStringLiteral("publish_export_fail"), nullptr, failed->message);
            const bool closes = m_state.closesAfter(event);
            setState(m_state.apply(event));
            if (closes) {
                finish();
                co_return;
            }
            co_await ++it;
        }
        // A stream that ends while running would keep the dialog shut to the user.
        if (*open && m_state.phase == SiteExportState::Phase::running) {
            markFailed(QCoreApplication::translate("PublishSiteExportDialog", "The export ended without a result"));
            if (m_state.cancelRequested)
                finish();
        }
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Export] the export failed: "), e);
        if (*open)
            markFailed(QCoreApplication::translate("PublishSiteExportDialog",
                                                   "The export could not run. The details are in the log."),
                       std::current_exception());
    }
}

QCoro::Task<bool> PublishSiteExportDialog::confirmCancel() {
    if (m_state.phase != SiteExportState::Phase::running)
        co_return false;
    std::shared_ptr<bool> open = m_open;
    bool yes = false;
    if (cancelAnswerForTests()) {
        yes = cancelAnswerForTests()();
    } else {
        ModalConfirm::Request request;
        request.title = QCoreApplication::translate("PublishSiteExportDialog", "Cancel export?");
        request.text = QCoreApplication::translate("PublishSiteExportDialog",
                                                   "Export is still in progress. Cancel anyway?");
        request.confirmLabel = QCoreApplication::translate("PublishSiteExportDialog", "Cancel export");
        request.cancelLabel = QCoreApplication::translate("PublishSiteExportDialog", "Cancel");
        request.destructive = true;
        request.objectName = QStringLiteral("exportCancelConfirm");
        yes = co_await ModalConfirm::ask(this, std::move(request));
    }
    if (!yes || !*open)
        co_return false;
    SiteExportState next = m_state;
    next.cancelRequested = true;
    setState(next);
    try {
        co_await m_container.read(publishDeployRegistryProvider).cancelExport(m_siteId);
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Export] cancelling failed: "), e);
        if (*open)
            markFailed(QCoreApplication::translate("PublishSiteExportDialog",
                                                   "The export could not be cancelled. The details are in the log."),
                       std::current_exception());
    }
    co_return true;
}

void PublishSiteExportDialog::applyEvent(const ExportEvent& event) {
    setState(m_state.apply(event));
}

QCoro::Task<void> PublishSiteExportDialog::saveAs() {
    if (!m_state.canSaveAs())
        co_return;
    std::shared_ptr<bool> open = m_open;
    std::optional<QString> title;
    for (const PublishSiteListItem& item : m_container.read(publishSiteListProvider).state().items)
        if (item.id == m_siteId) {
            title = item.title;
            break;
        }
    const QString suggested = suggestExportZipFileName(title, m_siteId, m_state.sessionTag);
    SiteExportState saving = m_state;
    saving.saving = true;
    setState(saving);
    try {
        const QByteArray bytes = co_await m_container.read(publishDeployRegistryProvider).exportZip(m_siteId);
        if (!*open)
            co_return;
        std::optional<QString> target;
        if (saveTargetForTests())
            target = saveTargetForTests()(suggested);
        else
            target = co_await askSaveTarget(this, QCoreApplication::translate("PublishSiteExportDialog", "Choose export destination"), suggested);
        if (!*open)
            co_return;
        if (target && !target->isEmpty()) {
            QSaveFile out(*target);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
                !PrivateFileMode::commitUserFile(out))
                throw StateError(out.errorString());
            // Said in the dialog itself, where the user looks; a toast would cover that line.
            m_savedAs = QFileInfo(*target).fileName();
        } else {
            showToast(QCoreApplication::translate("PublishSiteExportDialog", "Save cancelled"), ToastType::Info);
        }
    } catch (const std::exception& e) {
        Logger::instance().error(QStringLiteral("[Export] saving the zip failed: "), e);
        if (*open)
            showToast(QCoreApplication::translate("PublishSiteExportDialog",
                                                  "The zip could not be saved. Choose another folder and try again."),
                      ToastType::Error);
    }
    if (!*open)
        co_return;
    SiteExportState done = m_state;
    done.saving = false;
    setState(done);
}

void PublishSiteExportDialog::requestClose() {
    // While it runs, closing means cancelling, and that is asked first.
    if (m_state.phase == SiteExportState::Phase::running) {
        fireAndForget(confirmCancel(), QStringLiteral("[Export] cancel"));
        return;
    }
    finish();
}

QCoro::Task<bool> PublishSiteExportDialog::mayPop() {
    if (m_state.phase != SiteExportState::Phase::running)
        co_return true;
    // The card stays: a confirmed cancel closes it once the export has stopped.
    fireAndForget(confirmCancel(), QStringLiteral("[Export] cancel"));
    co_return false;
}

void PublishSiteExportDialog::render() {
    using Phase = SiteExportState::Phase;
    const Phase phase = m_state.phase;
    if (m_title)
        m_title->setText(phase == Phase::failed ? QCoreApplication::translate("PublishSiteExportDialog", "Export failed")
                     : phase == Phase::done ? QCoreApplication::translate("PublishSiteExportDialog", "Export completed")
                                            : QCoreApplication::translate("PublishSiteExportDialog", "Exporting…"));
    m_bar->setVisible(phase == Phase::running);
    m_counts->setVisible(phase != Phase::failed);
    m_counts->setText(
        QCoreApplication::translate("PublishSiteExportDialog", "Downloaded %1 · Pending %2 · Discovered %3")
            .arg(m_state.downloaded)
            .arg(phase == Phase::done ? 0 : m_state.pending)
            .arg(m_state.discovered));
    const AppColorScheme& colors = AppTheme::current().colors;
    QString detail;
    QColor detailColor = colors.onSurface;
    if (phase == Phase::failed) {
        detail = m_state.message.value_or(
            QCoreApplication::translate("PublishSiteExportDialog", "Export failed"));
        detailColor = colors.error;
    } else if (m_state.failedPages > 0) {
        // Worked out before the call: lupdate loops on a cast inside the arguments.
        const int failed = int(std::min<int64_t>(m_state.failedPages, INT_MAX));
        detail = QCoreApplication::translate("PublishSiteExportDialog", "%n page(s) failed",
                                             nullptr, failed);
        // A finished site without some pages says so after the export too.
        if (phase == Phase::done && !m_savedAs.isEmpty())
            detail += QStringLiteral(" · ") +
                      QCoreApplication::translate("PublishSiteExportDialog", "Saved as %1").arg(m_savedAs);
        detailColor = colors.error;
    } else if (phase == Phase::done && !m_savedAs.isEmpty()) {
        detail = QCoreApplication::translate("PublishSiteExportDialog", "Saved as %1").arg(m_savedAs);
    }
    m_detail->setText(detail);
    m_detail->setStyleSheet(QStringLiteral("color: %1").arg(detailColor.name()));
    m_detail->setVisible(!detail.isEmpty());
    if (phase == Phase::running) {
        m_stateIcon->hide();
    } else {
        const bool done = phase == Phase::done;
        m_stateIcon->setPixmap(appIconPixmap(done ? AppIconKind::check : AppIconKind::errorOutline,
                                             24, done ? colors.primary : colors.error,
                                             devicePixelRatioF()));
        m_stateIcon->show();
    }
    m_viewLog->setText(QCoreApplication::translate("PublishSiteExportDialog", "View log"));
    m_viewLog->setEnabled(m_state.logPath && !m_state.logPath->isEmpty());
    m_cancel->setText(QCoreApplication::translate("PublishSiteExportDialog", "Cancel"));
    m_cancel->setVisible(phase == Phase::running);
    if (!m_state.saving)
        m_saveAs->setText(QCoreApplication::translate("PublishSiteExportDialog", "Save As"));
    m_saveAsSpinner->setBusy(m_state.saving);
    m_saveAs->setVisible(phase != Phase::running);
    m_saveAs->setEnabled(m_state.canSaveAs());
    m_close->setToolTip(QCoreApplication::translate("PublishSiteExportDialog", "Close"));
    m_close->setAccessibleName(m_close->toolTip());
}

void PublishSiteExportDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        render();
    QWidget::changeEvent(event);
}
