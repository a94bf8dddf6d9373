// User commands run by the real core against a real editor: the shipped system commands, the
// user's own file, failures reaching the toast, and one command at a time per note.
#include "widgets/editor/editor_user_commands.h"

#include "bridge/commands.h"
#include "core_bridge/core_lib.h"
#include "platform/state_container.h"
#include "providers/core_library_bootstrap_provider.h"
#include "services/bootstrap_files.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "utils/show_toast.h"
#include "widgets/common/toast_host.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/editor_test_support.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/editor_js_command_runner.h"
#include "widgets/editor/js_text_bridge.h"

#include <QDate>
#include <QMenu>
#include <QToolButton>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// Creates the missing folders and replaces earlier content. ASSERT_TRUE returns from this helper
// only, so a file that cannot be opened marks the test as failed but does not stop the caller.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Sets up the user commands on a real editor and the real core, with a toast host on the same
// window to read failures from. A test writes its commands file, loads a text with a marked caret,
// runs a command by id and compares text, selection and toasts. m_noteKey plays the note on show;
// changing it is how a test switches notes.
class EditorUserCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_documents = startRealCore();
        // The commands file as the application ships it.
        QDir().mkpath(m_documents + QStringLiteral("/cache"));
        // QFile::copy does not overwrite, so this also demands that the documents folder holds no
        // earlier copy.
        ASSERT_TRUE(QFile::copy(shippedAssetRoot() + QStringLiteral("assets/system_commands.yaml"),
                                m_documents + QStringLiteral("/cache/system_commands.yaml")));
        useRealCore(m_container);
        // Commands are read from below the documents folder, so the bootstrap state has to name it
        // before any command is listed or run.
        m_container.read(coreLibraryBootstrapProvider)
            .setStartupState(CoreLibraryBootstrapState::ready(m_documents));
        m_window.resize(800, 600);
        // The window is the parent and deletes the editor; m_editor is a plain pointer that must
        // not be deleted here.
        m_editor = new MarkdownEditor(realCoreEditorServices(), &m_window);
        m_editor->resize(800, 600);
        m_commands = std::make_unique<EditorCommandManager>(
            *m_editor, m_templates, [](const QString&) {}, [](const QString&) {});
        // The note key is passed as a function, not as a value, so that it can be asked again
        // while a command runs and a switch of notes is noticed.
        m_userCommands = std::make_unique<EditorUserCommands>(
            m_container, *m_commands, m_editor, [this] { return m_noteKey; });
        m_userCommands->setOpenFindReplace([this] { ++m_findReplaceOpened; });
    }
    void TearDown() override {
        // The user commands were built on the command manager, so they go first, and both go while
        // the window still keeps the editor alive.
        m_userCommands.reset();
        m_commands.reset();
    }

    void writeUserCommands(const QByteArray& yaml) {
        writeFile(m_documents + QStringLiteral("/user/user_commands.yaml"), yaml);
    }
    // Some tests call this without using the result, so that the commands have been listed once
    // after the file was written and before one is run.
    QStringList listedIds() {
        QStringList ids;
        for (const CommandOne& c : runTask(m_userCommands->listCommands()))
            ids << c.id;
        return ids;
    }
    // Returns once the command has finished or was refused, so its effects can be checked on the
    // next line.
    void run(const QString& id) { runTask(m_userCommands->runByIdAndWait(id)); }
    QList<ToastHost::ToastInfo> toasts() const { return m_toasts.visibleToasts(); }

    QString m_documents;
    ProviderContainer m_container;
    QWidget m_window;
    ToastHost m_toasts{&m_window};
    MarkdownEditor* m_editor = nullptr;
    TemplateSessionManager m_templates;
    std::unique_ptr<EditorCommandManager> m_commands;
    std::unique_ptr<EditorUserCommands> m_userCommands;
    QString m_noteKey = QStringLiteral("note-1");
    int m_findReplaceOpened = 0;
};

TEST_F(EditorUserCommandsTest, ListsTheShippedCommandsThenTheUsersOwn) {
    // The entry without an id is left out of the list and does not spoil the valid one beside it.
    writeUserCommands("commands:\n"
                      "  - {id: mine, name: Mine, script: return 1;}\n"
                      "  - {name: No id, script: return 1;}\n");
    EXPECT_EQ(listedIds(), (QStringList{"insert_date_time", "sort_lines", "uppercase_selection",
                                        "lowercase_selection", "title_case_selection",
                                        "find_replace", "mine"}));
}

struct SystemCommandCase {
    const char* id;
    const char* before; // "|" caret, "[...]" selection
    const char* after;
};

TEST_F(EditorUserCommandsTest, SystemCommandsEditTheNoteInOneUndoStepEach) {
    // sort_lines widens the selection to whole lines: with "p[ear" to "Ban]ana" selected, three
    // full lines are sorted and stay selected, while "# List" and "end" keep their places. A
    // selection that ends at the start of a line does not take that line in, so "rest" is not
    // sorted. The emoji takes two UTF-16 units, so "abc" starts at offset 3 in the editor but is
    // the third character; mixing the two ways of counting would shift the edit.
    const SystemCommandCase cases[] = {
        {"uppercase_selection", "say [hello] world", "say [HELLO] world"},
        {"uppercase_selection", "caret| only", "caret| only"},
        {"lowercase_selection", "[SAY Hello]\n", "[say hello]\n"},
        {"title_case_selection", "# [the QUICK brown fox]", "# [The Quick Brown Fox]"},
        {"sort_lines", "# List\n- p[ear\n- apple\n- Ban]ana\nend", "# List\n[- apple\n- Banana\n- pear]\nend"},
        {"sort_lines", "[c\nb\na\n]rest", "[a\nb\nc]\nrest"},
        // Text outside the basic plane keeps its offsets.
        {"uppercase_selection", "\xF0\x9F\x98\x80 [abc] \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80 [ABC] \xF0\x9F\x98\x80"},
    };
    for (const SystemCommandCase& c : cases) {
        loadWithCaret(*m_editor, QString::fromUtf8(c.before));
        const QString before = m_editor->text();
        run(QString::fromLatin1(c.id));
        // One comparison covers both the text and the selection, because withCaret writes the
        // selection back as marks.
        EXPECT_EQ(withCaret(*m_editor), QString::fromUtf8(c.after)) << c.id << " on " << c.before;
        // A command that changed nothing, such as uppercase at a bare caret, has no step of its
        // own to undo.
        if (m_editor->text() != before) {
            m_editor->undo();
            EXPECT_EQ(m_editor->text(), before) << c.id << ": one undo step";
        }
    }
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(EditorUserCommandsTest, InsertDateAndTimeReplacesTheSelectionWithTheLocalTime) {
    loadWithCaret(*m_editor, QStringLiteral("Due: [later]."));
    run(QStringLiteral("insert_date_time"));
    const QString text = m_editor->text();
    ASSERT_TRUE(text.startsWith(QStringLiteral("Due: ")) && text.endsWith(u'.')) << text.toStdString();
    // Cuts off "Due: " (5 characters) and the final full stop, 6 in all: of a text of 22
    // characters, 16 are left from offset 5.
    const QString inserted = text.mid(5, text.size() - 6);
    EXPECT_TRUE(inserted.contains(QString::number(QDate::currentDate().year()))) << inserted.toStdString();
    // Just the year and a time such as 9:05 or 21:05 are looked for; the rest of the format is
    // left open.
    EXPECT_TRUE(inserted.contains(QRegularExpression(QStringLiteral("\\d{1,2}:\\d\\d"))))
        << inserted.toStdString();
    // The caret ends behind the inserted text, which is right before the full stop.
    EXPECT_EQ(m_editor->selection(), LinearSelection::caret(int(text.size()) - 1));
}

TEST_F(EditorUserCommandsTest, FindAndReplaceOpensIt) {
    loadWithCaret(*m_editor, QStringLiteral("a|b"));
    run(QStringLiteral("find_replace"));
    EXPECT_EQ(m_findReplaceOpened, 1);
    EXPECT_EQ(withCaret(*m_editor), QStringLiteral("a|b"));
}

TEST_F(EditorUserCommandsTest, AUsersCommandEditsThroughEveryTextCommand) {
    writeUserCommands("commands:\n"
                      "  - id: wrap\n"
                      "    name: Wrap in a note block\n"
                      "    script: |\n"
                      "      var s = editor.getSelection();\n"
                      "      var all = editor.getAllText();\n"
                      "      editor.setText('> ' + all.slice(s.start, s.end) + '\\n\\n' + all);\n"
                      "      editor.insertText('!', 0);\n"
                      "      editor.setSelection(3, 1);\n"
                      "      editor.scrollToCursor();\n"
                      "      return editor.getLocale() === null ? 'no locale' : 'done';\n");
    listedIds();
    loadWithCaret(*m_editor, QStringLiteral("x [yz]"));
    run(QStringLiteral("wrap"));
    // Step by step: "yz" is selected at 2 to 4 in "x yz", setText makes it "> yz\n\nx yz", and the
    // "!" goes in front. setSelection(3, 1) runs backwards and covers offsets 1 to 3, the "> ".
    // The value returned by the script shows no toast.
    EXPECT_EQ(withCaret(*m_editor), QStringLiteral("![> ]yz\n\nx yz"));
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(EditorUserCommandsTest, AScriptErrorReachesTheToastText) {
    writeUserCommands("commands:\n"
                      "  - id: broken\n"
                      "    name: Broken\n"
                      "    script: |\n"
                      "      var s = editor.getSelection();\n"
                      "      s.missing.call();\n");
    listedIds();
    loadWithCaret(*m_editor, QStringLiteral("a|b"));
    run(QStringLiteral("broken"));
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].type, ToastType::Error);
    EXPECT_EQ(shown[0].durationMs, EditorJsCommandRunner::kFailureToastMs);
    // Only the start and the end are compared, since the words after "TypeError: " come from the
    // script engine. s.missing is undefined, so the call on the second script line throws.
    EXPECT_TRUE(shown[0].message.startsWith(
        QStringLiteral("Command execution failed: Error(user command \"Broken\" failed: TypeError: ")))
        << shown[0].message.toStdString();
    EXPECT_TRUE(shown[0].message.endsWith(QStringLiteral(" (line 2))"))) << shown[0].message.toStdString();
    EXPECT_EQ(withCaret(*m_editor), QStringLiteral("a|b"));
}

TEST_F(EditorUserCommandsTest, AFailedTextCommandReachesTheToastWithTheScriptLine) {
    writeUserCommands("commands:\n"
                      "  - {id: odd, name: Odd, script: \"\\n\\neditor.send('fly', {});\"}\n");
    listedIds();
    run(QStringLiteral("odd"));
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].message.contains(QStringLiteral("Unknown command type: fly"))) << shown[0].message.toStdString();
    EXPECT_TRUE(shown[0].message.contains(QStringLiteral("(line 3)"))) << shown[0].message.toStdString();
    // The place in the application's code where it failed is not part of the message.
    EXPECT_FALSE(shown[0].message.contains(QStringLiteral("\n\n"))) << shown[0].message.toStdString();
}

TEST_F(EditorUserCommandsTest, ASecondCommandOnTheSameNoteIsRefusedWhileTheFirstRuns) {
    writeUserCommands("commands:\n"
                      "  - id: slow\n"
                      "    name: Slow\n"
                      "    script: |\n"
                      "      for (var i = 0; i < 50; i++) editor.getAllText();\n"
                      "      editor.insertText('slow');\n");
    listedIds();
    // The fifty reads in the script are round trips between core and editor. They keep the command
    // busy long enough for the second one to meet it.
    loadWithCaret(*m_editor, QStringLiteral("|"));
    bool firstDone = false;
    auto first = [&]() -> QCoro::Task<void> {
        co_await m_userCommands->runByIdAndWait(QStringLiteral("slow"));
        firstDone = true;
    };
    // A QCoro task starts at once and runs to its first suspension, so the command is already
    // registered as running when this returns. The lambda and the task are kept in variables until
    // the end.
    auto running = first();
    ASSERT_FALSE(firstDone);
    EXPECT_TRUE(m_container.read(runningUserCommandsProvider).contains(m_noteKey));
    // The refusal is itself a quick, complete run: it leaves a warning and no edit, and the first
    // command goes on undisturbed.
    run(QStringLiteral("uppercase_selection"));
    auto shown = toasts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].type, ToastType::Warning);
    EXPECT_EQ(shown[0].message, EditorJsCommandRunner::busyText());
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    EXPECT_EQ(m_editor->text(), QStringLiteral("slow"));
    // The note's entry must be gone after the run, or later commands on this note would be refused
    // as well.
    EXPECT_FALSE(m_container.read(runningUserCommandsProvider).contains(m_noteKey));
    // Once it finished, the next one runs.
    m_editor->setSelection({0, 4});
    run(QStringLiteral("uppercase_selection"));
    EXPECT_EQ(m_editor->text(), QStringLiteral("SLOW"));
}

// The core's run stands in here: it sends a command, lets the test switch notes, sends again.
QCoro::Task<std::optional<QString>> switchNotesMidRun(CoreCallback callback,
                                                      std::function<void()> switchNote) {
    // The callback is taken by value, so it lives in the coroutine's own frame and is still there
    // after each suspension.
    co_await callback(QStringLiteral(R"({"type":"insertText","params":{"text":"a"}})"));
    switchNote();
    co_await callback(QStringLiteral(R"({"type":"insertText","params":{"text":"b"}})"));
    co_return std::nullopt;
}

TEST_F(EditorUserCommandsTest, ACommandNeverEditsANoteItWasNotStartedOn) {
    m_userCommands->setRunCommand([this](QString, CoreCallback callback) {
        return switchNotesMidRun(std::move(callback),
                                 [this] { m_noteKey = QStringLiteral("note-2"); });
    });
    loadWithCaret(*m_editor, QStringLiteral("|"));
    run(QStringLiteral("anything"));
    // The "a" was sent while note-1 was on show and stays. The "b" came after the switch and must
    // not land in the other note.
    EXPECT_EQ(m_editor->text(), QStringLiteral("a"));
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].message.contains(QStringLiteral("the editor shows another note now")))
        << shown[0].message.toStdString();
}

// The core's own error type is shown as plain "Error", with the text in its brackets unchanged;
// other errors such as StateError keep their name. The words in front follow the language of the
// application.
TEST(EditorJsCommandRunnerText, FailureTextReadsErrorForTheCoresErrorType) {
    struct Case { const char* error; bool chinese; const char* shown; };
    const Case cases[] = {
        {"CoreCallError(user command \"X\" failed)", false,
         "Command execution failed: Error(user command \"X\" failed)"},
        {"CoreCallError(x)", true, "命令执行失败: Error(x)"},
        {"StateError: not ready", false, "Command execution failed: StateError: not ready"},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so the language holds for one pass of the loop.
        testing_support::ScopedAppLanguage language(c.chinese ? QStringLiteral("zh_CN")
                                                              : QStringLiteral("en_US"));
        EXPECT_EQ(EditorJsCommandRunner::failureText(QString::fromUtf8(c.error)),
                  QString::fromUtf8(c.shown));
    }
}

} // namespace
