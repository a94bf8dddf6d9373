/*
 * Tests the application's palette entries first as plain data, then as registered by the live root
 * widget. The first test hands buildAppCommandPaletteEntries made-up contexts and compares the ids
 * left enabled. The second builds an AppCommandPaletteLifecycle, changes the selection mode,
 * dispatches through the bus and destroys the widget. Bus handlers are expected to come and go at
 * once, while changes in the registry have to be waited for.
 */
#include "widgets/command_palette/app_command_palette_lifecycle.h"

#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::waitUntil;

// Keeps the order of the entries and cuts the 8 characters of "app.cmd.", so "app.cmd.quit"
// becomes "quit".
QStringList enabledIds(const QList<CommandPaletteEntry>& entries) {
    QStringList ids;
    for (const auto& e : entries)
        if (e.enabled)
            ids << e.commandId.mid(8);
    return ids;
}

TEST(AppCommandEntries, EnableFlagsFollowWidthTrashAndSelection) {
    const QStringList all{"open_settings", "create_space", "create_note", "switch_space",
                          "toggle_navigation", "toggle_properties", "toggle_preview",
                          "focus_note_list_search", "quit"};
    // Rows list what is switched off, which keeps them short. 600 is a width that still enables
    // the three toggles and 599 one that no longer does.
    struct Case {
        const char* name;
        AppCommandEntryContext context;
        QStringList disabled;
    } cases[] = {
        {"wide", {600, false, false}, {}},
        {"narrow", {599, false, false}, {"toggle_navigation", "toggle_properties", "toggle_preview"}},
        {"trash", {900, true, false}, {"create_note", "focus_note_list_search"}},
        {"selecting", {900, false, true}, {"focus_note_list_search"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = buildAppCommandPaletteEntries(c.context, {});
        // Removing from the full list keeps its order, so the comparison below also pins the order
        // in which entries are built.
        QStringList expected = all;
        for (const QString& id : c.disabled)
            expected.removeAll(id);
        EXPECT_EQ(enabledIds(entries), expected);
    }
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    const auto labelled = buildAppCommandPaletteEntries(
        {900, false, false},
        {{"app.cmd.open_settings", "Ctrl+,"}, {"app.cmd.create_space", "Ctrl+Alt+N"}});
    EXPECT_EQ(labelled[0].title, QStringLiteral("打开设置"));
    EXPECT_EQ(labelled[0].shortcutLabel, QStringLiteral("Ctrl+,"));
    EXPECT_FALSE(labelled[1].shortcutLabel.has_value()); // "New space" takes no label of its own
}

TEST(AppCommandPaletteLifecycle, RegistersItsEntriesAndHandlersAndTakesThemAwayWhenItGoes) {
    ProviderContainer container;
    auto lifecycle = std::make_unique<AppCommandPaletteLifecycle>(container, nullptr);
    lifecycle->resize(900, 600);
    auto& bus = container.read(commandPaletteBusProvider);
    EXPECT_EQ(bus.sourceIds(), (QStringList{"app", "note_editor"}));
    auto& registry = container.read(commandPaletteRegistryProvider);
    ASSERT_TRUE(waitUntil([&] { return registry.state().entriesBySource.value("app").size() == 9; }));

    // A later view change refreshes the flags.
    container.read(noteSelectionModeProvider).enable();
    EXPECT_TRUE(waitUntil([&] {
        for (const CommandPaletteEntry& entry : registry.state().entriesBySource.value("app"))
            if (entry.commandId == QLatin1String("app.cmd.focus_note_list_search"))
                return !entry.enabled;
        return false;
    }));

    // An editor id goes on to the forwarder and, with no editor, is dropped.
    int editorCalls = 0;
    // Returning true claims the request. Only the bold command may count here, because the root
    // answers the preview toggle itself.
    container.read(activeEditorCommandSurfaceProvider).claim([&](const CommandExecuteRequest&) {
        ++editorCalls;
        return true;
    });
    bus.dispatch(QStringLiteral("editor.cmd.bold"));
    bus.dispatch(QStringLiteral("app.cmd.toggle_preview")); // answered by the root
    EXPECT_EQ(editorCalls, 1);

    lifecycle.reset();
    // No wait here: the handlers must be gone as soon as the destructor returns.
    EXPECT_TRUE(bus.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !registry.state().sourceOrder.contains("app"); }));
}

} // namespace
