// A user command chosen in the palette runs in the core and edits the open editor through the
// text commands; a failing one reaches the user as an error toast.
#include "core_bridge/core_errors.h"
#include "providers/command_palette/command_palette_bus.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/command_palette/command_palette_test_support.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_palette_attachment.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTest>

namespace {

using namespace testing_support;

class ScriptCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<QList<CommandOne>> getCommands(const QString&, CommandType,
                                               const std::optional<QString>&) override {
        co_return QList<CommandOne>{{"shout", "Shout", std::nullopt, "key:shout"},
                                    {"broken", "Broken", std::nullopt, "key:broken"},
                                    {"slow", "Slow", std::nullopt, "key:slow"}};
    }
    QCoro::Task<std::optional<QString>> runCommand(const QString& command,
                                                   CoreCallback callback) override {
        ran << command;
        if (command == QLatin1String("key:broken"))
            throw CoreCallError(QStringLiteral("Broken: ReferenceError: x is not defined (line 2)"));
        if (command == QLatin1String("key:slow"))
            co_await QCoro::sleepFor(std::chrono::milliseconds(150));
        co_await callback(QStringLiteral(R"({"type":"insertText","params":{"text":"HEY"}})"));
        co_return QStringLiteral("done");
    }
    QStringList ran;
};

TEST(EditorUserCommandRun, AUserCommandEditsTheTextAndAFailureShowsTheErrorToast) {
    PaletteWindow w;
    ScriptCore core;
    useCore(w.container, core);
    ToastHost toasts(w.window.get());
    w.show();
    NoteEditorPaletteAttachment attachment(w.container, w.page, *w.commands, nullptr, true);
    ASSERT_TRUE(waitUntil([&] { return attachment.delegate().activeSlotId().has_value(); }));
    runTask(attachment.delegate().prepareBeforeOpen());
    w.editor->loadText(QStringLiteral("ab"));
    w.editor->setSelection(LinearSelection::caret(1));

    auto& bus = w.container.read(commandPaletteBusProvider);
    bus.dispatch(QStringLiteral("editor.user_cmd.shout"));
    ASSERT_TRUE(waitUntil([&] { return w.editor->text() == QStringLiteral("aHEYb"); }));
    EXPECT_TRUE(toasts.visibleToasts().isEmpty());

    bus.dispatch(QStringLiteral("editor.user_cmd.broken"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }));
    const auto toast = toasts.visibleToasts().first();
    EXPECT_EQ(toast.message, QStringLiteral("Command execution failed: Error(Broken: ReferenceError: "
                                            "x is not defined (line 2))"));
    EXPECT_EQ(toast.type, ToastType::Error);
    EXPECT_EQ(toast.durationMs, 8000);
    EXPECT_EQ(core.ran, (QStringList{"key:shout", "key:broken"}));
}

TEST(EditorUserCommandRun, ASecondCommandOnTheSameNoteIsRefusedWhileTheFirstRuns) {
    PaletteWindow w;
    ScriptCore core;
    useCore(w.container, core);
    ToastHost toasts(w.window.get());
    w.show();
    NoteEditorPaletteAttachment attachment(w.container, w.page, *w.commands, nullptr, true);
    ASSERT_TRUE(waitUntil([&] { return attachment.delegate().activeSlotId().has_value(); }));
    runTask(attachment.delegate().prepareBeforeOpen());
    w.editor->loadText(QStringLiteral("ab"));

    auto& bus = w.container.read(commandPaletteBusProvider);
    bus.dispatch(QStringLiteral("editor.user_cmd.slow"));
    bus.dispatch(QStringLiteral("editor.user_cmd.shout"));
    ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }));
    EXPECT_EQ(toasts.visibleToasts().first().message,
              QStringLiteral("Another command is still running on this note."));
    ASSERT_TRUE(waitUntil([&] { return w.editor->text() == QStringLiteral("HEYab"); }));
    EXPECT_EQ(core.ran, QStringList{"key:slow"});
    // Once it has finished, the next one runs.
    QTest::qWait(10);
    bus.dispatch(QStringLiteral("editor.user_cmd.shout"));
    EXPECT_TRUE(waitUntil([&] { return core.ran.size() == 2; }));
}

} // namespace
