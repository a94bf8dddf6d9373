#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ProviderContainer;
class PublishPreviewChrome;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RoutePageAppBar;
struct PublishSiteListState;

enum class PublishPreviewPresentation { desktopPanel, narrowRoute, narrowInline };

// The site preview surface: a loading, error or empty body, or the web chrome of the running
// preview. It shows the publish state alone and acts only through its holder. A successful
// preview operation raises the state's web-view generation and gives the surface a fresh chrome
// and web view ("publish-preview-<site>-<generation>"); a reload counter only reloads the page.
class PublishPreviewExperience final : public QWidget {
    Q_OBJECT

public:
    enum class Phase { loading, error, empty, ready };

    PublishPreviewExperience(ProviderContainer& container, PublishPreviewPresentation presentation,
                             bool showsEmptyState, std::function<void()> onCloseExtra = {},
                             QWidget* parent = nullptr);

    static Phase resolvePhase(const PublishSiteListState& state, bool showsEmptyState);

    Phase phase() const { return m_phase; }
    QString chromeKey() const { return m_chromeKey; }
    PublishPreviewChrome* chrome() const;
    QLabel* loadingLabel() const { return m_loadingText; }
    QLabel* errorTitle() const { return m_errorTitle; }
    QLabel* errorText() const { return m_errorText; }
    QLabel* emptyLabel() const { return m_empty; }
    QPushButton* resetButton() const { return m_resetButton; }
    QToolButton* cornerResetButton() const { return m_cornerReset; }
    RoutePageAppBar* transientAppBar() const { return m_appBar; }

    // Close: stops the preview session, then runs the route's extra step.
    void close();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render(const PublishSiteListState& state);
    void renderReady(const PublishSiteListState& state);
    void retranslateUi();
    QString loadingMessage(const PublishSiteListState& state) const;

    ProviderContainer& m_container;
    PublishPreviewPresentation m_presentation;
    bool m_showsEmptyState;
    std::function<void()> m_onCloseExtra;
    Phase m_phase = Phase::empty;

    RoutePageAppBar* m_appBar = nullptr;
    QToolButton* m_appBarClose = nullptr;
    QToolButton* m_appBarReset = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_loadingBody = nullptr;
    QLabel* m_loadingText = nullptr;
    QWidget* m_errorBody = nullptr;
    QLabel* m_errorTitle = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_resetButton = nullptr;
    QToolButton* m_cornerReset = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_readyHost = nullptr;
    QPointer<PublishPreviewChrome> m_chrome;
    QString m_chromeKey;
};

// The desktop workspace's preview panel.
class PublishPreviewPanel final : public QWidget {
public:
    explicit PublishPreviewPanel(ProviderContainer& container, QWidget* parent = nullptr);
    PublishPreviewExperience* experience() const { return m_experience; }

private:
    PublishPreviewExperience* m_experience;
};

// The narrow layout's preview surface, in place of the site list.
class PublishNarrowPreviewHost final : public QWidget {
public:
    explicit PublishNarrowPreviewHost(ProviderContainer& container, QWidget* parent = nullptr);
    PublishPreviewExperience* experience() const { return m_experience; }

private:
    PublishPreviewExperience* m_experience;
};

// The page of the route "publish-preview/:siteId": opens the Publish tab and starts the site's
// preview unless it already runs.
class PublishPreviewRouteScreen final : public QWidget {
    Q_OBJECT

public:
    PublishPreviewRouteScreen(ProviderContainer& container, qint64 siteId, QWidget* parent = nullptr);

    qint64 siteId() const { return m_siteId; }
    PublishPreviewExperience* experience() const { return m_experience; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void bootstrapPreviewSession();

    ProviderContainer& m_container;
    qint64 m_siteId;
    PublishPreviewExperience* m_experience;
    bool m_started = false;
};
