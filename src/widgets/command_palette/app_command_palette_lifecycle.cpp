#include "widgets/command_palette/app_command_palette_lifecycle.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/command_shortcut_providers.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/router_provider.h"
#include "providers/create_app_note.h"
#include "providers/open_app_settings.h"
#include "providers/widget_shell_context.h"
#include "services/command_shortcuts/command_shortcut_dispatch.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/command_palette/command_icons.h"
#include "widgets/common/command_palette/command_palette_overlay.h"
#include "widgets/common/feature_links.h"
#include "widgets/command_palette/command_shortcut_recording.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum class AppFlag { always, notTrash, wide, notTrashNorSelecting };

struct AppRow {
    const char* id;
    const char* group;
    const char* title; // translated in the context "AppCommandPalette"
    std::initializer_list<const char*> keywords;
    AppFlag enabledWhen;
    bool takesLabel;
};

// clang-format off
const AppRow kAppRows[] = {
    {"open_settings", "core", QT_TRANSLATE_NOOP("AppCommandPalette", "Open Settings"), {"settings", "preferences", "设置", "偏好"}, AppFlag::always, true},
    {"create_space", "core", QT_TRANSLATE_NOOP("AppCommandPalette", "New space"), {"space", "folder", "create", "new", "空间", "新建"}, AppFlag::always, false},
    {"create_note", "Note", QT_TRANSLATE_NOOP("AppCommandPalette", "New note"), {"note", "new", "create", "笔记", "新建"}, AppFlag::notTrash, false},
    {"switch_space", "Note", QT_TRANSLATE_NOOP("AppCommandPalette", "Switch space"), {"space", "folder", "switch", "filter", "空间", "切换", "筛选"}, AppFlag::always, false},
    {"toggle_navigation", "View", QT_TRANSLATE_NOOP("AppCommandPalette", "Navigation"), {"navigation", "sidebar", "folder", "tag", "导航", "侧栏", "空间", "标签", "切换"}, AppFlag::wide, true},
    {"toggle_properties", "View", QT_TRANSLATE_NOOP("AppCommandPalette", "Properties"), {"meta", "info", "properties", "outline", "属性", "大纲", "切换"}, AppFlag::wide, true},
    {"toggle_preview", "View", QT_TRANSLATE_NOOP("AppCommandPalette", "Preview"), {"preview", "markdown", "预览", "切换"}, AppFlag::wide, true},
    {"focus_note_list_search", "Note", QT_TRANSLATE_NOOP("AppCommandPalette", "Search note list"), {"search", "find", "note", "list", "搜索", "笔记", "列表"}, AppFlag::notTrashNorSelecting, true},
    {"quit", "core", QT_TRANSLATE_NOOP("AppCommandPalette", "Quit"), {"quit", "exit", "close", "退出", "关闭"}, AppFlag::always, true},
};
// clang-format on

bool enabledFor(AppFlag flag, const AppCommandEntryContext& c) {
    switch (flag) {
    case AppFlag::always:
        return true;
    case AppFlag::notTrash:
        return !c.trashShown;
    case AppFlag::wide:
        return c.windowWidth >= DesktopPanelToggleRequests::kWideLayoutMinWidth;
    case AppFlag::notTrashNorSelecting:
        return !c.trashShown && !c.noteListSelecting;
    }
    return true;
}

} // namespace

QList<CommandPaletteEntry>
buildAppCommandPaletteEntries(const AppCommandEntryContext& context,
                              const QHash<QString, QString>& shortcutLabels) {
    QList<CommandPaletteEntry> entries;
    for (const AppRow& row : kAppRows) {
        const QString id = QStringLiteral("app.cmd.") + QLatin1String(row.id);
        CommandPaletteEntry entry = builtinCommandEntry(
            id, row.group, QCoreApplication::translate("AppCommandPalette", row.title),
            row.keywords, AppCommandIcons::requireSvg(id), enabledFor(row.enabledWhen, context),
            row.takesLabel, shortcutLabels);
        entries.append(std::move(entry));
    }
    return entries;
}

namespace {

// The command's title as the palette shows it; its id when no source lists it.
QString commandTitle(ProviderContainer& container, const QString& commandId) {
    const CommandPaletteRegistrySnapshot& registry =
        container.read(commandPaletteRegistryProvider).state();
    for (const QList<CommandPaletteEntry>& entries : registry.entriesBySource)
        for (const CommandPaletteEntry& entry : entries)
            if (entry.commandId == commandId)
                return entry.title;
    return commandId;
}

} // namespace

AppCommandPaletteLifecycle::AppCommandPaletteLifecycle(ProviderContainer& container,
                                                       QWidget* child, QWidget* parent)
    : QWidget(parent), m_container(container), m_child(child) {
    setObjectName(QStringLiteral("AppCommandPaletteLifecycle"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);

    // Both handlers exist before the first frame.
    auto& bus = container.read(commandPaletteBusProvider);
    QPointer<AppCommandPaletteLifecycle> self(this);
    m_appHandler = bus.registerHandler(CommandPaletteBus::kAppSource,
                                       [self](const CommandExecuteRequest& request) {
                                           return self && self->runAppCommand(request);
                                       });
    ProviderContainer* owner = &container;
    m_forwarder = bus.registerHandler(CommandPaletteBus::kEditorSource,
                                      [owner](const CommandExecuteRequest& request) {
                                          return owner->read(activeEditorCommandSurfaceProvider)
                                              .dispatch(request);
                                      });

    auto refresh = [this](const auto&, const auto&) { scheduleRefreshEntries(); };
    container.listen(commandShortcutLabelsProvider, this, refresh);
    // Fresher than refreshing on size and language alone: the enable flags follow the view.
    container.listen(filterStateProvider, this, refresh);
    container.listen(noteSelectionModeProvider, this, refresh);

    // Bound chords run their command here: the palette toggle opens the palette (the active
    // editor's, else the application's), every other command goes on the bus.
    container.read(commandShortcutDispatchProvider).setHandler([self](const QString& commandId) {
        if (!self)
            return false;
        if (commandId == AppCommandPaletteBus::kToggleCommandPalette)
            self->togglePalette();
        else if (commandId == command_ids::kOpenRecentNotes)
            self->openRecentNotes();
        else
            AppCommandPaletteBus::dispatch(self->m_container, commandId);
        return true;
    });
    // The palette shows the chords of the effective shortcut table and records new ones.
    container.listen(commandShortcutBindingsProvider, this,
                     [this](const auto&, const auto&) { publishShortcutLabels(); });
    publishShortcutLabels();
    container.read(commandShortcutRecorderProvider).open =
        [owner](QWidget* over, const QString& commandId, std::function<void()> onClose) {
            CommandShortcutRecordingOverlay::open(*owner, commandId, commandTitle(*owner, commandId),
                                                  over, std::move(onClose));
        };
    // The application's rows come first in the palette; they are refreshed once the window
    // has its size.
    refreshEntries();
    scheduleRefreshEntries();
}

AppCommandPaletteLifecycle::~AppCommandPaletteLifecycle() {
    if (m_container.isTearingDown())
        return;
    auto& bus = m_container.read(commandPaletteBusProvider);
    bus.unregisterHandler(CommandPaletteBus::kAppSource);
    bus.unregisterHandler(CommandPaletteBus::kEditorSource, m_forwarder);
    // The rows leave the palette in a later task, never inside the teardown itself.
    QPointer<ProviderContainer> container(&m_container);
    QTimer::singleShot(0, container, [container] {
        if (container && !container->isTearingDown())
            container->read(commandPaletteRegistryProvider)
                .unregisterSource(CommandPaletteRegistryNotifier::kAppSource);
    });
}

void AppCommandPaletteLifecycle::publishShortcutLabels() {
    m_container.read(commandShortcutLabelsProvider)
        .setLabels(m_container.read(commandShortcutBindingsProvider)
                       .bindingsOrEmpty()
                       .displayLabelByCommandId);
}

void AppCommandPaletteLifecycle::togglePalette() {
    // The editor that holds the slot toggles its screen's palette; without one, the screen
    // that hosts the palette does.
    const CommandExecuteRequest request{AppCommandPaletteBus::kToggleCommandPalette, {}};
    if (m_container.read(activeEditorCommandSurfaceProvider).dispatch(request))
        return;
    if (const CommandPaletteToggle toggle = m_container.read(commandPaletteHostProvider).state())
        (*toggle)();
}

void AppCommandPaletteLifecycle::openRecentNotes() {
    // The editor on screen opens it for its note. With none holding the editor slot (a
    // narrow window showing the list after a note page closed) the window opens it all the
    // same: the chord works wherever the window has the focus.
    const CommandExecuteRequest request{command_ids::kOpenRecentNotes, {}};
    if (m_container.read(activeEditorCommandSurfaceProvider).dispatch(request))
        return;
    m_container.read(featureLinksProvider).showRecentNotes(commandContext(), m_container);
}

void AppCommandPaletteLifecycle::scheduleRefreshEntries() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refreshEntries();
    });
}

void AppCommandPaletteLifecycle::refreshEntries() {
    AppCommandEntryContext context;
    context.windowWidth = window()->width();
    context.trashShown = m_container.read(filterStateProvider).state().isTrash();
    context.noteListSelecting = m_container.read(noteSelectionModeProvider).state();
    m_container.read(commandPaletteRegistryProvider)
        .registerSource(CommandPaletteRegistryNotifier::kAppSource,
                        buildAppCommandPaletteEntries(
                            context, m_container.read(commandShortcutLabelsProvider).state()));
}

QWidget* AppCommandPaletteLifecycle::commandContext() {
    // Commands open their surfaces in the pages' navigator, which lies below this root: the
    // focused widget when it is in this window, else the page on top.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        return focus;
    if (auto* navigator = findChild<Navigator*>())
        if (QWidget* top = navigator->topWidget())
            return top;
    return this;
}

bool AppCommandPaletteLifecycle::runAppCommand(const CommandExecuteRequest& request) {
    const QString& id = request.commandId;
    if (!id.startsWith(QLatin1String("app.cmd.")))
        return false;
    QWidget* context = commandContext();
    ProviderContainer& container = m_container;
    try {
    if (id == AppCommandPaletteBus::kOpenSettings) {
        WidgetShellContext shell(context, container);
        OpenAppSettings::show(shell);
    } else if (id == AppCommandPaletteBus::kCreateSpace) {
        container.read(featureLinksProvider).showCreateSpace(context, container);
    } else if (id == AppCommandPaletteBus::kCreateNote) {
        auto shell = std::make_shared<WidgetShellContext>(context, container);
        fireAndForget(CreateAppNote::start(shell, container),
                      QStringLiteral("[CommandPalette] create note"));
    } else if (id == AppCommandPaletteBus::kSwitchSpace) {
        container.read(featureLinksProvider).showSpaceSelector(context, container);
    } else if (id == AppCommandPaletteBus::kToggleNavigation) {
        DesktopPanelToggleRequests::requestNavigationFromContext(container, context);
    } else if (id == AppCommandPaletteBus::kToggleProperties) {
        DesktopPanelToggleRequests::requestPropertiesFromContext(container, context);
    } else if (id == AppCommandPaletteBus::kTogglePreview) {
        DesktopPanelToggleRequests::requestPreviewFromContext(container, context);
    } else if (id == AppCommandPaletteBus::kFocusNoteListSearch) {
        container.read(featureLinksProvider).focusNoteListSearchField(context, container);
    } else if (id == AppCommandPaletteBus::kQuit) {
        // The application's own request to quit, which the window answers after saving.
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
    } else {
        return false;
    }
    } catch (const std::exception& error) {
        // The command is answered; its failure is its own and never reaches the sender.
        appLog().error(QStringLiteral("[CommandPalette] ") + id + QStringLiteral(": "), error);
    }
    return true;
}

void AppCommandPaletteLifecycle::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        scheduleRefreshEntries();
}

void AppCommandPaletteLifecycle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleRefreshEntries();
}
