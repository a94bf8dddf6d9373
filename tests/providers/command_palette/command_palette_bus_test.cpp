#include "providers/command_palette/command_palette_bus.h"

#include <gtest/gtest.h>

namespace {

CommandExecuteRequest request(const char* id) {
    return CommandExecuteRequest{QString::fromLatin1(id), std::nullopt};
}

TEST(CommandPaletteBus, OffersARequestInOrderUntilOneHandlesIt) {
    CommandPaletteBus bus;
    QStringList calls;
    bus.registerHandler("app", [&](const CommandExecuteRequest& r) {
        calls << "app:" + r.commandId;
        return r.commandId.startsWith("app.cmd.");
    });
    bus.registerHandler("note_editor", [&](const CommandExecuteRequest& r) {
        calls << "editor:" + r.commandId;
        return true;
    });
    bus.dispatch(request("app.cmd.open_settings"));
    bus.dispatch(request("editor.cmd.bold"));
    EXPECT_EQ(calls, (QStringList{"app:app.cmd.open_settings", "app:editor.cmd.bold",
                                  "editor:editor.cmd.bold"}));

    // Registering "app" again moves it behind the forwarder.
    calls.clear();
    bus.registerHandler("app", [&](const CommandExecuteRequest&) {
        calls << "app again";
        return true;
    });
    EXPECT_EQ(bus.sourceIds(), (QStringList{"note_editor", "app"}));
    bus.dispatch(request("app.cmd.open_settings"));
    EXPECT_EQ(calls, QStringList{"editor:app.cmd.open_settings"});
}

TEST(CommandPaletteBus, UnregisterWithAHandlerRemovesOnlyThatVeryHandler) {
    CommandPaletteBus bus;
    int handled = 0;
    auto forwarder = bus.registerHandler("note_editor", [&](const CommandExecuteRequest&) {
        ++handled;
        return true;
    });
    auto lookAlike = std::make_shared<const CommandPaletteBus::Handler>(
        [&](const CommandExecuteRequest&) { return true; });
    bus.unregisterHandler("note_editor", lookAlike);
    bus.unregisterHandler("app", forwarder);
    bus.dispatch(request("editor.cmd.bold"));
    EXPECT_EQ(handled, 1);
    bus.unregisterHandler("note_editor", forwarder);
    EXPECT_TRUE(bus.isEmpty());
    bus.dispatch(request("editor.cmd.bold")); // dropped without a message
    EXPECT_EQ(handled, 1);
}

TEST(CommandPaletteBus, HandlersThatChangeTheBusDuringADispatchAreSafe) {
    CommandPaletteBus bus;
    QStringList calls;
    // The first handler removes itself and the second, and registers a third.
    bus.registerHandler("first", [&](const CommandExecuteRequest&) {
        calls << "first";
        bus.unregisterHandler("first");
        bus.unregisterHandler("second");
        bus.registerHandler("third", [&](const CommandExecuteRequest&) {
            calls << "third";
            return true;
        });
        return false;
    });
    bus.registerHandler("second", [&](const CommandExecuteRequest&) {
        calls << "second";
        return true;
    });
    bus.dispatch(request("x"));
    // The request went on to the handlers in place when it was dispatched.
    EXPECT_EQ(calls, (QStringList{"first", "second"}));
    calls.clear();
    bus.dispatch(request("x"));
    EXPECT_EQ(calls, QStringList{"third"});
}

TEST(ActiveEditorCommandSlot, TheLastClaimWinsAndAStaleReleaseChangesNothing) {
    ProviderContainer container;
    auto& slot = container.read(activeEditorCommandSurfaceProvider);
    EXPECT_FALSE(slot.dispatch(request("editor.cmd.bold")));
    EXPECT_TRUE(slot.shouldAllowRegistryUnregister(7));

    QStringList got;
    const int a = slot.claim([&](const CommandExecuteRequest& r) {
        got << "A:" + r.commandId;
        return true;
    });
    const int b = slot.claim([&](const CommandExecuteRequest& r) {
        got << "B:" + r.commandId;
        return r.commandId != "editor.cmd.unknown";
    });
    EXPECT_EQ(b, a + 1);
    EXPECT_TRUE(slot.dispatch(request("editor.cmd.bold")));
    EXPECT_FALSE(slot.dispatch(request("editor.cmd.unknown")));
    EXPECT_EQ(got, (QStringList{"B:editor.cmd.bold", "B:editor.cmd.unknown"}));

    slot.release(a); // A was replaced: neither the slot nor B's sources go
    EXPECT_FALSE(slot.shouldAllowRegistryUnregister(a));
    EXPECT_TRUE(slot.dispatch(request("editor.cmd.bold")));
    slot.release(b);
    EXPECT_TRUE(slot.shouldAllowRegistryUnregister(b));
    EXPECT_FALSE(slot.dispatch(request("editor.cmd.bold")));
    // Numbers are never reused.
    EXPECT_EQ(slot.claim([](const CommandExecuteRequest&) { return true; }), b + 1);
}

TEST(CommandPaletteHost, DetachRemovesOnlyTheSameToggle) {
    ProviderContainer container;
    auto& host = container.read(commandPaletteHostProvider);
    auto first = std::make_shared<const std::function<void()>>([] {});
    auto second = std::make_shared<const std::function<void()>>([] {});
    host.attach(first);
    host.attach(second);
    host.detachIfMatches(first);
    EXPECT_EQ(host.state(), second);
    host.detachIfMatches(second);
    EXPECT_EQ(host.state(), nullptr);
}

} // namespace
