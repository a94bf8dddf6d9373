#pragma once

#include "models/desktop_layout_state.h"
#include "widgets/home/home_launch_steps.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DesktopAListColumn;
class DesktopMainPreviewArea;
class HomeNarrowAppBars;
class LeftSideSheet;
class NoteEditorScreen;
class NoteEditorSearchIndicatorNotifier;
class NoteListView;
class ProviderContainer;
class PublishDesktopPreviewHost;
class QAction;
class QLabel;
class QStackedLayout;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class QVBoxLayout;
class RoutePageAppBar;
class SpaceSidebar;
class SplitArea;
class SplitView;
class SplitViewController;
struct DesktopLayoutResolution;
struct FilterState;
struct SpaceListWithCountOut;
template <typename T> class AsyncValue;

// The page of the route "/". At least 600 logical pixels wide it is the desktop shell: the
// navigation sidebar, the workspace (note list column and editor) and the preview, in
// resizable panels whose widths and open flags live in the desktop layout state. Narrower it is
// the single-column list with an app bar, a drawer holding the sidebar and the list tab bar.
// Once after its first frame it runs the launch steps.
class HomeScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kWideMinWidth = 600;
    static constexpr int kNavAnimationMs = 220;

    explicit HomeScreen(ProviderContainer& container, QWidget* parent = nullptr);
    // Tests hand in their own launch services.
    HomeScreen(ProviderContainer& container, HomeLaunchSteps::Services launchServices,
               QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The narrow app bar's title for the view (no tag line).
    static QString appBarTitle(const FilterState& filter,
                               const AsyncValue<SpaceListWithCountOut>& spaces);

    // What the screen shows now; for tests and screenshots.
    bool isWideLayout() const { return m_wideShown; }
    SplitViewController* mainController() const { return m_mainController; }
    SplitViewController* workspaceController() const { return m_workspaceController; }
    SplitView* mainSplitView() const { return m_mainSplit; }
    SplitView* workspaceSplitView() const { return m_workspaceSplit; }
    NoteEditorScreen* editorScreen() const { return m_editor; }
    QWidget* narrowAppBar() const;
    QWidget* narrowBody() const;
    bool isNavigationSheetOpen() const { return m_navigationSheetOpen; }
    LeftSideSheet* navigationSheet() const;
    LeftSideSheet* drawer() const;
    bool isAutoCloseEnabled() const { return m_autoCloseEnabled; }
    bool isAutoClosePending() const { return m_autoClosePending; }
    double navigationAnimationValue() const;
    bool isNavigationAnimating() const;
    const HomeLaunchSteps& launchSteps() const { return m_launchSteps; }
    // Opens the space selector (Ctrl+Shift+O).

    // Opens the narrow layout's drawer (the menu button does this).
    void openDrawer();

    // The recently opened notes switcher, opened over this screen; a chosen note opens in the
    // editor beside the list (wide) or on its own page (narrow).
    void openRecentNotesSwitcher();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNavPanelAnimation();
    void listenToState();
    void build();
    void buildWide(const DesktopLayoutState& layout, double width, bool publishTab);
    void buildNarrow(bool publishTab);
    void ensureWideWidgets();
    void ensureNarrowWidgets();

    void syncDesktopMainAreas(bool publishTab, const DesktopLayoutState& layout,
                              const DesktopLayoutResolution& resolution);
    QList<SplitArea*> buildMainAreas(const QStringList& ids,
                                     const DesktopLayoutResolution& resolution);
    SplitArea* navigationArea() const;
    void driveNavPanelAnimation(bool hiddenForWidth, const DesktopLayoutState& layout,
                                bool navigationInline);
    void runNavPanelAnimation(double from, double to);
    void onNavPanelAnimTick();
    void onNavPanelAnimFinished();
    void onMainDividerDragEnded();
    void onWorkspaceDividerDragEnded();

    void enforceDesktopAutoCloseOnResize(const DesktopLayoutState& layout, double width);
    void runAutoClose(bool closePreview, bool closeProperties, bool closeNavigation);
    void enableDesktopAutoCloseAfterWindowReady();

    void handleNavigationToggle();
    QCoro::Task<void> showNavigationSheet();
    void requestDismissNavigationSheet();
    void onWindowWidthChanged(double width);


    double windowWidth() const;
    void afterFrame(std::function<void()> action);

    ProviderContainer& m_container;
    HomeLaunchSteps m_launchSteps;
    bool m_launchScheduled = false;

    QStackedLayout* m_stack = nullptr;
    bool m_wideShown = false;
    bool m_building = false;

    // Wide shell.
    QWidget* m_wideRoot = nullptr;
    SplitViewController* m_mainController = nullptr;
    SplitViewController* m_workspaceController = nullptr;
    SplitView* m_mainSplit = nullptr;
    SplitView* m_workspaceSplit = nullptr;
    QWidget* m_sidebarArea = nullptr;
    DesktopAListColumn* m_listColumn = nullptr;
    PublishDesktopPreviewHost* m_editorHost = nullptr;
    NoteEditorScreen* m_editor = nullptr;
    DesktopMainPreviewArea* m_previewArea = nullptr;
    QVariantAnimation* m_navPanelAnim = nullptr;
    double m_navAnimValue = 0;
    bool m_navForwardPending = false;
    bool m_configuringNavAnim = false;
    std::unique_ptr<NoteEditorSearchIndicatorNotifier> m_desktopSearchIndicator;

    // Automatic close and navigation sheet.
    bool m_autoClosePending = false;
    bool m_autoCloseEnabled = false;
    bool m_navigationSheetOpen = false;
    std::function<void()> m_sheetClose;
    bool m_sheetCloseRequested = false;
    QPointer<LeftSideSheet> m_navigationSheet;
    std::optional<double> m_lastKnownWidth;

    // Narrow layout.
    QWidget* m_narrowRoot = nullptr;
    QVBoxLayout* m_narrowLayout = nullptr;
    std::unique_ptr<HomeNarrowAppBars> m_appBars;
    QStackedWidget* m_narrowBody = nullptr;
    NoteListView* m_narrowNoteList = nullptr;
    QWidget* m_narrowSiteList = nullptr;
    QWidget* m_narrowPreviewHost = nullptr;
    QPointer<LeftSideSheet> m_drawer;
    bool m_drawerEdgeDragEnabled = true;
    std::optional<QPointF> m_edgeDragStart;

    bool m_firstLoadScheduled = false;
};
