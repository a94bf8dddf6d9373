#pragma once

#include "bridge/publishing.h"
#include "platform/service_provider.h"
#include "widgets/common/json_editor/json_property_edit_mode_repository.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppAnchoredDropdownField;
class JsonPropertyDualModeEditor;
class JsonTreeController;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TagInputWidget;

// What the form edits: created when the form opens, released with its page.
class PublishSiteFormSession {
public:
    PublishSiteFormSession(const std::optional<PublishSiteListItem>& existing,
                           const std::optional<QString>& initialConfigJson,
                           const std::optional<QString>& initialContentTagRoot,
                           const std::optional<QString>& initialSpaceId);
    ~PublishSiteFormSession();

    QString title;
    QString theme;
    std::unique_ptr<JsonTreeController> configController;
    // "" is the inbox.
    QString selectedSpaceId;
    // At most one tag path.
    QStringList tagPathRoot;

    // The payload sent to the core: trimmed title and theme ("sitrox/paper" when blank), the
    // space unchanged, the first root tag or none, the configuration as JSON ("{}" when empty).
    PublishSitePayload buildPayload() const;
};

// Where a theme picked from a file dialog comes from; tests put their own file here.
using PublishThemeZipPicker =
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString dialogTitle)>;

// The window's theme zip picker: a file dialog unless a test puts its own.
struct PublishThemeZipSource {
    PublishThemeZipPicker pick;
};

inline const ServiceProvider<PublishThemeZipSource> publishThemeZipSourceProvider;

// The site form page ("/" of the form's modal): name, space, root tag, theme (with Select and
// Upload) and the configuration, saved with the header's Save button.
class PublishSiteFormPage final : public QWidget {
    Q_OBJECT

public:
    PublishSiteFormPage(ProviderContainer& container, std::shared_ptr<PublishSiteFormSession> session,
                        std::optional<PublishSiteListItem> existing, QWidget* parent = nullptr);
    ~PublishSiteFormPage() override;

    QString pageTitle() const;
    QList<QWidget*> headerActions() const;

    // Validates, saves through the publish state and closes the modal on success.
    QCoro::Task<void> submit();
    // The save-time message under the theme field, if any ("" when none).
    QString themeError() const;
    QString titleError() const;
    bool isSaving() const { return m_saving; }

    QLineEdit* titleField() const { return m_title; }
    QLineEdit* themeField() const { return m_theme; }
    TagInputWidget* tagInput() const { return m_tags; }
    AppAnchoredDropdownField* spaceField() const { return m_space; }
    JsonPropertyDualModeEditor* configEditor() const { return m_config; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* selectThemeButton() const { return m_selectTheme; }
    QPushButton* uploadThemeButton() const { return m_uploadTheme; }
    PublishSiteFormSession& session() const { return *m_session; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void renderSpaces();
    bool validate();
    std::optional<QString> themeFieldError() const;
    void openThemePicker();
    QCoro::Task<void> uploadTheme();
    void closeModal(bool saved);
    // What the fields hold, to tell typed input from what the form opened with.
    QString inputFingerprint() const;
    void reportUnsavedInput();

    ProviderContainer& m_container;
    std::shared_ptr<PublishSiteFormSession> m_session;
    std::optional<PublishSiteListItem> m_existing;
    std::optional<QString> m_themeSaveErrorKey;
    bool m_saving = false;
    QString m_openedInput;
    // The configuration as last typed in source mode, until the tree exports again.
    std::optional<QString> m_typedConfig;
    class UnsavedInputReport* m_unsavedInput = nullptr;

    QLabel* m_titleLabel = nullptr;
    QLineEdit* m_title = nullptr;
    QLabel* m_titleErrorLabel = nullptr;
    QLabel* m_spaceLabel = nullptr;
    QStackedWidget* m_spaceStack = nullptr;
    AppAnchoredDropdownField* m_space = nullptr;
    QPointer<QWidget> m_spaceLoading;
    QPointer<QWidget> m_spaceError;
    QLabel* m_rootLabel = nullptr;
    QLabel* m_rootHelp = nullptr;
    TagInputWidget* m_tags = nullptr;
    QLabel* m_themeLabel = nullptr;
    QPushButton* m_selectTheme = nullptr;
    QPushButton* m_uploadTheme = nullptr;
    QLineEdit* m_theme = nullptr;
    QLabel* m_themeErrorLabel = nullptr;
    JsonPropertyDualModeEditor* m_config = nullptr;
    QLabel* m_configHelp = nullptr;
    QPushButton* m_save = nullptr;
    QWidget* m_saveRing = nullptr;
    QWidget* m_close = nullptr;
};

// Opens the form in an adaptive modal ("/" the form, "/theme" the theme picker). Completes with
// true when the site was saved, false when the modal was closed.
QCoro::Task<bool> showPublishSiteFormDialog(QWidget* context, ProviderContainer& container,
                                            std::optional<PublishSiteListItem> existing = {},
                                            std::optional<QString> initialConfigJson = {},
                                            std::optional<QString> initialContentTagRoot = {},
                                            std::optional<QString> initialSpaceId = {});
// The "+" of the site list: the form, then "Publish site created".
QCoro::Task<void> openPublishSiteCreateFlow(QWidget* context, ProviderContainer& container);
// Edit of a site: its stored detail in the form, then "Publish site updated"; a saved edit of
// the previewed site restarts its preview with a fresh cache.
QCoro::Task<void> openPublishSiteEditFlow(QWidget* context, ProviderContainer& container,
                                          PublishSiteListItem item);
