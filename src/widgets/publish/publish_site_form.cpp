#include "widgets/publish/publish_site_form.h"

#include "models/json_tree_serializer.h"
#include "platform/async_task.h"
#include "platform/completer.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "services/app_documents.h"
#include "services/publish/theme_expression.h"
#include "services/publish/theme_upload.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "utils/save_folder.h"
#include "utils/show_toast.h"
#include "widgets/common/app_space_dropdown_entries.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/json_editor/json_editor_theme.h"
#include "widgets/common/json_editor/json_property_dual_mode_editor.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/tag_input_widget.h"
#include "widgets/publish/publish_theme_picker.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QStringList kAllowedConfigKeys = {
    QStringLiteral("config"),    QStringLiteral("default_template"), QStringLiteral("folders"),
    QStringLiteral("inject_js"), QStringLiteral("inject_css"),       QStringLiteral("redirects")};

QCoro::Task<std::optional<QString>> pickZipWithDialog(QWidget* context, QString title) {
    QPointer<QFileDialog> dialog = new QFileDialog(context, title, SaveFolder::initial());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Zip (*.zip *.ZIP *.Zip)"));
    Completer<std::optional<QString>> picked;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [picked](const QString& file) mutable { picked.complete(file); });
    QObject::connect(dialog, &QFileDialog::finished, dialog, [picked](int) mutable {
        picked.complete(std::nullopt);
    });
    dialog->open();
    co_return co_await picked.future();
}

QLabel* smallLabel(QWidget* parent, const QString& objectName) {
    const AppTheme& theme = AppTheme::current();
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme.font(TextRole::BodySmall));
    setThemeColor(label, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    return label;
}

QLabel* errorLine(QWidget* parent, const QString& objectName) {
    QLabel* label = smallLabel(parent, objectName);
    setThemeColor(label, QPalette::WindowText, &AppColorScheme::error);
    label->hide();
    return label;
}

} // namespace

// ---- session ----

PublishSiteFormSession::PublishSiteFormSession(const std::optional<PublishSiteListItem>& existing,
                                               const std::optional<QString>& initialConfigJson,
                                               const std::optional<QString>& initialContentTagRoot,
                                               const std::optional<QString>& initialSpaceId)
    : title(existing ? existing->title : QString()),
      theme(existing ? existing->theme : QString::fromLatin1(kDefaultThemeExpression)),
      configController(std::make_unique<JsonTreeController>(JsonTreeSerializer::importFromJson(
          JsonTreeSerializer::parseMetaMap(initialConfigJson.value_or(QStringLiteral("{}")))))),
      selectedSpaceId(AppSpaceDropdownEntries::normalizeNoteEditorSpaceId(initialSpaceId)) {
    const QString root = initialContentTagRoot.value_or(QString()).trimmed();
    if (!root.isEmpty())
        tagPathRoot = {root};
}

PublishSiteFormSession::~PublishSiteFormSession() = default;

PublishSitePayload PublishSiteFormSession::buildPayload() const {
    PublishSitePayload payload;
    payload.title = title.trimmed();
    payload.spaceId = selectedSpaceId;
    payload.theme = theme.trimmed();
    if (payload.theme.isEmpty())
        payload.theme = QString::fromLatin1(kDefaultThemeExpression);
    if (!tagPathRoot.isEmpty())
        payload.contentTagRoot = tagPathRoot.first();
    payload.configJson = JsonTreeSerializer::encodeMetaMap(configController->exportJson());
    return payload;
}

// ---- page ----

PublishSiteFormPage::PublishSiteFormPage(ProviderContainer& container,
                                         std::shared_ptr<PublishSiteFormSession> session,
                                         std::optional<PublishSiteListItem> existing,
                                         QWidget* parent)
    : QWidget(parent), m_container(container), m_session(std::move(session)),
      m_existing(std::move(existing)) {
    setObjectName(QStringLiteral("PublishSiteFormPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    const auto block = [this, column](QLabel* label, QWidget* trailing, QWidget* field,
                                      QList<QWidget*> below) {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* head = new QHBoxLayout;
        head->setContentsMargins(0, 0, 0, 0);
        head->addWidget(label, 1);
        if (trailing)
            head->addWidget(trailing);
        layout->addLayout(head);
        layout->addWidget(field);
        for (QWidget* extra : below) {
            layout->addSpacing(2);
            layout->addWidget(extra);
        }
        column->addWidget(box);
    };

    // Name.
    m_titleLabel = smallLabel(this, QStringLiteral("publishFormTitleLabel"));
    m_title = new QLineEdit(m_session->title, this);
    m_title->setObjectName(QStringLiteral("publishFormTitle"));
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& value) {
        m_session->title = value;
        reportUnsavedInput();
        // The required-name error goes as soon as there is a name.
        if (!value.trimmed().isEmpty())
            m_titleErrorLabel->hide();
    });
    m_titleErrorLabel = errorLine(this, QStringLiteral("publishFormTitleError"));
    block(m_titleLabel, nullptr, m_title, {m_titleErrorLabel});

    // Space.
    m_spaceLabel = smallLabel(this, QStringLiteral("publishFormSpaceLabel"));
    m_spaceStack = new QStackedWidget(this);
    m_space = new AppAnchoredDropdownField(m_spaceStack);
    m_space->setObjectName(QStringLiteral("publishFormSpace"));
    m_space->setOnChanged([this](const QVariant& value) {
        m_session->selectedSpaceId = value.toString();
        m_space->setValue(value);
        reportUnsavedInput();
    });
    m_spaceStack->addWidget(m_space);
    block(m_spaceLabel, nullptr, m_spaceStack, {});
    container.listen(spaceListNotifierProvider, this,
                     [this](const auto&, const auto&) { renderSpaces(); });

    // Root tag.
    m_rootLabel = smallLabel(this, QStringLiteral("publishFormRootLabel"));
    m_tags = new TagInputWidget(this);
    m_tags->setObjectName(QStringLiteral("publishFormRootTag"));
    m_tags->setMaxTags(1);
    m_tags->setTags(m_session->tagPathRoot);
    m_tags->setOnChanged([this](const QStringList& tags) {
        m_session->tagPathRoot = tags;
        m_tags->setTags(tags);
        reportUnsavedInput();
    });
    m_rootHelp = smallLabel(this, QStringLiteral("publishFormRootHelp"));
    block(m_rootLabel, nullptr, m_tags, {m_rootHelp});

    // Theme.
    m_themeLabel = smallLabel(this, QStringLiteral("publishFormThemeLabel"));
    auto* themeActions = new QWidget(this);
    auto* themeRow = new QHBoxLayout(themeActions);
    themeRow->setContentsMargins(0, 0, 0, 0);
    themeRow->setSpacing(8);
    m_selectTheme = JsonEditorControls::labelTrailingTextButton(
        QString(), [this] { openThemePicker(); }, false, themeActions);
    m_selectTheme->setObjectName(QStringLiteral("publishFormSelectTheme"));
    m_uploadTheme = JsonEditorControls::labelTrailingTextButton(
        QString(),
        [this] { fireAndForget(uploadTheme(), QStringLiteral("[PublishSiteForm] upload theme")); },
        false, themeActions);
    m_uploadTheme->setObjectName(QStringLiteral("publishFormUploadTheme"));
    themeRow->addWidget(m_selectTheme);
    themeRow->addWidget(m_uploadTheme);
    m_theme = new QLineEdit(m_session->theme, this);
    m_theme->setObjectName(QStringLiteral("publishFormTheme"));
    connect(m_theme, &QLineEdit::textChanged, this, [this](const QString& value) {
        m_session->theme = value;
        reportUnsavedInput();
        if (m_themeSaveErrorKey) {
            m_themeSaveErrorKey.reset();
            m_themeErrorLabel->hide();
        }
    });
    m_themeErrorLabel = errorLine(this, QStringLiteral("publishFormThemeError"));
    block(m_themeLabel, themeActions, m_theme, {m_themeErrorLabel});

    // Configuration.
    JsonPropertyDualModeEditor::Options options;
    options.controller = m_session->configController.get();
    options.modes = &m_container.read(jsonPropertyEditModeProvider);
    options.container = &m_container;
    options.title = QCoreApplication::translate("PublishSiteForm", "Config (YAML)");
    options.enabled = true;
    options.outlinedBody = true;
    options.contentPadding = QMarginsF(2, 2, 2, 2);
    options.onSourceMapChanged = [this](const PropertyMap& map) {
        try {
            m_typedConfig = JsonTreeSerializer::encodeMetaMap(map);
        } catch (const std::exception&) {
            m_typedConfig = QStringLiteral("?");
        }
        reportUnsavedInput();
    };
    m_config = new JsonPropertyDualModeEditor(std::move(options), this);
    connect(m_session->configController.get(), &JsonTreeController::exportChanged, this, [this] {
        m_typedConfig.reset();
        reportUnsavedInput();
    });
    m_config->setObjectName(QStringLiteral("publishFormConfig"));
    m_configHelp = smallLabel(this, QStringLiteral("publishFormConfigHelp"));
    auto* configBox = new QWidget(this);
    auto* configLayout = new QVBoxLayout(configBox);
    configLayout->setContentsMargins(0, 0, 0, 0);
    configLayout->setSpacing(6);
    configLayout->addWidget(m_config);
    configLayout->addWidget(m_configHelp);
    column->addWidget(configBox);
    column->addStretch(1);

    // Header actions.
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("publishFormSave"));
    setAppButtonKind(m_save, AppButtonKind::Filled);
    auto* saveLayout = new QHBoxLayout(m_save);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    auto* ring = new ProgressRing(18, 2, m_save);
    ring->hide();
    saveLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_saveRing = ring;
    connect(m_save, &QPushButton::clicked, this,
            [this] { fireAndForget(submit(), QStringLiteral("[PublishSiteForm] save")); });
    QPointer<PublishSiteFormPage> self(this);
    m_close = AdaptiveModalScaffold::closeButton(this, QCoreApplication::translate("PublishSiteForm", "Close"));
    connect(static_cast<QToolButton*>(m_close), &QToolButton::clicked, this,
            [this] { closeModal(false); });

    retranslateUi();
    renderSpaces();
    m_openedInput = inputFingerprint();
    m_unsavedInput = new UnsavedInputReport(container, this);
}

PublishSiteFormPage::~PublishSiteFormPage() = default;

QString PublishSiteFormPage::inputFingerprint() const {
    QString config;
    if (m_typedConfig) {
        config = *m_typedConfig;
    } else {
        try {
            config = JsonTreeSerializer::encodeMetaMap(m_session->configController->exportJson());
        } catch (const std::exception&) {
            config = QStringLiteral("?");
        }
    }
    return QStringList{m_session->title, m_session->theme, m_session->selectedSpaceId,
                       m_session->tagPathRoot.join(u'\n'), config}
        .join(QChar(0));
}

void PublishSiteFormPage::reportUnsavedInput() {
    // Nothing is reported while the page builds its fields.
    if (m_unsavedInput)
        m_unsavedInput->set(inputFingerprint() != m_openedInput);
}

QString PublishSiteFormPage::pageTitle() const {
    return m_existing ? QCoreApplication::translate("PublishSiteForm", "Edit publish site") : QCoreApplication::translate("PublishSiteForm", "New publish site");
}

QList<QWidget*> PublishSiteFormPage::headerActions() const {
    return {m_save, m_close};
}

void PublishSiteFormPage::retranslateUi() {
    m_titleLabel->setText(QCoreApplication::translate("PublishSiteForm", "Site name"));
    m_spaceLabel->setText(QCoreApplication::translate("PublishSiteForm", "Space"));
    m_rootLabel->setText(QCoreApplication::translate("PublishSiteForm", "Root tag (optional)"));
    m_rootHelp->setText(QCoreApplication::translate("PublishSiteForm", "Maps hierarchical tags to folder paths. Example: ROOT/project/abc "
                             "with root=ROOT becomes project/abc."));
    m_tags->setHintText(QCoreApplication::translate("PublishSiteForm", "Example: ROOT (empty means no restriction)"));
    m_themeLabel->setText(QCoreApplication::translate("PublishSiteForm", "Theme"));
    m_selectTheme->setText(QCoreApplication::translate("PublishSiteForm", "Select"));
    m_uploadTheme->setText(QCoreApplication::translate("PublishSiteForm", "Upload"));
    m_theme->setPlaceholderText(QCoreApplication::translate("PublishSiteForm", "owner/name@ver, local *.zip, or https://…/*.zip URL"));
    // Names the root keys a save accepts: anything else at the top level refuses the save.
    m_configHelp->setText(QCoreApplication::translate(
        "PublishSiteForm", "Source is YAML, same structure as sitrox.yaml. Root keys: config, "
                           "default_template, folders, inject_js, inject_css, redirects. Site name "
                           "goes in the title field above."));
    m_save->setText(m_saving ? QString() : QCoreApplication::translate("PublishSiteForm", "Save"));
    m_close->setToolTip(QCoreApplication::translate("PublishSiteForm", "Close"));
    if (auto* scaffold = qobject_cast<AdaptiveModalScaffold*>(parentWidget()))
        scaffold->setTitle(pageTitle());
}

void PublishSiteFormPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslateUi();
        renderSpaces(); // the built-in spaces' names
    }
    QWidget::changeEvent(event);
}

void PublishSiteFormPage::renderSpaces() {
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    if (const SpaceListWithCountOut* data = spaces.value()) {
        const auto entries = AppSpaceDropdownEntries::forNoteEditor(*data);
        m_space->setEntries(AppSpaceDropdownEntries::toFieldEntries(entries));
        // An id no entry has shows as the inbox; the session keeps it until the user picks.
        m_space->setValue(
            AppSpaceDropdownEntries::coerceNoteEditorSpaceId(m_session->selectedSpaceId, entries));
        m_spaceStack->setCurrentWidget(m_space);
        return;
    }
    if (m_spaceLoading) {
        m_spaceStack->removeWidget(m_spaceLoading);
        m_spaceLoading->deleteLater();
    }
    if (m_spaceError) {
        m_spaceStack->removeWidget(m_spaceError);
        m_spaceError->deleteLater();
    }
    if (spaces.hasError()) {
        ProviderContainer* container = &m_container;
        m_spaceError = SpaceListLoadingShared::propertiesDirectoryError(
            [container] {
                fireAndForget(container->read(spaceListNotifierProvider).refresh(),
                              QStringLiteral("[PublishSiteForm] reload spaces"));
            },
            errorText(spaces.error()), m_spaceStack);
        m_spaceStack->addWidget(m_spaceError);
        m_spaceStack->setCurrentWidget(m_spaceError);
    } else {
        m_spaceLoading = SpaceListLoadingShared::propertiesDirectoryRow(m_spaceStack);
        m_spaceStack->addWidget(m_spaceLoading);
        m_spaceStack->setCurrentWidget(m_spaceLoading);
    }
}

std::optional<QString> PublishSiteFormPage::themeFieldError() const {
    const QString value = m_theme->text().trimmed();
    if (value.isEmpty())
        return QCoreApplication::translate("PublishSiteForm", "Invalid theme expression");
    const ThemeExpressionClassification c = ThemeExpressionParser::classify(value);
    if (c.kind == ThemeExpressionKind::invalid)
        return QCoreApplication::translate("PublishSiteForm", "Invalid theme expression");
    if (c.kind == ThemeExpressionKind::downloadUrl &&
        ThemeExpressionValidator::validateDownloadUrlSync(c.expression))
        return QCoreApplication::translate("PublishSiteForm", "URL must point to a recognizable .zip file");
    if (m_themeSaveErrorKey) {
        if (*m_themeSaveErrorKey == QLatin1String(ThemeErrorKey::localZipNotFound))
            return QCoreApplication::translate("PublishSiteForm", "Local theme zip not found in cache/themes/ or user/upload_themes/");
        if (*m_themeSaveErrorKey == QLatin1String(ThemeErrorKey::urlZipInvalid))
            return QCoreApplication::translate("PublishSiteForm", "URL must point to a recognizable .zip file");
        return QCoreApplication::translate("PublishSiteForm", "Invalid theme expression");
    }
    return std::nullopt;
}

bool PublishSiteFormPage::validate() {
    bool ok = true;
    if (m_title->text().trimmed().isEmpty()) {
        m_titleErrorLabel->setText(QCoreApplication::translate("PublishSiteForm", "Site name is required"));
        m_titleErrorLabel->show();
        ok = false;
    } else {
        m_titleErrorLabel->hide();
    }
    if (const std::optional<QString> error = themeFieldError()) {
        m_themeErrorLabel->setText(*error);
        m_themeErrorLabel->show();
        ok = false;
    } else {
        m_themeErrorLabel->hide();
    }
    return ok;
}

QString PublishSiteFormPage::themeError() const {
    return m_themeErrorLabel->isVisibleTo(this) ? m_themeErrorLabel->text() : QString();
}

QString PublishSiteFormPage::titleError() const {
    return m_titleErrorLabel->isVisibleTo(this) ? m_titleErrorLabel->text() : QString();
}

QCoro::Task<void> PublishSiteFormPage::submit() {
    if (m_saving)
        co_return;
    QPointer<PublishSiteFormPage> self(this);
    // A root tag typed but not confirmed counts.
    m_tags->flushPendingInput();
    m_themeSaveErrorKey.reset();
    if (!validate())
        co_return;
    QString documents;
    try {
        documents = getAppDocumentsDirectory();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishSiteForm] documents folder unavailable "), error);
    }
    m_themeSaveErrorKey = ThemeExpressionValidator::validateForSave(m_theme->text().trimmed(), documents);
    if (m_themeSaveErrorKey) {
        validate();
        co_return;
    }
    if (m_config && !m_config->commitSourceToTree())
        co_return;
    QStringList unknown;
    for (const QString& key : m_session->configController->exportJson().keys())
        if (!kAllowedConfigKeys.contains(key))
            unknown << key;
    if (!unknown.isEmpty()) {
        std::sort(unknown.begin(), unknown.end());
        // Nothing is saved: the keys are the user's to move or remove.
        showToast(QCoreApplication::translate("PublishSiteForm", "Config contains unknown keys (they would be dropped): ") +
                      unknown.join(QStringLiteral(", ")),
                  ToastType::Error);
        co_return;
    }
    PublishSitePayload payload;
    try {
        payload = m_session->buildPayload();
    } catch (const std::exception& error) {
        showToast(QCoreApplication::translate("PublishSiteForm", "Save failed: ") + errorText(error), ToastType::Error);
        co_return;
    }
    m_saving = true;
    m_save->setEnabled(false);
    m_save->setText(QString());
    m_saveRing->show();
    std::optional<PublishSiteListNotifier::SaveResult> result;
    std::exception_ptr failure;
    try {
        PublishSiteListNotifier& sites = m_container.read(publishSiteListProvider);
        auto task = m_existing ? sites.updateSite(m_existing->id, payload) : sites.createSite(payload);
        result = co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_saving = false;
    m_save->setEnabled(true);
    m_saveRing->hide();
    m_save->setText(QCoreApplication::translate("PublishSiteForm", "Save"));
    if (failure)
        std::rethrow_exception(failure);
    if (result && result->item) {
        closeModal(true);
        co_return;
    }
    showToast(QCoreApplication::translate("PublishSiteForm", "Save failed: ") + result->error.value_or(QString()), ToastType::Error);
}

void PublishSiteFormPage::closeModal(bool saved) {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(saved ? QVariant(true) : QVariant());
}

void PublishSiteFormPage::openThemePicker() {
    QPointer<PublishSiteFormPage> self(this);
    PublishThemePickerRouteArgs args;
    args.currentTheme = m_theme->text();
    args.onChosen = [self](const QString& theme) {
        if (self)
            self->m_theme->setText(theme);
    };
    auto* page = buildPublishThemePickerModalPage(m_container, std::move(args));
    fireAndForget(AdaptiveModal::pushPage(this, page, QStringLiteral("/theme")),
                  QStringLiteral("[PublishSiteForm] choose theme"));
}

QCoro::Task<void> PublishSiteFormPage::uploadTheme() {
    QPointer<PublishSiteFormPage> self(this);
    try {
        const PublishThemeZipPicker& picker = m_container.read(publishThemeZipSourceProvider).pick;
        auto pick = (picker ? picker : PublishThemeZipPicker(&pickZipWithDialog))(
            this, QCoreApplication::translate("PublishSiteForm", "Choose theme zip"));
        const std::optional<QString> path = co_await std::move(pick);
        if (!path || path->isEmpty() || !self)
            co_return;
        auto save = ThemeUpload::saveThemeZip(*path, getAppDocumentsDirectory());
        const QString name = co_await std::move(save);
        if (self)
            self->m_theme->setText(name);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("choosing the theme zip failed: "), error);
    }
}

// ---- flows ----

QCoro::Task<bool> showPublishSiteFormDialog(QWidget* context, ProviderContainer& container,
                                            std::optional<PublishSiteListItem> existing,
                                            std::optional<QString> initialConfigJson,
                                            std::optional<QString> initialContentTagRoot,
                                            std::optional<QString> initialSpaceId) {
    QPointer<QWidget> caller(context);
    if (!caller)
        co_return false;
    auto session = std::make_shared<PublishSiteFormSession>(existing, initialConfigJson,
                                                            initialContentTagRoot, initialSpaceId);
    ProviderContainer* owner = &container;
    AdaptiveModal::RouteGenerator generator = [owner, session, existing](const QString& name,
                                                                         const QVariant&) -> QWidget* {
        if (name != QLatin1String("/"))
            return nullptr;
        auto* page = new PublishSiteFormPage(*owner, session, existing);
        AdaptiveModalScaffold::Options options;
        options.trailing = page->headerActions();
        options.scrollable = true;
        return new AdaptiveModalScaffold(page->pageTitle(), page, options);
    };
    AdaptiveModal::Options options;
    options.narrowPresentation = AdaptiveModalNarrowPresentation::fullScreen;
    options.surfaceId = AppModalSurfaceId::publishSiteForm;
    try {
        auto shown =
            showModalOverOpenSurface(caller, container, QStringLiteral("/"), generator, options);
        const QVariant result = co_await std::move(shown);
        co_return result.toBool();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[PublishSiteForm] showing the form failed "), error);
        co_return false;
    }
}

QCoro::Task<void> openPublishSiteCreateFlow(QWidget* context, ProviderContainer& container) {
    QPointer<QWidget> caller(context);
    auto shown = showPublishSiteFormDialog(context, container);
    const bool saved = co_await std::move(shown);
    if (saved && caller)
        showToast(QCoreApplication::translate("PublishSiteForm", "Publish site created"), ToastType::Success);
}

QCoro::Task<void> openPublishSiteEditFlow(QWidget* context, ProviderContainer& container,
                                          PublishSiteListItem item) {
    QPointer<QWidget> caller(context);
    PublishSiteListNotifier& sites = container.read(publishSiteListProvider);
    QPointer<PublishSiteListNotifier> sitesRef(&sites);
    auto load = sites.loadSiteDetail(item.id);
    const std::optional<PublishSiteDetail> detail = co_await std::move(load);
    if (!caller)
        co_return;
    auto shown = showPublishSiteFormDialog(
        caller, container, item, detail ? std::optional(detail->configJson) : std::nullopt,
        detail ? detail->contentTagRoot : std::nullopt, item.spaceId);
    const bool saved = co_await std::move(shown);
    if (!saved || !caller)
        co_return;
    showToast(QCoreApplication::translate("PublishSiteForm", "Publish site updated"), ToastType::Success);
    if (sitesRef && sitesRef->state().activeSiteId == item.id) {
        auto restart = sitesRef->coldRestartPreview();
        co_await std::move(restart);
    }
}
