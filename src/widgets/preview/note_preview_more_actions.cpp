#include "widgets/preview/note_preview_more_actions.h"

#include "widgets/common/app_popup_menu.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "platform/router.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/font_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "services/app_documents.h"
#include "services/preview_page_html.h"
#include "services/repositories/markdown_repository.h"
#include "services/repositories/sharing_repository.h"
#include "theme/app_theme.h"
#include "utils/export_file_name.h"
#include "utils/file_manager_reveal.h"
#include "utils/save_file_dialog.h"
#include "utils/saved_file_snack_bar.h"
#include "utils/show_toast.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/web_view/web_view_async_script.h"
#include "widgets/common/web_view/web_view_popup_menu_dismiss_coordinator.h"
#include "widgets/preview/preview_action_icons.h"
#include "widgets/preview/screenshot/web_view_screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <cmath>

#ifndef TULM_SHARE_BASE_URL
#define TULM_SHARE_BASE_URL ""
#endif

namespace {

const QString kTag = QStringLiteral("NotePreviewScreen");

// A page over the screenshot limit: the message is the whole answer.
class ScreenshotTooTall final : public StateError {
public:
    using StateError::StateError;
};

QString failureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// A card that neither Escape nor a click beside it dismisses: only the work it waits for ends it.
class LoadingDialog final : public QWidget, public AdaptiveModalPopGuard {
public:
    explicit LoadingDialog(const QString& message) {
        setObjectName(QStringLiteral("previewLoadingDialog"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(24, 24, 24, 24);
        row->addWidget(new ProgressRing(24, 3));
        row->addSpacing(16);
        auto* label = new QLabel(message);
        label->setWordWrap(true);
        QFont font = label->font();
        font = scaledFont(font, 1.1);
        label->setFont(font);
        row->addWidget(label, 1);
    }
    QCoro::Task<bool> mayPop() override { co_return false; }
};

} // namespace

NotePreviewMoreActions::NotePreviewMoreActions(ProviderContainer& container, Inputs inputs,
                                               QObject* parent)
    : QObject(parent), m_container(container), m_inputs(std::move(inputs)),
      m_screen(m_inputs.screen) {
    if (m_inputs.args().noteId)
        fireAndForget(loadShare(), kTag + QStringLiteral(" share lookup"));
}

NotePreviewMoreActions::~NotePreviewMoreActions() {
    hideLoadingDialog();
}

namespace {

std::optional<QString>& sharingAddressOverride() {
    static std::optional<QString> address;
    return address;
}

} // namespace

QString NotePreviewMoreActions::sharingServiceAddress() {
    if (sharingAddressOverride())
        return sharingAddressOverride()->trimmed();
    return QStringLiteral(TULM_SHARE_BASE_URL).trimmed();
}

void NotePreviewMoreActions::overrideSharingServiceAddress(std::optional<QString> address) {
    sharingAddressOverride() = std::move(address);
}

QString NotePreviewMoreActions::screenshotBaseName(const QString& title) {
    const QString name = ExportFileName::fromTitle(title);
    return name.isEmpty() ? QStringLiteral("screenshot") : name;
}

QString NotePreviewMoreActions::tooTallMessage(double height) {
    return QCoreApplication::translate(
               "NotePreviewMoreActions",
               "This note is too long for a screenshot: its page is %1 pixels high and a "
               "screenshot can be at most %2. Export it as a PDF instead.")
        .arg(QLocale().toString(qint64(height)), QLocale().toString(qint64(kMaxScreenshotHeight)));
}

QString NotePreviewMoreActions::extensionOf(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringLiteral("png") : path.mid(dot + 1);
}

QToolButton* NotePreviewMoreActions::makeMenuButton(const QString& objectName) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setIcon(previewActionIcon(PreviewActionIcon::moreVert, &AppColorScheme::onSurface));
    button->setToolTip(QCoreApplication::translate("NotePreviewMoreActions", "More Actions"));
    button->installEventFilter(this);
    button->setAutoRaise(true);
    button->setEnabled(!m_busy);
    QPointer<QToolButton> guard(button);
    connect(button, &QToolButton::clicked, this, [this, guard] {
        if (!guard || m_busy)
            return;
        QMenu* menu = buildMenu(guard);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Hidden before an action's trigger: a choice reports the close, then runs.
        QPointer<WebViewPopupMenuDismissCoordinator> dismiss = m_inputs.popupMenuDismiss;
        connect(menu, &QMenu::aboutToHide, this, [dismiss] {
            if (dismiss)
                dismiss->onPopupMenuClosed();
        });
        connect(menu, &QMenu::triggered, this, [this](QAction* action) {
            const QVariant item = action->data();
            if (item.isValid())
                handleSelected(static_cast<Item>(item.toInt()));
        });
        popupMenuAt(menu, guard);
        if (dismiss)
            dismiss->onPopupMenuOpened();
    });
    m_buttons.append(button);
    return button;
}

bool NotePreviewMoreActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        if (auto* button = qobject_cast<QToolButton*>(watched))
            button->setToolTip(QCoreApplication::translate("NotePreviewMoreActions", "More Actions"));
    return QObject::eventFilter(watched, event);
}

QMenu* NotePreviewMoreActions::buildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("previewMoreActionsMenu"));
    applyAppPopupMenuStyle(menu);
    const AppTheme& theme = AppTheme::current();
    const QColor iconColor = theme.colors.onSurface;
    auto add = [&](PreviewActionIcon icon, const QString& label, Item item,
                   std::optional<QColor> color = std::nullopt) {
        IconTextMenuItemOptions options;
        options.iconColor = color;
        QWidgetAction* action = buildIconTextMenuItem(
            menu, previewActionIcon(icon, color.value_or(iconColor)), label, int(item), options);
        // The row draws the label; the action's text must not read "&" as a mnemonic ("PDF &
        // Print").
        QString shown = label;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        action->setText(shown);
        menu->addAction(action);
        return action;
    };
    add(PreviewActionIcon::pdf, QCoreApplication::translate("NotePreviewMoreActions", "PDF & Print"), Item::exportPdf);
    add(PreviewActionIcon::camera, QCoreApplication::translate("NotePreviewMoreActions", "Screenshot"), Item::screenshot);
    if (m_inputs.args().noteId) {
        auto* caption = new QWidgetAction(menu);
        const QString address = sharingServiceAddress();
        auto* label =
            new QLabel(address.isEmpty()
                           ? QCoreApplication::translate("NotePreviewMoreActions",
                                                         "Sharing is not available in this build")
                           : address);
        label->setObjectName(QStringLiteral("shareServiceCaption"));
        label->setContentsMargins(12, 6, 12, 2);
        QFont small = label->font();
        small = scaledFont(small, 0.85);
        label->setFont(small);
        label->setStyleSheet(QStringLiteral("color: gray;"));
        caption->setDefaultWidget(label);
        caption->setEnabled(false);
        menu->addAction(caption);
        // Without a service every call could only fail: offer nothing that asks first.
        const bool service = !address.isEmpty();
        if (!m_share) {
            add(PreviewActionIcon::share,
                QCoreApplication::translate("NotePreviewMoreActions", "Create share"),
                Item::tivaraShare)
                ->setEnabled(service);
        } else {
            add(PreviewActionIcon::openInBrowser, QCoreApplication::translate("NotePreviewMoreActions", "View share"),
                Item::tivaraView);
            add(PreviewActionIcon::link, QCoreApplication::translate("NotePreviewMoreActions", "Copy share link"),
                Item::tivaraCopyLink);
            add(PreviewActionIcon::publish,
                QCoreApplication::translate("NotePreviewMoreActions", "Update share"),
                Item::tivaraUpdate)
                ->setEnabled(service);
            add(PreviewActionIcon::remove,
                QCoreApplication::translate("NotePreviewMoreActions", "Delete share"),
                Item::tivaraDelete, theme.colors.error)
                ->setEnabled(service);
        }
    }
    return menu;
}

void NotePreviewMoreActions::handleSelected(Item item) {
    switch (item) {
    case Item::exportPdf:
        handlePdfExport();
        break;
    case Item::screenshot:
        fireAndForget(handleScreenshot(), kTag + QStringLiteral(" screenshot"));
        break;
    case Item::tivaraShare:
        fireAndForget(handleTivaraShare(false), kTag + QStringLiteral(" share"));
        break;
    case Item::tivaraUpdate:
        fireAndForget(handleTivaraShare(true), kTag + QStringLiteral(" share update"));
        break;
    case Item::tivaraView:
        if (m_share)
            pushWebBrowserScreen(m_share->url);
        break;
    case Item::tivaraCopyLink:
        handleCopyShareLink();
        break;
    case Item::tivaraDelete:
        fireAndForget(handleTivaraDelete(), kTag + QStringLiteral(" share delete"));
        break;
    }
}

void NotePreviewMoreActions::setShareResult(std::optional<ShareResult> share) {
    m_share = std::move(share);
}

QCoro::Task<void> NotePreviewMoreActions::loadShare() {
    QPointer<NotePreviewMoreActions> self(this);
    const QString noteId = *m_inputs.args().noteId;
    try {
        auto lookup = m_container.read(sharingRepositoryProvider).get(noteId);
        std::optional<ShareResult> share = co_await std::move(lookup);
        if (self && self->mounted())
            self->setShareResult(std::move(share));
    } catch (const std::exception& error) {
        appLog().debug(kTag + QStringLiteral(": share lookup failed: ") +
                       QString::fromUtf8(error.what()));
    }
}

void NotePreviewMoreActions::handlePdfExport() {
    PdfExportArgs args;
    args.markdown = m_inputs.args().content;
    args.suggestedFileName =
        ExportFileName::pdf(m_inputs.args().title, QDateTime::currentDateTime());
    const AppRoute route = Routes::pdfExport(args);
    fireAndForget(pushRoute(route.location, route.extra), kTag + QStringLiteral(" PDF export"));
}

QCoro::Task<void> NotePreviewMoreActions::pushRoute(QString location, QVariant extra) {
    QPointer<ProviderContainer> container(&m_container);
    // A route opens below the editor's preview sheet: the sheet goes first.
    if (m_inputs.args().floatingInEditor) {
        auto closing = m_container.read(appModalLayerCoordinatorProvider)
                           .dismiss(AppModalSurfaceId::previewSheet);
        co_await std::move(closing);
    }
    if (!container)
        co_return;
    try {
        container->read(routerProvider).push(location, extra);
    } catch (const std::exception& error) {
        appLog().error(kTag + QStringLiteral(": opening ") + location + QStringLiteral(" failed: "),
                       error);
    }
}

void NotePreviewMoreActions::setBusy(bool busy) {
    m_busy = busy;
    for (const auto& button : m_buttons)
        if (button)
            button->setEnabled(!busy);
    if (m_inputs.setBusy)
        m_inputs.setBusy(busy);
}

QCoro::Task<void> NotePreviewMoreActions::handleScreenshot() {
    if (m_busy || !mounted())
        co_return;
    QPointer<NotePreviewMoreActions> self(this);
    const AppBrightness brightness = AppTheme::current().brightness;
    setBusy(true);
    showLoadingDialog(QCoreApplication::translate("NotePreviewMoreActions", "Generating screenshot..."));
    try {
        WebViewController* controller = m_inputs.controller ? m_inputs.controller() : nullptr;
        if (!controller) {
            showErrorToast(QCoreApplication::translate(
                "NotePreviewMoreActions", "The preview is not ready yet. Try again in a moment."));
        } else {
            QVariant measured;
            try {
                auto measuring = evaluateJavaScriptAsync(controller, WebViewScreenshot::measureContentScript());
                measured = co_await std::move(measuring);
            } catch (const WebViewScriptError&) {
                // The page answered nothing usable: reported as a null result below.
            }
            if (!self || !self->mounted())
                co_return;
            if (!measured.isValid() || measured.isNull())
                throw StateError(QStringLiteral("the page size script returned null"));
            PageSize size;
            try {
                if (measured.typeId() != QMetaType::QString)
                    throw FormatError(QStringLiteral("not a text"));
                size = PageSize::fromVariant(measured);
            } catch (const AppError& error) {
                appLog().debug(kTag + QStringLiteral(": page size unreadable: ") + error.toString());
                throw StateError(QStringLiteral("the page size could not be read"));
            }
            if (size.height > kMaxScreenshotHeight) {
                // Said as it is, with the way out: the note itself is fine.
                appLog().info(kTag + QStringLiteral(": page %1 px high, over the screenshot limit")
                                         .arg(qint64(size.height)));
                throw ScreenshotTooTall(tooTallMessage(size.height));
            }
            const int width = int(size.width);
            appLog().debug(kTag + QStringLiteral(": screenshot %1 x %2").arg(width).arg(size.height));
            auto building = m_container.read(markdownRepositoryProvider)
                                .previewPage(m_inputs.args().content, brightness, true);
            const QString html = co_await std::move(building);
            if (!self || !self->mounted()) {
                co_return;
            }
            co_await delay(16);
            if (!self || !self->mounted())
                co_return;
            auto capturing = WebViewScreenshot::captureFullPage(
                m_screen, m_container, html, width, m_container.read(fontProvider).state());
            const QString imagePath = co_await std::move(capturing);
            if (!self)
                co_return;
            if (imagePath.isEmpty())
                throw StateError(QStringLiteral("the capture returned no image"));
            hideLoadingDialog();
            auto saving = saveScreenshotToUserChosenLocation(imagePath);
            const std::optional<QString> saved = co_await std::move(saving);
            if (self && saved && self->mounted()) {
                SavedFileSnackBarOptions options;
                options.filePath = *saved;
                QPointer<NotePreviewMoreActions> guard = self;
                options.onError = [guard](const QString& message) {
                    if (guard)
                        guard->showErrorToast(message);
                };
                showSavedFileSnackBar(m_screen, m_container.read(fileManagerRevealProvider),
                                      std::move(options));
            }
        }
    } catch (const ScreenshotTooTall& tooTall) {
        if (self && self->mounted())
            self->showErrorToast(tooTall.message());
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        appLog().error(kTag + QStringLiteral(": screenshot failed: ") + message);
        if (self && self->mounted())
            self->showErrorToast(QCoreApplication::translate(
                "NotePreviewMoreActions", "The screenshot could not be made. Try again."));
    }
    if (!self)
        co_return;
    hideLoadingDialog();
    if (mounted())
        setBusy(false);
}

QCoro::Task<std::optional<QString>>
NotePreviewMoreActions::saveScreenshotToUserChosenLocation(QString imagePath) {
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(file.errorString());
    const QByteArray bytes = file.readAll();
    const QString extension = extensionOf(imagePath);
    const QString base = screenshotBaseName(m_inputs.args().title);
    co_return saveFileWithDialog(m_container.read(saveFileDialogsProvider), m_screen,
                                 QCoreApplication::translate("NotePreviewMoreActions", "Choose export destination"),
                                 base + QLatin1Char('.') + extension, extension, bytes);
}

QCoro::Task<bool> NotePreviewMoreActions::confirm(QString title, QString body, QString confirmLabel,
                                                  bool destructive) {
    if (!mounted())
        co_return false;
    ModalConfirm::Request request;
    request.title = title;
    request.text = body;
    request.confirmLabel = confirmLabel;
    request.cancelLabel = QCoreApplication::translate("NotePreviewMoreActions", "Cancel");
    request.destructive = destructive;
    request.objectName = QStringLiteral("previewShareConfirm");
    co_return co_await ModalConfirm::ask(m_screen, std::move(request));
}

QCoro::Task<void> NotePreviewMoreActions::handleTivaraShare(bool update) {
    const std::optional<QString> noteId = m_inputs.args().noteId;
    if (!noteId || !mounted())
        co_return;
    QPointer<NotePreviewMoreActions> self(this);
    const QString address = sharingServiceAddress();
    if (address.isEmpty())
        co_return;
    // Publishing makes the note public: ask first.
    auto asking = update
        ? confirm(QCoreApplication::translate("NotePreviewMoreActions", "Update the shared page?"),
                  QCoreApplication::translate("NotePreviewMoreActions", "The public page will show the note as it is now. Anyone with "
                                 "the link can read it."),
                  QCoreApplication::translate("NotePreviewMoreActions", "Update"), false)
        : confirm(QCoreApplication::translate("NotePreviewMoreActions", "Share this note publicly?"),
                  QCoreApplication::translate("NotePreviewMoreActions", "The note and its images are published as a web page on the "
                                 "sharing service. Anyone with the link can read it.") +
                      (address.isEmpty() ? QString() : QStringLiteral("\n") + address),
                  QCoreApplication::translate("NotePreviewMoreActions", "Share"), false);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !mounted())
        co_return;
    showLoadingDialog(QCoreApplication::translate("NotePreviewMoreActions", "Sharing to Tivara..."));
    try {
        auto posting = m_container.read(sharingRepositoryProvider)
                               .post(getAppDocumentsDirectory(), *noteId);
        ShareResult result = co_await std::move(posting);
        if (!self || !self->mounted())
            co_return;
        hideLoadingDialog();
        setShareResult(result);
        pushWebBrowserScreen(result.url);
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        appLog().error(kTag + QStringLiteral(": share failed: ") + message);
        if (self && self->mounted()) {
            self->hideLoadingDialog();
            self->showErrorToast(QCoreApplication::translate(
                "NotePreviewMoreActions",
                "The note could not be shared. Check your internet connection and try again."));
        }
    }
}

QCoro::Task<void> NotePreviewMoreActions::handleTivaraDelete() {
    const std::optional<QString> noteId = m_inputs.args().noteId;
    if (!noteId || !mounted())
        co_return;
    QPointer<NotePreviewMoreActions> self(this);
    const QString address = sharingServiceAddress();
    if (address.isEmpty())
        co_return;
    auto asking = confirm(
        QCoreApplication::translate("NotePreviewMoreActions", "Delete Tivara share?"),
        QCoreApplication::translate("NotePreviewMoreActions", "The note will no longer be shared on ") +
            (address.isEmpty() ? QCoreApplication::translate("NotePreviewMoreActions", "the sharing service") : address) +
            QCoreApplication::translate("NotePreviewMoreActions", "."),
        QCoreApplication::translate("NotePreviewMoreActions", "Delete"), true);
    const bool yes = co_await std::move(asking);
    if (!self || !yes || !mounted())
        co_return;
    try {
        auto deleting = m_container.read(sharingRepositoryProvider).remove(*noteId);
        co_await std::move(deleting);
        if (!self || !self->mounted())
            co_return;
        setShareResult(std::nullopt);
        showMessageSnackBar(QCoreApplication::translate("NotePreviewMoreActions", "Share deleted"));
    } catch (...) {
        const QString message = failureMessage(std::current_exception());
        appLog().error(kTag + QStringLiteral(": deleting the share failed: ") + message);
        if (self && self->mounted())
            self->showErrorToast(QCoreApplication::translate(
                "NotePreviewMoreActions",
                "The share could not be deleted. Check your internet connection and try again."));
    }
}

void NotePreviewMoreActions::handleCopyShareLink() {
    if (m_share)
        QApplication::clipboard()->setText(m_share->url);
    if (mounted())
        showMessageSnackBar(QCoreApplication::translate("NotePreviewMoreActions", "URL copied"));
}

void NotePreviewMoreActions::pushWebBrowserScreen(const QString& address) {
    if (!mounted())
        return;
    fireAndForget(pushRoute(Routes::webBrowser(address), {}), kTag + QStringLiteral(" browser"));
}

void NotePreviewMoreActions::showLoadingDialog(const QString& message) {
    if (m_loadingDialog || !mounted())
        return;
    QPointer<QWidget> page;
    AdaptiveModal::RouteGenerator generator = [&page, message](const QString& name,
                                                               const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        page = new LoadingDialog(message);
        return page;
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = 360;
    options.barrierDismissible = false;
    options.closesWithContext = true;
    fireAndForget(AdaptiveModal::show(m_screen, QStringLiteral("/"), std::move(generator), options),
                  kTag + QStringLiteral(" loading card"));
    m_loadingDialog = page;
}

void NotePreviewMoreActions::hideLoadingDialog() {
    if (!m_loadingDialog)
        return;
    QPointer<QWidget> page = m_loadingDialog;
    m_loadingDialog = nullptr;
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(page); scope && scope->dismiss)
        scope->dismiss(QVariant());
}

void NotePreviewMoreActions::showErrorToast(const QString& message) {
    showToast(message, ToastType::Error, 3000);
}
