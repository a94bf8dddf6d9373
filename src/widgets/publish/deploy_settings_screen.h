#pragma once

#include "models/publish/deploy_platform.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/settings/settings_external_pages.h"
#include "widgets/common/settings/throttled_dirty_text_tracker.h"

#include <QCoroTask>
#include <QFrame>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
struct DeploySettings;

// One platform's token: edit, validate against the platform, save.
class DeployPlatformSection final : public QFrame {
public:
    DeployPlatformSection(ProviderContainer& container, DeployPlatformKind kind,
                          std::function<void(DeployPlatformKind, bool)> onDirtyChanged,
                          QWidget* parent = nullptr);

    DeployPlatformKind kind() const { return m_kind; }
    bool isDirty() const;
    QLineEdit* tokenField() const { return m_field; }
    QPushButton* validateButton() const { return m_validate; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* statusLabel() const { return m_status; }

    // Takes over the stored token; the field keeps what the user typed while it is dirty.
    void syncFromSettings(const DeploySettings& settings);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslateUi();
    void refreshButtons();
    void setDirty(bool dirty);
    void setStatus(const QString& text, bool success);
    QCoro::Task<void> validate();
    QCoro::Task<void> save();

    ProviderContainer& m_container;
    DeployPlatformKind m_kind;
    std::function<void(DeployPlatformKind, bool)> m_onDirtyChanged;
    QLabel* m_title;
    QLabel* m_fieldLabel;
    QLineEdit* m_field;
    QToolButton* m_reveal;
    QPushButton* m_validate;
    QPushButton* m_save;
    QLabel* m_status;
    std::unique_ptr<ThrottledDirtyTextTracker> m_tracker;
    bool m_dirty = false;
    bool m_validating = false;
    bool m_saving = false;
    QString m_statusText;
    std::function<QString()> m_statusSource;
};

// "Deploy targets": a token per platform. `embedded` inside the desktop settings dialog, which
// draws the title and asks confirmLeave() before it leaves; else the page of "/settings/deploy".
class DeploySettingsScreen final : public QWidget,
                                   public SettingsLeaveGuard,
                                   public AdaptiveModalPopGuard {
public:
    DeploySettingsScreen(ProviderContainer& container, bool embedded, QWidget* parent = nullptr);
    ~DeploySettingsScreen() override;

    bool embedded() const { return m_embedded; }
    bool hasUnsavedChanges() const { return !m_dirty.empty(); }
    DeployPlatformSection* section(DeployPlatformKind kind) const;

    // True at once without unsaved edits; else the user's answer to leaving without saving.
    QCoro::Task<bool> confirmLeave() override;
    // Escape, a click beside the card or a drag ask about unsaved tokens as Back does.
    QCoro::Task<bool> mayPop() override;
    // Tests answer the unsaved-changes question here instead of a dialog.
    static std::function<bool()>& leaveAnswerForTests();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void onSectionDirtyChanged(DeployPlatformKind kind, bool dirty);

    ProviderContainer& m_container;
    bool m_embedded;
    std::map<DeployPlatformKind, DeployPlatformSection*> m_sections;
    std::map<DeployPlatformKind, bool> m_dirty;
    class UnsavedInputReport* m_unsavedReport;
    // The leave question is open: a second Escape meanwhile stays on the page.
    bool m_askingToLeave = false;
    class RoutePageAppBar* m_appBar = nullptr;
};
