#pragma once

#include "bridge/publishing.h"
#include "models/publish/deploy_platform.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"

#include <QCoroTask>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class ProgressRing;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Opens a deploy or demo address in the browser: http and https only, anything else is ignored.
bool openDeployUrl(const QString& url);

// The deploy form: platform, remote project, re-export, start.
class DeployMainPage final : public QWidget {
public:
    struct Callbacks {
        std::function<void()> onDeployStarted;
        std::function<void()> onOpenHistory;
        std::function<void()> onOpenSettings;
    };
    DeployMainPage(ProviderContainer& container, int32_t siteId, QString siteTitle, QString theme,
                   Callbacks callbacks, QWidget* parent = nullptr);

    std::optional<DeployPlatformKind> platform() const { return m_platform; }
    std::optional<QString> remoteSiteId() const { return m_remoteSiteId; }
    AppAnchoredDropdownField* platformField() const { return m_platformField; }
    // Made anew whenever the platform changes, so a load for the old one shows nowhere.
    AppRemoteDropdownField* projectField() const { return m_projectField; }
    QPushButton* startButton() const { return m_start; }

    void selectPlatform(std::optional<DeployPlatformKind> kind);
    // Asks the platform for its projects; the project list does so each time it opens. An
    // answer for a platform no longer chosen gives nothing; a failure is told and passed on.
    QCoro::Task<QList<AppRemoteDropdownField::Entry>> fetchRemoteSiteEntries();
    QCoro::Task<void> start();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> loadLastDefaults();
    void rebuild();
    void rebuildPlatforms();
    void rebuildProjects();
    void selectRemoteSite(const QString& id);
    void updateStartButton();
    void retranslateUi();

    ProviderContainer& m_container;
    int32_t m_siteId;
    QString m_siteTitle;
    QString m_theme;
    Callbacks m_callbacks;
    std::optional<DeployPlatformKind> m_platform;
    std::optional<QString> m_remoteSiteId;
    std::optional<QString> m_remoteSiteLabel;
    QList<RemoteSite> m_remoteSites;
    bool m_reExport = false;
    int m_remoteSitesGeneration = 0;

    QLabel* m_platformLabel;
    AppAnchoredDropdownField* m_platformField;
    QWidget* m_projectRow;
    QLabel* m_projectLabel;
    AppRemoteDropdownField* m_projectField = nullptr;
    std::optional<DeployPlatformKind> m_projectFieldPlatform;
    QWidget* m_notConfigured;
    QLabel* m_notConfiguredText;
    QPushButton* m_openSettings;
    QCheckBox* m_reExportBox;
    QLabel* m_reExportHint;
    QLabel* m_summary;
    QPushButton* m_history;
    QPushButton* m_start;
    ProgressRing* m_startSpinner;
};

// One deploy: the site's live session, or a history entry.
class DeployProgressPage final : public QWidget {
public:
    DeployProgressPage(ProviderContainer& container, std::optional<int32_t> liveSiteId,
                       std::optional<DeployLogEntry> entry, QWidget* parent = nullptr);
    QString shownText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    ProviderContainer& m_container;
    std::optional<int32_t> m_siteId;
    std::optional<DeployLogEntry> m_entry;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
};

// The site's deploy history, newest first; reloads whenever a run ends.
class DeployHistoryPage final : public QWidget {
public:
    DeployHistoryPage(ProviderContainer& container, int32_t siteId,
                      std::function<void(const DeployLogEntry&)> onOpenEntry, QWidget* parent = nullptr);
    QCoro::Task<void> reload();
    const QList<DeployLogEntry>& entries() const { return m_entries; }

private:
    void rebuild();

    ProviderContainer& m_container;
    int32_t m_siteId;
    std::function<void(const DeployLogEntry&)> m_onOpenEntry;
    bool m_loading = true;
    std::optional<QString> m_error;
    QList<DeployLogEntry> m_entries;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
};

// The deploy dialog of a site: the form, its progress, its history.
class DeployModal {
public:
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container, int32_t siteId,
                                  QString theme, QString siteTitle);
};

// A turning spinner in a small button, for a site whose deploy runs.
class DeployInProgressIndicator final : public QToolButton {
public:
    DeployInProgressIndicator(const QString& tooltip, std::function<void()> onTap,
                              QWidget* parent = nullptr);
};
