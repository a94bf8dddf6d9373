/*
 * Puts images into a note as Markdown in two ways. The single way opens a card through the modal
 * coordinator: the user types an address, or stores a local file whose address then fills the same
 * field, and confirming passes escaped Markdown to the caller's insert function. The multiple way
 * has no form: the picked files go straight to NoteEditorAssetInsertService, which stores and
 * inserts them. Both pick through pickLocalImagePaths, so a replaced picker provider serves both.
 * The coroutines can outlast the call that began them, so they hold widgets and the container in
 * QPointers, which turn null when the object dies.
 */
#include "widgets/editor/assets/insert_image_dialog.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "services/assets/asset_upload_service.h"
#include "theme/app_theme.h"
#include "theme/desktop_ui_tokens.h"
#include "theme/theme_changes.h"
#include "utils/show_toast.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_layout.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/svg_icon.h"
#include "widgets/editor/assets/insert_image_markdown.h"
#include "widgets/editor/assets/note_editor_asset_insert_service.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kLog = QStringLiteral("[InsertImageDialog] ");
// The text buttons' icon size.
constexpr int kUploadIconSize = 18;
// The width of the hint, the fields and the action row.
constexpr int kContentWidth = 400;

} // namespace

QStringList LocalImagePicker::pick(QWidget* context, const QString& title, bool multiple) {
    // The patterns are put in through %1, so translators handle only the words around them and the
    // list exists once for all languages.
    const QString filter =
        QCoreApplication::translate("LocalImagePicker", "Images (%1)")
            .arg(QStringLiteral("*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.avif *.tif "
                                "*.tiff *.svg"));
    if (multiple)
        return QFileDialog::getOpenFileNames(context, title, QString(), filter);
    const QString path = QFileDialog::getOpenFileName(context, title, QString(), filter);
    // A cancelled dialog yields an empty path; wrapped in a list, it would look like one picked
    // file.
    return path.isEmpty() ? QStringList() : QStringList{path};
}

QStringList pickLocalImagePaths(ProviderContainer& container, QWidget* context, bool multiple,
                                const QString& title, int maxCount) {
    // The limit counts the paths kept, not those looked at: with a limit of 2, the picks "", a, b,
    // c give a and b, because the empty one is skipped before the count is checked. A limit of 0
    // gives an empty list.
    QStringList paths;
    for (const QString& path : container.read(localImagePickerProvider).pick(context, title,
                                                                             multiple)) {
        if (path.isEmpty())
            continue;
        if (paths.size() >= maxCount)
            break;
        paths << path;
    }
    return paths;
}

// Static because the card's scaffold asks for it apart from the page; it also titles the file
// dialog for a single image.
QString InsertImageDialog::title() {
    return QCoreApplication::translate("InsertImageDialog", "Insert Markdown Image");
}

// Builds the form from top to bottom and then wires it. The container is kept as a reference, so
// it has to outlive every use the page makes of it. The child widgets belong to the page through
// their parent.
InsertImageDialog::InsertImageDialog(ProviderContainer& container, ConfirmCallback onConfirm,
                                     QWidget* parent)
    : QWidget(parent), m_container(container), m_onConfirm(std::move(onConfirm)) {
    setObjectName(QStringLiteral("insertImageDialog"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* hint = new QLabel(tr("Please enter a network image link. Or click the button in the "
                               "bottom left to upload a local image."),
                            this);
    hint->setObjectName(QStringLiteral("insertImageHint"));
    hint->setWordWrap(true);
    setThemeColor(hint, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    QFont small = hint->font();
    small = scaledFont(small, 0.9);
    hint->setFont(small);
    layout->addWidget(hint);
    layout->addSpacing(14);

    m_url = new QLineEdit(this);
    m_url->setObjectName(QStringLiteral("insertImageUrl"));
    m_url->setPlaceholderText(tr("Image URL or local upload"));
    layout->addWidget(m_url);
    layout->addSpacing(14);
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("insertImageDescription"));
    m_description->setPlaceholderText(tr("Image description (optional)"));
    layout->addWidget(m_description);
    layout->addSpacing(18);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    // Sits directly before the upload button and stays hidden until setProcessing shows it, so it
    // appears where the button's icon was.
    m_uploadRing = new ProgressRing(kUploadIconSize, 2, this);
    m_uploadRing->hide();
    actions->addWidget(m_uploadRing);
    m_upload = new QPushButton(tr("Upload"), this);
    m_upload->setObjectName(QStringLiteral("insertImageUpload"));
    setAppButtonKind(m_upload, AppButtonKind::Text);
    // Kept in a member because setProcessing clears the button's icon and has to put the same one
    // back.
    m_uploadIcon = SvgIcon::icon(SettingsIcons::upload(), kUploadIconSize, &AppColorScheme::primary);
    m_upload->setIcon(m_uploadIcon);
    m_upload->setIconSize(QSize(kUploadIconSize, kUploadIconSize));
    // In a QDialog, an auto-default button can be pressed by Enter typed in a field. With this off
    // on all three buttons, Enter acts only through the returnPressed connections below.
    m_upload->setAutoDefault(false);
    actions->addWidget(m_upload);
    actions->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("insertImageCancel"));
    setAppButtonKind(m_cancel, AppButtonKind::Text);
    m_cancel->setAutoDefault(false);
    actions->addWidget(m_cancel);
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setObjectName(QStringLiteral("insertImageOk"));
    setAppButtonKind(m_ok, AppButtonKind::Filled);
    m_ok->setAutoDefault(false);
    actions->addWidget(m_ok);
    layout->addLayout(actions);

    // Covers typing as well as the setText after an upload, so OK follows the address field
    // whichever way it is filled.
    connect(m_url, &QLineEdit::textChanged, this, [this] { refreshEnabled(); });
    // Enter on a blank address does nothing, whereas handleConfirm would answer it with a warning.
    auto enter = [this] {
        if (!m_processing && !m_url->text().trimmed().isEmpty())
            handleConfirm();
    };
    connect(m_url, &QLineEdit::returnPressed, this, enter);
    connect(m_description, &QLineEdit::returnPressed, this, enter);
    connect(m_ok, &QPushButton::clicked, this, [this] { handleConfirm(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_upload, &QPushButton::clicked, this, [this] {
        fireAndForget(handlePickLocalImage(), kLog + QStringLiteral("upload"));
    });
    // No textChanged has come yet, so this call is what disables OK for the field that starts out
    // empty.
    refreshEnabled();
    m_url->setFocus(Qt::OtherFocusReason);
}

void InsertImageDialog::finish() {
    // Inside a card the scope's dismiss closes the whole card with an empty result. With no scope,
    // or one that has no dismiss function, only the page is hidden.
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(QVariant());
    else
        hide();
}

// The one place that derives the enabled states, from m_processing and the address. It must run
// after either changes. An address of blanks only counts as empty, as it does in handleConfirm.
void InsertImageDialog::refreshEnabled() {
    m_url->setEnabled(!m_processing);
    m_description->setEnabled(!m_processing);
    m_upload->setEnabled(!m_processing);
    m_cancel->setEnabled(!m_processing);
    m_ok->setEnabled(!m_processing && !m_url->text().trimmed().isEmpty());
}

// The flag is set first because refreshEnabled at the end reads it. While it is true, both fields
// and all three buttons are disabled, Cancel included, and handleConfirm returns at once.
void InsertImageDialog::setProcessing(bool processing) {
    m_processing = processing;
    m_upload->setText(processing ? tr("Processing...") : tr("Upload"));
    // The ring takes the icon's place while the image is stored.
    m_upload->setIcon(processing ? QIcon() : m_uploadIcon);
    m_uploadRing->setVisible(processing);
    refreshEnabled();
}

// Public, so it repeats the checks that the disabled OK button and the Enter handler already make.
void InsertImageDialog::handleConfirm() {
    if (m_processing)
        return;
    const QString url = m_url->text().trimmed();
    if (url.isEmpty()) {
        showToast(tr("Please enter image URL"), ToastType::Warning);
        return;
    }
    const QString description = m_description->text().trimmed();
    // A description of blanks only is passed on as none, which lets the Markdown builder leave its
    // placeholder for the user.
    const std::optional<QString> given =
        description.isEmpty() ? std::nullopt : std::optional<QString>(description);
    // The callback, address and description are all locals by now, so the call after finish()
    // needs nothing from a page that closing may have destroyed. Closing first also means the
    // insert runs with the card already dismissed.
    ConfirmCallback confirm = m_onConfirm;
    finish();
    if (confirm)
        confirm(url, given);
}

// Stores one image and fills its address in without confirming. A cancelled pick returns before
// the processing state is set, so there is nothing to undo; later paths, failures included, end at
// the reset in the last lines.
QCoro::Task<void> InsertImageDialog::handlePickLocalImage() {
    // The dialog may close while the image is stored: nothing below touches it once it has.
    QPointer<InsertImageDialog> self(this);
    QPointer<ProviderContainer> container(&m_container);
    const QStringList paths = pickLocalImagePaths(m_container, this, false, title(), 1);
    // The file dialog runs its own event loop, in which this page can be deleted, so `self` is
    // tested before any member is used again.
    if (paths.isEmpty() || !self)
        co_return;
    setProcessing(true);
    const QString readFailed = tr("The image could not be read. Choose another image.");
    const QString saveFailed =
        tr("The image could not be saved. Check the free disk space and try again.");
    try {
        const StoredAsset asset =
            co_await container->read(assetUploadServiceProvider).storeFile(paths.first());
        // The field holds what OK inserts: an edited address is inserted as edited.
        if (self)
            self->m_url->setText(asset.url);
    } catch (const AssetStoreError& error) {
        appLog().error(kLog + QStringLiteral("storing ") + paths.first() + QStringLiteral(" failed: "),
                       error);
        // The Resize stage is reported as an image that could not be read, every other stage as
        // one that could not be saved.
        if (self)
            showToast(error.stage() == AssetStoreError::Stage::Resize ? readFailed : saveFailed,
                      ToastType::Error);
    } catch (const std::exception& error) {
        appLog().error(kLog + QStringLiteral("storing ") + paths.first() + QStringLiteral(" failed: "),
                       error);
        if (self)
            showToast(saveFailed, ToastType::Error);
    }
    // The address was set while processing was still on, so OK stayed disabled then; this call is
    // what enables it.
    if (self)
        self->setProcessing(false);
}

namespace {

// Hands the coordinator an opener that shows the card and finishes when the card has closed. The
// pointers are taken by value, since a reference parameter would not be kept alive by the
// coroutine.
QCoro::Task<void> openInsertImageDialog(QPointer<ProviderContainer> container,
                                        QPointer<QWidget> context,
                                        std::function<void(const QString&)> insert) {
    auto opener = [container, context, insert]() -> QCoro::Task<void> {
        try {
            // The opener is run by the coordinator, by which time the editor or the container may
            // be gone. The card is then skipped, but the close is still reported if the container
            // lives.
            if (container && context) {
                // Filled in by the generator below, which captures it by reference; it lives in
                // this coroutine's frame until the card has closed.
                QPointer<InsertImageDialog> page;
                ProviderContainer& owner = *container;
                AdaptiveModal::RouteGenerator generator =
                    [&page, &owner, insert](const QString& name, const QVariant&) -> QWidget* {
                    // The card has a single route; any other name gets no page.
                    if (name != QLatin1String("/"))
                        return nullptr;
                    page = new InsertImageDialog(
                        owner, [insert](const QString& url, const std::optional<QString>& description) {
                            // Escaping happens here, so `insert` receives a finished template, for
                            // example ![cat](a%20b.png) for the description "cat" and the address
                            // "a b.png".
                            if (insert)
                                insert(insert_image_markdown::buildInsertImageMarkdownTemplate(
                                    description, url));
                        });
                    AdaptiveModalScaffold::Options options;
                    options.automaticallyImplyLeading = false;
                    return new AdaptiveModalScaffold(InsertImageDialog::title(), page, options);
                };
                AdaptiveModal::Options options;
                // Another surface opening closes this one.
                options.surfaceId = AppModalSurfaceId::insertImageDialog;
                options.fitContentMaxWidth = ModalLayout::formCardWidth(
                    kContentWidth, DesktopUiTokens::of(AppTheme::current()));
                auto shown = AdaptiveModal::show(context, owner, QStringLiteral("/"),
                                                 std::move(generator), options);
                // The page exists only if the generator has run by now. The constructor asked for
                // focus before the page was placed in the card, so it is asked for again.
                if (page)
                    page->urlField()->setFocus(Qt::OtherFocusReason);
                // Waiting here keeps `page` and the opener's other locals alive while the card is
                // open, and holds back the close notice below.
                co_await std::move(shown);
            }
        } catch (const std::exception& error) {
            appLog().error(kLog + QStringLiteral("showing failed: "), error);
        }
        // Outside the try block, so the coordinator also hears of the close when showing failed
        // and does not go on counting this surface as open.
        if (container)
            container->read(appModalLayerCoordinatorProvider)
                .notifyClosed(AppModalSurfaceId::insertImageDialog);
    };
    if (!container)
        co_return;
    auto open = container->read(appModalLayerCoordinatorProvider)
                    .requestOpen(AppModalSurfaceId::insertImageDialog, std::move(opener));
    co_await std::move(open);
}

} // namespace

void showInsertImageMarkdownDialog(ProviderContainer& container, QWidget* context,
                                   std::function<void(const QString&)> insert) {
    fireAndForget(openInsertImageDialog(&container, context, std::move(insert)),
                  kLog + QStringLiteral("open"));
}

// Guarded pointers are made from both arguments before anything can wait, as a bare pointer or
// reference would not show that its object has died.
QCoro::Task<void> insertMultipleMarkdownImagesFromGallery(
    ProviderContainer& container, QWidget* context, std::function<void(const QString&)> insert,
    int overlayDelayMs) {
    QPointer<QWidget> view(context);
    QPointer<ProviderContainer> owner(&container);
    if (!view)
        co_return;
    const QStringList paths = pickLocalImagePaths(
        container, context, true,
        QCoreApplication::translate("InsertImageDialog", "Insert multiple images"),
        NoteEditorAssetInsertService::kMaxFilesPerBatch);
    // Covers a cancelled pick as well as an editor or container that went away while the file
    // dialog was open.
    if (paths.isEmpty() || !view || !owner)
        co_return;
    NoteEditorAssetInsertService::Inputs inputs;
    inputs.contextProvider = [view] { return view.data(); };
    inputs.isMounted = [view, owner] { return view && owner && !owner->isTearingDown(); };
    inputs.insertMarkdown = std::move(insert);
    // Gives null once the container is gone or tearing down. The service turns that into a failure
    // for the file at hand instead of reading from a dying container.
    inputs.store = [owner]() -> AssetUploadService* {
        return owner && !owner->isTearingDown() ? &owner->read(assetUploadServiceProvider)
                                                : nullptr;
    };
    inputs.overlayDelayMs = overlayDelayMs;
    inputs.imageTexts = true;
    // The service's coroutines use its members, so this frame holds it until insertFiles has
    // finished.
    auto service = std::make_shared<NoteEditorAssetInsertService>(std::move(inputs));
    co_await service->insertFiles(paths);
}
