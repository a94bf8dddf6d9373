#include "widgets/home/home_screen.h"

#include "l10n/app_translations.h"
#include "models/async_value.h"
#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/router.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/desktop_layout_notifier.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_utils.h"
#include "services/desktop_window_service.h"
#include "providers/layout_mode_coordinator.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/drawer/drawer_helper.h"
#include "widgets/common/route_page_app_bar.h"
#include "widgets/common/split_view/split_area.h"
#include "widgets/common/split_view/split_view.h"
#include "widgets/common/split_view/split_view_controller.h"
#include "widgets/common/web_view/web_view_pointer_bypass.h"
#include "widgets/home/desktop_main_preview_area.h"
#include "widgets/home/home_narrow_app_bars.h"
#include "widgets/common/left_side_sheet.h"
#include "widgets/editor/desktop_panel_visibility_policy.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/note_list/note_list_view.h"
#include "widgets/note_list/recent_opened_notes_switcher.h"
#include "widgets/home/desktop_a_list_column.h"
#include "widgets/publish/desktop_list_tab_bar.h"
#include "widgets/publish/publish_preview_experience.h"
#include "widgets/publish/publish_site_form.h"
#include "widgets/publish/publish_desktop_preview_host.h"
#include "widgets/publish/publish_site_list_view.h"
#include "widgets/spaces/space_sidebar.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace {

const QString kNavigationArea = QStringLiteral("panel_navigation");
const QString kWorkspaceArea = QStringLiteral("panel_workspace");
const QString kPreviewArea = QStringLiteral("panel_preview");
const QString kNoteListArea = QStringLiteral("panel_note_list");
const QString kEditorWorkspaceArea = QStringLiteral("panel_editor_workspace");

double easeOutCubic(double t) {
    const double u = 1.0 - t;
    return 1.0 - u * u * u;
}

int px(double value) {
    return int(std::lround(value));
}

} // namespace

// ---- construction ---------------------------------------------------------------------------

HomeScreen::HomeScreen(ProviderContainer& container, QWidget* parent)
    : HomeScreen(container, HomeLaunchSteps::Services{}, parent) {}

HomeScreen::HomeScreen(ProviderContainer& container, HomeLaunchSteps::Services launchServices,
                       QWidget* parent)
    : QWidget(parent), m_container(container),
      m_launchSteps(container, this,
                    launchServices.ensureConsent
                        ? std::move(launchServices)
                        : HomeLaunchSteps::Services::real(container, this)) {
    setObjectName(QStringLiteral("HomeScreen"));
    m_desktopSearchIndicator = std::make_unique<NoteEditorSearchIndicatorNotifier>();

    buildNavPanelAnimation();
    m_mainController = new SplitViewController({}, this);
    m_mainController->setAreas({new SplitArea(kWorkspaceArea, {.min = 670, .flex = 1.0})});
    m_workspaceController = new SplitViewController({}, this);
    m_workspaceController->setAreas(
        {new SplitArea(kNoteListArea, {.min = 220, .max = 480.0, .size = 240.0}),
         new SplitArea(kEditorWorkspaceArea, {.min = 450, .flex = 1.0})});

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    listenToState();

    enableDesktopAutoCloseAfterWindowReady();
    build();
}

HomeScreen::~HomeScreen() {
    if (window() && window() != this)
        window()->removeEventFilter(this);
}

// The navigation panel slides in and out of the wide layout.
void HomeScreen::buildNavPanelAnimation() {
    m_navPanelAnim = new QVariantAnimation(this);
    m_navPanelAnim->setStartValue(0.0);
    m_navPanelAnim->setEndValue(1.0);
    m_navPanelAnim->setDuration(kNavAnimationMs);
    connect(m_navPanelAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (m_configuringNavAnim)
            return;
        m_navAnimValue = v.toDouble();
        onNavPanelAnimTick();
    });
    connect(m_navPanelAnim, &QVariantAnimation::finished, this,
            [this] { onNavPanelAnimFinished(); });
}

void HomeScreen::listenToState() {
    // Every change the screen shows.
    auto rebuild = [this](const auto&, const auto&) { build(); };
    m_container.listen(desktopLayoutProvider, this,
                       [this](const DesktopLayoutState& previous, const DesktopLayoutState& next) {
                           if (previous.listTab != next.listTab &&
                               next.listTab == DesktopListTab::publish) {
                               auto& sites = m_container.read(publishSiteListProvider);
                               QPointer<PublishSiteListNotifier> guard(&sites);
                               fireAndForget(
                                   [](QPointer<PublishSiteListNotifier> s) -> QCoro::Task<void> {
                                       co_await s->refresh();
                                       if (s)
                                           s->notifyPublishTabVisible();
                                   }(guard),
                                   QStringLiteral("refresh publish sites"));
                           }
                           build();
                       });
    m_container.listen(filterStateProvider, this,
                       [this](const FilterState& previous, const FilterState& next) {
                           if (!(previous == next)) {
                               afterFrame([this, next] {
                                   // The search goes on in the new view; the trash is not
                                   // searched.
                                   auto& list = m_container.read(noteListProvider);
                                   std::optional<QString> query;
                                   if (next.type() != FilterType::trash)
                                       query = list.state().searchQuery;
                                   fireAndForget(list.refresh(next, query),
                                                 QStringLiteral("refresh note list"));
                               });
                           }
                           build();
                       });
    // Of the other holders only what the screen shows: rows arriving one by one or counts
    // changing with each save leave it alone.
    m_container.select(
        noteListProvider, this,
        [](const NoteListState& list) {
            return std::tuple(list.items.size(), list.isLoading, list.isLoadCompleted,
                              bool(list.loadError));
        },
        rebuild);
    m_container.select(
        publishSiteListProvider, this,
        [](const PublishSiteListState& sites) { return sites.narrowPreviewSurfaceVisible(); },
        rebuild);
    m_container.select(
        spaceListNotifierProvider, this,
        [](const AsyncValue<SpaceListWithCountOut>& spaces) {
            // The names the title may show, without the counts.
            std::optional<QList<std::pair<QString, QString>>> names;
            if (const SpaceListWithCountOut* list = spaces.value()) {
                names.emplace();
                for (const SpaceItemWithCount& item : list->spaces)
                    names->append({item.space.id, item.space.name});
            }
            return names;
        },
        rebuild);
    m_container.listen(noteSelectionModeProvider, this, rebuild);
    m_container.select(
        selectedNoteIdsProvider, this, [](const QStringList& ids) { return ids.size(); }, rebuild);
    m_container.select(
        routerProvider, this, [](const RouterLocation& where) { return where.location; }, rebuild);
    m_container.listen(dismissNavigationAdaptiveSheetProvider, this,
                       [this](const int&, const int&) {
                           if (m_navigationSheetOpen)
                               requestDismissNavigationSheet();
                       });
    m_container.listen(desktopNavigationToggleRequestProvider, this,
                       [this](const int&, const int&) {
                           if (windowWidth() >= kWideMinWidth)
                               handleNavigationToggle();
                       });
}

double HomeScreen::windowWidth() const {
    return window()->width();
}

void HomeScreen::afterFrame(std::function<void()> action) {
    QPointer<HomeScreen> self(this);
    QTimer::singleShot(0, this, [self, action = std::move(action)] {
        if (self)
            action();
    });
}

QWidget* HomeScreen::narrowBody() const {
    return m_narrowBody ? m_narrowBody->currentWidget() : nullptr;
}

LeftSideSheet* HomeScreen::navigationSheet() const {
    return m_navigationSheet;
}

LeftSideSheet* HomeScreen::drawer() const {
    return m_drawer;
}

double HomeScreen::navigationAnimationValue() const {
    return m_navAnimValue;
}

bool HomeScreen::isNavigationAnimating() const {
    return m_navPanelAnim->state() == QAbstractAnimation::Running;
}

// ---- events ---------------------------------------------------------------------------------

void HomeScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    build();
}

void HomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != this)
        window()->installEventFilter(this);
    build();
    if (!m_launchScheduled) {
        m_launchScheduled = true;
        // After the first frame.
        afterFrame([this] { fireAndForget(m_launchSteps.run(), QStringLiteral("launch steps")); });
    }
}

void HomeScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        if (m_appBars)
            m_appBars->invalidate();
        build();
    }
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize) {
        onWindowWidthChanged(window()->width());
        build();
    }
    const QEvent::Type type = event->type();
    // Only a mouse event is one: the cast comes after the type is known.
    if (m_narrowRoot && watched == m_narrowRoot &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
         type == QEvent::MouseButtonRelease)) {
        // The drawer opens by a drag from the left third of the window.
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            if (m_drawerEdgeDragEnabled && mouse->position().x() <= width() / 3.0)
                m_edgeDragStart = mouse->position();
            break;
        case QEvent::MouseMove:
            if (m_edgeDragStart) {
                const QPointF delta = mouse->position() - *m_edgeDragStart;
                if (std::abs(delta.y()) > std::abs(delta.x()) && std::abs(delta.y()) > 10) {
                    m_edgeDragStart.reset();
                } else if (delta.x() > 24) {
                    m_edgeDragStart.reset();
                    openDrawer();
                }
            }
            break;
        case QEvent::MouseButtonRelease:
            m_edgeDragStart.reset();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HomeScreen::onWindowWidthChanged(double width) {
    if (m_navigationSheetOpen && m_lastKnownWidth && std::abs(width - *m_lastKnownWidth) >= 1)
        afterFrame([this] { requestDismissNavigationSheet(); });
    m_lastKnownWidth = width;
}

// ---- build ----------------------------------------------------------------------------------

void HomeScreen::build() {
    if (m_building)
        return;
    m_building = true;
    const DesktopLayoutState layout = m_container.read(desktopLayoutProvider).state();
    const bool publishTab = layout.listTab == DesktopListTab::publish;

    const NoteListState& list = m_container.read(noteListProvider).state();
    if (list.items.isEmpty() && !list.isLoading && !list.isLoadCompleted && !list.loadError &&
        !m_firstLoadScheduled) {
        m_firstLoadScheduled = true;
        afterFrame([this] {
            m_firstLoadScheduled = false;
            const NoteListState& now = m_container.read(noteListProvider).state();
            if (now.items.isEmpty() && !now.isLoading && !now.isLoadCompleted && !now.loadError)
                fireAndForget(m_container.read(noteListProvider)
                                  .refresh(m_container.read(filterStateProvider).state()),
                              QStringLiteral("first note list load"));
        });
    }

    const double width = windowWidth();
    if (!m_navigationSheetOpen)
        m_lastKnownWidth = width;
    if (width >= kWideMinWidth)
        buildWide(layout, width, publishTab);
    else
        buildNarrow(publishTab);
    m_building = false;
}

void HomeScreen::ensureWideWidgets() {
    if (m_wideRoot)
        return;
    m_wideRoot = new QWidget(this);
    m_wideRoot->setObjectName(QStringLiteral("homeDesktopShell"));
    auto* layout = new QVBoxLayout(m_wideRoot);
    layout->setContentsMargins(0, 0, 0, 0);

    // The sidebar and the preview join the split view only while their areas exist; until then
    // the shell owns them.
    m_sidebarArea = new QWidget(m_wideRoot);
    m_sidebarArea->hide();
    m_sidebarArea->setObjectName(QStringLiteral("homeNavigationArea"));
    auto* sidebarLayout = new QVBoxLayout(m_sidebarArea);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new SpaceSidebar(m_container, [this] {
        m_container.read(desktopLayoutProvider).ensureNotesTabBeforeNavigation();
    });
    // Its content keeps its width while the panel animates open, so it is clipped, not squeezed.
    sidebar->setMinimumWidth(0);
    sidebarLayout->addWidget(sidebar);

    const DesktopLayoutState state = m_container.read(desktopLayoutProvider).state();
    m_listColumn = new DesktopAListColumn(m_container, state.isNavigationOpen);
    m_editor =
        new NoteEditorScreen(m_container, m_desktopSearchIndicator.get(), std::nullopt, false);
    m_editorHost = new PublishDesktopPreviewHost(m_container, false, true, m_editor);
    m_previewArea = new DesktopMainPreviewArea(m_container, m_wideRoot);
    m_previewArea->hide();

    m_workspaceSplit = new SplitView(m_workspaceController, [this](const QString& id) -> QWidget* {
        if (id == kNoteListArea)
            return m_listColumn;
        if (id == kEditorWorkspaceArea)
            return m_editorHost;
        return nullptr;
    });
    m_mainSplit = new SplitView(
        m_mainController,
        [this](const QString& id) -> QWidget* {
            if (id == kNavigationArea)
                return m_sidebarArea;
            if (id == kWorkspaceArea)
                return m_workspaceSplit;
            if (id == kPreviewArea)
                return m_previewArea;
            return nullptr;
        },
        m_wideRoot);
    const SplitViewTheme splitTheme = buildDesktopSplitViewTheme();
    m_mainSplit->setTheme(splitTheme);
    m_workspaceSplit->setTheme(splitTheme);
    layout->addWidget(m_mainSplit);

    // Web views let pointer events pass while a divider is dragged.
    auto dragStarted = [](int) { fireAndForget(WebViewPointerBypass::enable(), {}); };
    auto dragEnded = [](int) { fireAndForget(WebViewPointerBypass::disable(), {}); };
    connect(m_mainSplit, &SplitView::dividerDragStarted, this, dragStarted);
    connect(m_workspaceSplit, &SplitView::dividerDragStarted, this, dragStarted);
    connect(m_mainSplit, &SplitView::dividerDragEnded, this, [this, dragEnded](int index) {
        dragEnded(index);
        onMainDividerDragEnded();
    });
    connect(m_workspaceSplit, &SplitView::dividerDragEnded, this, [this, dragEnded](int index) {
        dragEnded(index);
        onWorkspaceDividerDragEnded();
    });
    m_stack->addWidget(m_wideRoot);
}

void HomeScreen::buildWide(const DesktopLayoutState& layout, double width, bool publishTab) {
    ensureWideWidgets();
    if (m_stack->currentWidget() != m_wideRoot)
        m_stack->setCurrentWidget(m_wideRoot);
    m_wideShown = true;
    // The drawer belongs to the narrow layout.
    if (m_drawer && !m_drawer->isClosed())
        m_drawer->close();

    const QString path = m_container.read(routerProvider).path();
    const bool embedEditor = LayoutModeCoordinator::shouldEmbedEditorInWideShell(path);
    if (!publishTab)
        enforceDesktopAutoCloseOnResize(layout, width);
    const DesktopLayoutResolution resolution = DesktopPanelVisibilityPolicy::resolve(layout, width);
    syncDesktopMainAreas(publishTab, layout, resolution);

    m_listColumn->setNavigationOpen(layout.isNavigationOpen);
    m_editorHost->setShowPublishPreview(publishTab);
    m_editorHost->setEmbedEditor(embedEditor);
    std::optional<QString> notice;
    if (layout.isNavigationOpen && !resolution.navigationInline)
        notice = tr("Navigation panel is temporarily hidden because the window is too narrow.");
    if (m_editor->layoutNotice() != notice)
        m_editor->setLayoutNotice(notice);
}

// ---- desktop areas --------------------------------------------------------------------------

QList<SplitArea*> HomeScreen::buildMainAreas(const QStringList& ids,
                                             const DesktopLayoutResolution& resolution) {
    QList<SplitArea*> areas;
    for (const QString& id : ids) {
        if (id == kNavigationArea)
            areas.append(new SplitArea(id, {.min = 0, .max = 360.0, .size = 0.0}));
        else if (id == kWorkspaceArea)
            areas.append(new SplitArea(id, {.min = 670, .flex = 1.0}));
        else if (id == kPreviewArea)
            areas.append(
                new SplitArea(id, {.min = 280, .max = 600.0, .size = resolution.previewWidth}));
    }
    return areas;
}

SplitArea* HomeScreen::navigationArea() const {
    if (SplitArea* area = m_mainController->areaById(kNavigationArea))
        return area;
    return m_workspaceController->areaById(kNavigationArea);
}

void HomeScreen::syncDesktopMainAreas(bool publishTab, const DesktopLayoutState& layout,
                                      const DesktopLayoutResolution& resolution) {
    const bool navigationInline = publishTab ? false : resolution.navigationInline;
    const bool hiddenForWidth = layout.isNavigationOpen && !navigationInline;
    const bool animating = isNavigationAnimating();
    const bool navigationWanted =
        !hiddenForWidth && (navigationInline || animating || m_navAnimValue > 0.0001);
    const bool previewWanted = !publishTab && resolution.previewInline;

    QStringList wanted;
    if (navigationWanted)
        wanted << kNavigationArea;
    wanted << kWorkspaceArea;
    if (previewWanted)
        wanted << kPreviewArea;
    if (wanted != m_mainController->ids())
        m_mainController->setAreas(buildMainAreas(wanted, resolution));

    if (SplitArea* workspace = m_mainController->areaById(kWorkspaceArea)) {
        workspace->setMin(670);
        if (!workspace->flex())
            workspace->setFlex(1.0);
    }
    if (SplitArea* list = m_workspaceController->areaById(kNoteListArea)) {
        list->setMin(220);
        list->setMax(480.0);
        if (list->size() != layout.noteListWidth)
            list->setSize(layout.noteListWidth);
    }
    if (SplitArea* navigation = navigationArea()) {
        if (!animating && m_navAnimValue >= 0.9999) {
            navigation->setMin(180);
            navigation->setMax(360.0);
            if (navigation->size() != layout.navigationWidth)
                navigation->setSize(layout.navigationWidth);
        } else {
            onNavPanelAnimTick();
        }
    }
    if (SplitArea* editor = m_workspaceController->areaById(kEditorWorkspaceArea)) {
        editor->setMin(450);
        if (!editor->flex())
            editor->setFlex(1.0);
    }
    if (SplitArea* preview = m_mainController->areaById(kPreviewArea)) {
        preview->setMin(280);
        preview->setMax(600.0);
    }
    driveNavPanelAnimation(hiddenForWidth, layout, navigationInline);
}

void HomeScreen::driveNavPanelAnimation(bool hiddenForWidth, const DesktopLayoutState& layout,
                                        bool navigationInline) {
    const bool running = isNavigationAnimating();
    const bool dismissed = !running && m_navAnimValue <= 0.0;
    if (hiddenForWidth) {
        m_navPanelAnim->stop();
        m_navAnimValue = 0;
        return;
    }
    if (navigationInline && navigationArea() && m_navAnimValue == 0.0 && dismissed) {
        if (m_navForwardPending)
            return;
        m_navForwardPending = true;
        afterFrame([this] {
            m_navForwardPending = false;
            const bool stillDismissed = !isNavigationAnimating() && m_navAnimValue <= 0.0;
            if (navigationArea() && stillDismissed && m_navAnimValue < 0.0001) {
                runNavPanelAnimation(0.0, 1.0);
            }
        });
        return;
    }
    if (!navigationInline && !layout.isNavigationOpen && navigationArea() && m_navAnimValue > 0) {
        if (running && m_navPanelAnim->endValue().toDouble() == 0.0)
            return;
        runNavPanelAnimation(m_navAnimValue, 0.0);
    }
}

void HomeScreen::runNavPanelAnimation(double from, double to) {
    // Reconfiguring a stopped animation reports interim values; they are not frames.
    m_configuringNavAnim = true;
    m_navPanelAnim->stop();
    // From wherever the panel is, at the pace of a full run.
    m_navPanelAnim->setDuration(std::max(1, px(kNavAnimationMs * std::abs(to - from))));
    m_navPanelAnim->setStartValue(from);
    m_navPanelAnim->setEndValue(to);
    m_configuringNavAnim = false;
    m_navAnimValue = from;
    m_navPanelAnim->start();
}

void HomeScreen::onNavPanelAnimTick() {
    SplitArea* area = navigationArea();
    if (!area)
        return;
    const DesktopLayoutState layout = m_container.read(desktopLayoutProvider).state();
    const double t = easeOutCubic(std::clamp(m_navAnimValue, 0.0, 1.0));
    const double w = std::clamp(layout.navigationWidth, 180.0, 360.0);
    area->setMin(0);
    area->setMax(360.0);
    area->setSize(std::clamp(t * w, 0.0, 360.0));
}

void HomeScreen::onNavPanelAnimFinished() {
    const bool completed = m_navPanelAnim->endValue().toDouble() >= 1.0;
    m_navAnimValue = completed ? 1.0 : 0.0;
    if (completed) {
        if (SplitArea* area = navigationArea()) {
            const DesktopLayoutState layout = m_container.read(desktopLayoutProvider).state();
            area->setMin(180);
            area->setMax(360.0);
            area->setSize(std::clamp(layout.navigationWidth, 180.0, 360.0));
        }
        return;
    }
    // Dismissed: the rebuild removes the area.
    build();
}

void HomeScreen::onMainDividerDragEnded() {
    auto& notifier = m_container.read(desktopLayoutProvider);
    if (SplitArea* navigation = m_mainController->areaById(kNavigationArea))
        if (navigation->size())
            fireAndForget(notifier.setNavigationWidth(*navigation->size()),
                          QStringLiteral("store navigation width"));
    if (SplitArea* preview = m_mainController->areaById(kPreviewArea))
        if (preview->size())
            fireAndForget(notifier.setPreviewWidth(*preview->size()),
                          QStringLiteral("store preview width"));
}

void HomeScreen::onWorkspaceDividerDragEnded() {
    if (SplitArea* list = m_workspaceController->areaById(kNoteListArea))
        if (list->size())
            fireAndForget(m_container.read(desktopLayoutProvider).setNoteListWidth(*list->size()),
                          QStringLiteral("store note list width"));
}

// ---- automatic close ------------------------------------------------------------------------

void HomeScreen::enableDesktopAutoCloseAfterWindowReady() {
    // A callback tied to this screen rather than a detached wait: when the window never shows,
    // the screen's going leaves nothing suspended.
    m_container.read(desktopWindowServiceProvider).onReady(this, [this] {
        afterFrame([this] {
            m_autoCloseEnabled = true;
            build();
        });
    });
}

void HomeScreen::enforceDesktopAutoCloseOnResize(const DesktopLayoutState& layout, double width) {
    if (!m_autoCloseEnabled || m_autoClosePending)
        return;
    const DesktopAutoCloseDecision decision =
        DesktopPanelVisibilityPolicy::resolveAutoCloseIntents(layout, width);
    if (!decision.closePreview && !decision.closeProperties && !decision.closeNavigation)
        return;
    m_autoClosePending = true;
    afterFrame([this, decision] {
        runAutoClose(decision.closePreview, decision.closeProperties, decision.closeNavigation);
    });
}

void HomeScreen::runAutoClose(bool closePreview, bool closeProperties, bool closeNavigation) {
    auto& layout = m_container.read(desktopLayoutProvider);
    // Each close shows at once; only storing it waits for the disk. Waiting for the store here
    // would let a resize made meanwhile go unjudged.
    if (closePreview)
        fireAndForget(layout.setPreviewOpen(false), QStringLiteral("auto close preview"));
    if (closeProperties)
        fireAndForget(layout.setPropertiesOpen(false), QStringLiteral("auto close properties"));
    if (closeNavigation)
        fireAndForget(layout.setNavigationOpen(false), QStringLiteral("auto close navigation"));
    m_autoClosePending = false;
    // The width may have changed since the decision: judge it again against the closed panels.
    build();
}

// ---- navigation toggle and sheet ------------------------------------------------------------

void HomeScreen::handleNavigationToggle() {
    auto& layoutNotifier = m_container.read(desktopLayoutProvider);
    layoutNotifier.ensureNotesTabBeforeNavigation();
    if (m_navigationSheetOpen) {
        requestDismissNavigationSheet();
        return;
    }
    const DesktopLayoutState layout = layoutNotifier.state();
    if (layout.isNavigationOpen) {
        fireAndForget(layoutNotifier.setNavigationOpen(false), QStringLiteral("close navigation"));
        return;
    }
    const double width = windowWidth();
    appLog().debug(DesktopPanelVisibilityPolicy::buildInlineDecisionDebugReport(
        layout, QStringLiteral("navigation"), width));
    if (DesktopPanelVisibilityPolicy::wouldOpenNavigationInline(layout, width)) {
        fireAndForget(layoutNotifier.setNavigationOpen(true), QStringLiteral("open navigation"));
        return;
    }
    fireAndForget(showNavigationSheet(), QStringLiteral("navigation sheet"));
}

QCoro::Task<void> HomeScreen::showNavigationSheet() {
    QPointer<HomeScreen> self(this);
    auto& coordinator = m_container.read(appModalLayerCoordinatorProvider);
    QPointer<AppModalLayerCoordinator> guard(&coordinator);
    // Built before the co_await: g++ 12 destroys a lambda temporary inside a co_await twice.
    AppModalLayerCoordinator::OpenFunction opener = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        self->m_navigationSheetOpen = true;
        self->m_sheetClose = nullptr;
        self->m_sheetCloseRequested = false;
        self->m_lastKnownWidth = self->windowWidth();

        // The sheet's page: its title and the sidebar filling the rest.
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("navigationSheetPage"));
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* title = new QLabel(tr("Space"), page);
        title->setObjectName(QStringLiteral("navigationSheetTitle"));
        title->setContentsMargins(16, 12, 16, 8);
        applyTextRole(title, TextRole::TitleMedium);
        column->addWidget(title);
        QPointer<HomeScreen> owner = self;
        column->addWidget(
            new SpaceSidebar(
                self->m_container,
                [owner] {
                    if (!owner)
                        return;
                    owner->m_container.read(desktopLayoutProvider).ensureNotesTabBeforeNavigation();
                    owner->requestDismissNavigationSheet();
                }),
            1);

        auto* sheet = new LeftSideSheet(self, page, LeftSideSheet::navigationSheetOptions());
        self->m_navigationSheet = sheet;
        QPointer<LeftSideSheet> sheetGuard(sheet);
        self->m_sheetClose = [sheetGuard] {
            if (sheetGuard && !sheetGuard->isClosed())
                sheetGuard->close();
        };
        self->build();
        std::exception_ptr failure;
        try {
            co_await sheet->exec();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            appLog().error(QStringLiteral("showing the navigation drawer failed"));
    };
    co_await coordinator.requestOpen(AppModalSurfaceId::navigationSheet, std::move(opener));
    if (guard)
        guard->notifyClosed(AppModalSurfaceId::navigationSheet);
    if (self) {
        self->m_navigationSheetOpen = false;
        self->m_sheetClose = nullptr;
        self->m_sheetCloseRequested = false;
        self->build();
    }
}

void HomeScreen::requestDismissNavigationSheet() {
    if (m_sheetCloseRequested || !m_sheetClose)
        return;
    m_sheetCloseRequested = true;
    try {
        m_sheetClose();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("closing the navigation drawer failed: "), error);
        m_sheetCloseRequested = false;
    }
}

void HomeScreen::openRecentNotesSwitcher() {
    OpenRecentOpenedNotes::openFrom(this, m_container,
                                    NoteEditorScreen::recentNotePickActions(this));
}

// ---- narrow layout --------------------------------------------------------------------------

void HomeScreen::ensureNarrowWidgets() {
    if (m_narrowRoot)
        return;
    m_narrowRoot = new QWidget(this);
    m_narrowRoot->setObjectName(QStringLiteral("homeNarrowScaffold"));
    m_narrowRoot->installEventFilter(this);
    m_narrowLayout = new QVBoxLayout(m_narrowRoot);
    m_narrowLayout->setContentsMargins(0, 0, 0, 0);
    m_narrowLayout->setSpacing(0);
    m_narrowBody = new QStackedWidget(m_narrowRoot);
    m_narrowNoteList = new NoteListView(m_container, false, false);
    m_narrowSiteList = new PublishSiteListView(m_container);
    m_narrowPreviewHost = new PublishNarrowPreviewHost(m_container);
    m_narrowBody->addWidget(m_narrowNoteList);
    m_narrowBody->addWidget(m_narrowSiteList);
    m_narrowBody->addWidget(m_narrowPreviewHost);
    m_narrowLayout->addWidget(m_narrowBody, 1);
    m_narrowLayout->addWidget(new DesktopListTabBar(m_container, m_narrowRoot));
    QPointer<HomeScreen> self(this);
    m_appBars = std::make_unique<HomeNarrowAppBars>(m_container, this, m_narrowLayout, [self] {
        if (self)
            self->openDrawer();
    });
    m_stack->addWidget(m_narrowRoot);
}

void HomeScreen::buildNarrow(bool publishTab) {
    ensureNarrowWidgets();
    // The keys the wide layout had (its editor, its list) go where the narrow list shows a
    // caret; left to the focus chain they reached the list rows, which drop typed letters.
    const QWidget* focus = QApplication::focusWidget();
    const bool keysWereWide = m_wideRoot && m_stack->currentWidget() == m_wideRoot && focus &&
                              m_wideRoot->isAncestorOf(focus);
    if (m_stack->currentWidget() != m_narrowRoot)
        m_stack->setCurrentWidget(m_narrowRoot);
    m_wideShown = false;

    const bool previewSurface =
        m_container.read(publishSiteListProvider).state().narrowPreviewSurfaceVisible();
    if (publishTab)
        m_narrowBody->setCurrentWidget(previewSurface ? m_narrowPreviewHost : m_narrowSiteList);
    else
        m_narrowBody->setCurrentWidget(m_narrowNoteList);
    m_drawerEdgeDragEnabled = !publishTab;
    m_appBars->show(publishTab, previewSurface);
    if (keysWereWide && !publishTab && m_narrowNoteList->searchField()->isEnabled())
        m_narrowNoteList->searchField()->setFocus(Qt::OtherFocusReason);
}

QWidget* HomeScreen::narrowAppBar() const {
    return m_appBars ? m_appBars->shown() : nullptr;
}

QString HomeScreen::appBarTitle(const FilterState& filter,
                                const AsyncValue<SpaceListWithCountOut>& spaces) {
    return HomeNarrowAppBars::title(filter, spaces);
}

void HomeScreen::openDrawer() {
    if (m_drawer && !m_drawer->isClosed())
        return;
    QPointer<HomeScreen> self(this);
    auto* sidebar = new SpaceSidebar(m_container, [self] {
        if (!self)
            return;
        self->m_container.read(desktopLayoutProvider).ensureNotesTabBeforeNavigation();
        if (self->m_drawer)
            self->m_drawer->close();
    });
    m_drawer = new LeftSideSheet(this, sidebar, LeftSideSheet::drawerOptions());
    DrawerHelper::registerStartDrawer(m_drawer, [drawer = QPointer<LeftSideSheet>(m_drawer)] {
        if (drawer)
            drawer->close();
    });
    m_drawer->open();
}
