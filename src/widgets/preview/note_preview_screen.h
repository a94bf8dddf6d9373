#pragma once

#include "models/route_arguments.h"
#include "platform/state_container.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class HorizontalEdgeDrawerController;
class HorizontalEdgeDrawerScaffold;
class NotePreviewLiveUpdate;
class NotePreviewMoreActions;
class NotePreviewOutline;
class NotePreviewPage;
class NotePreviewScrollSync;
class PreviewOutlineNotifier;
class QLabel;
class RoutePageAppBar;
class QToolButton;
class WebViewController;
class WebViewPopupMenuDismissCoordinator;

// A note shown as an HTML page. Three places build it: the route page (a full page of the
// text it was given, reloaded when that text changes), the desktop panel beside the editor and
// the editor's preview sheet (both attached: the shell page loads once and follows the editor,
// 300 ms after its last change, without reloading, and scrolls with it). Every preview has an
// outline drawer of its own and a go-to-top button.
class NotePreviewScreen final : public QWidget {
    Q_OBJECT
public:
    // Makes the page: the shell (attached) or the full page of `markdown`.
    using PageFactory = std::function<std::unique_ptr<NotePreviewPage>(
        ProviderContainer& container, QWidget* parent, const QString& markdown, bool attached)>;

    // Beyond this scroll offset the go-to-top button shows.
    static constexpr int kGoToTopThresholdPx = 120;
    // From this window width on the desktop tools bar shows; below it the route app bar.
    static constexpr int kWideMinWidth = 600;

    NotePreviewScreen(ProviderContainer& container, NotePreviewArgs args,
                      QWidget* parent = nullptr, PageFactory pageFactory = {});
    ~NotePreviewScreen() override;

    const NotePreviewArgs& args() const { return m_args; }
    // New arguments for the same page: a route page reloads when the text changed; an attached
    // preview follows the editor instead.
    void setArgs(NotePreviewArgs args);

    NotePreviewPage* page() const { return m_page.get(); }
    PreviewOutlineNotifier& outline() const;
    NotePreviewLiveUpdate& liveUpdate() const { return *m_liveUpdate; }
    NotePreviewScrollSync& scrollSync() const { return *m_scrollSync; }
    bool loading() const { return m_loading; }
    bool goToTopVisible() const;
    bool outlineButtonVisible() const;
    bool backButtonVisible() const;
    // Scrolls the page to heading `index` and marks it active.
    void handleOutlineItemTap(int index);
    void handleGoToTop();
    bool syncEnabled() const;
    // A menu action runs: the outline button is disabled meanwhile.
    void setBusy(bool busy);
    QWidget* desktopBar() const { return m_bar; }
    RoutePageAppBar* appBar() const { return m_appBar; }
    NotePreviewMoreActions& moreActions() const { return *m_moreActions; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    bool attached() const { return m_args.attachedToEditor; }
    bool floating() const { return m_args.floatingInEditor; }
    QString editorText() const;
    bool isWide() const;
    // The screen's own controller, else the pooled one.
    WebViewController* pageController() const;
    void onControllerCreated(WebViewController* controller);
    void registerOutlineChannels(WebViewController* controller);
    void updateWebViewContent(const QString& text);
    void setLoading(bool loading);
    void setShowGoToTop(bool show);
    void refreshBar();
    void placeGoToTop();
    void listenToEditor();
    void startFloating();
    void setFloatingActiveLater(bool active);
    void schedulePanelOpenedSync();
    void showErrorToast(const QString& message);

    ProviderContainer& m_container;
    NotePreviewArgs m_args;
    QString m_displayContent;
    std::unique_ptr<NotifierProvider<PreviewOutlineNotifier>> m_outlineProvider;
    std::unique_ptr<NotePreviewPage> m_page;
    NotePreviewLiveUpdate* m_liveUpdate;
    NotePreviewScrollSync* m_scrollSync;
    NotePreviewMoreActions* m_moreActions;
    WebViewPopupMenuDismissCoordinator* m_popupMenuDismiss;
    HorizontalEdgeDrawerScaffold* m_scaffold;
    std::shared_ptr<HorizontalEdgeDrawerController> m_drawer;
    QWidget* m_bar;
    QToolButton* m_backButton;
    QLabel* m_title;
    QToolButton* m_outlineButton;
    RoutePageAppBar* m_appBar;
    QToolButton* m_narrowBackButton;
    QToolButton* m_narrowOutlineButton;
    QToolButton* m_goToTop;
    QWidget* m_body;
    bool m_loading = true;
    // The page answers scripts only once it has loaded.
    bool m_pageLoaded = false;
    bool m_showGoToTop = false;
    bool m_busy = false;
    bool m_disposed = false;
    bool m_floatingStarted = false;
    bool m_staleWhileHidden = false;
};
