// Editor commands: line commands with one undo step each, caret moves, clipboard, parent node.
#include "support/real_core.h"
#include "support/test_support.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/editor_test_support.h"

#include <QClipboard>
#include <QGuiApplication>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Shared base for the command tests: an editor with a command manager whose info and error
// messages are collected in two lists. It does not derive from ::testing::Test, so a suite can
// combine it with either Test or TestWithParam without getting two test bases. The tests load a
// text with a marked caret, run a command by its id and compare text and selection in the same
// notation. m_commands comes last because it refers to the editor, the templates and both lists.
class CommandFixture {
protected:
    MarkdownEditor m_editor{realCoreEditorServices()};
    TemplateSessionManager m_templates;
    QStringList m_infos;
    QStringList m_errors;
    EditorCommandManager m_commands{m_editor, m_templates,
                                    [this](const QString& m) { m_infos << m; },
                                    [this](const QString& m) { m_errors << m; }};
};

// The name becomes the end of the test's name, so it must be unique within its suite and consist
// of letters, digits or underscores. before and after mark a caret with "|" and a selection with
// "[...]".
struct CommandCase {
    const char* name;
    const char* command;
    const char* before;
    const char* after;
};

class LineCommandTest : public CommandFixture, public ::testing::TestWithParam<CommandCase> {};

TEST_P(LineCommandTest, ChangesTheTextInOneUndoStep)
{
    const CommandCase& c = GetParam();
    loadWithCaret(m_editor, QString::fromUtf8(c.before));
    const QString before = m_editor.text();
    ASSERT_TRUE(m_commands.runCommand(QString::fromLatin1(c.command)));
    EXPECT_EQ(withCaret(m_editor), QString::fromUtf8(c.after));
    const QString after = m_editor.text();
    // One undo must bring back the whole text, and nothing may be left to undo after it. Together
    // this shows that the command made exactly one step and that loading made none.
    m_commands.undo();
    EXPECT_EQ(m_editor.text(), before);
    EXPECT_FALSE(m_commands.canUndo());
    m_commands.redo();
    EXPECT_EQ(m_editor.text(), after);
    EXPECT_FALSE(m_commands.canRedo());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LineCommandTest,
    ::testing::Values(
        CommandCase{"moveUp", "editor.cmd.move_line_up", "a\nb|c\nd", "b|c\na\nd"},
        CommandCase{"moveUpSeveral", "editor.cmd.move_line_up", "a\n[b\nc]\nd", "[b\nc]\na\nd"},
        CommandCase{"moveUpLastLine", "editor.cmd.move_line_up", "a\nb\nc|", "a\nc|\nb"},
        CommandCase{"moveDown", "editor.cmd.move_line_down", "a|\nb\nc", "b\na|\nc"},
        CommandCase{"moveDownKeepsSpecialCharacters", "editor.cmd.move_line_down",
                    "x\u00A0y\u2028😀|\nb", "b\nx\u00A0y\u2028😀|"},
        CommandCase{"duplicate", "editor.cmd.duplicate_lines_below", "a\nb|\nc", "a\nb\nb|\nc"},
        CommandCase{"duplicateSeveral", "editor.cmd.duplicate_lines_below", "1\n[2\n3\n4]\n5",
                    "1\n2\n3\n4\n2\n3\n4|\n5"},
        CommandCase{"deleteLine", "editor.cmd.delete_line", "a\nb|b\nc", "a\n|c"},
        CommandCase{"deleteLastLine", "editor.cmd.delete_line", "a\nb|", "|a"},
        CommandCase{"deleteOnlyLine", "editor.cmd.delete_line", "ab|c", "|"},
        CommandCase{"deleteSelectedLines", "editor.cmd.delete_line", "a\n[b\nc]\nd", "a\n|d"},
        CommandCase{"deleteToLineStart", "editor.cmd.delete_to_line_start", "ab\ncd|e", "ab\n|e"},
        CommandCase{"templateIsOneStep", "editor.cmd.bold", "x [y] z", "x **y**| z"}),
    [](const auto& info) { return std::string(info.param.name); });

class CaretCommandTest : public CommandFixture, public ::testing::TestWithParam<CommandCase> {};

TEST_P(CaretCommandTest, MovesWithoutAnUndoStep)
{
    const CommandCase& c = GetParam();
    loadWithCaret(m_editor, QString::fromUtf8(c.before));
    ASSERT_TRUE(m_commands.runCommand(QString::fromLatin1(c.command)));
    EXPECT_EQ(withCaret(m_editor), QString::fromUtf8(c.after));
    // Moving the caret or selecting must not leave a step behind, or the user's next undo would
    // appear to do nothing.
    EXPECT_FALSE(m_commands.canUndo());
}

// A line bound is the start or the end of a line, and the caret goes one bound at a time: from
// "a|bc" first to the end of "abc", then to the start of the next line. At either end of the note
// it stays. An empty line has both bounds in one place, so a single move leaves it. Selecting
// lines widens a partial selection to full lines without the last line break: "b[c\nd]e" becomes
// "[bc\nde]".
INSTANTIATE_TEST_SUITE_P(
    Commands, CaretCommandTest,
    ::testing::Values(
        CommandCase{"nextBoundToLineEnd", "editor.cmd.move_to_next_line_bound", "a|bc\nd", "abc|\nd"},
        CommandCase{"nextBoundToNextLine", "editor.cmd.move_to_next_line_bound", "abc|\nd", "abc\n|d"},
        CommandCase{"nextBoundStaysAtEnd", "editor.cmd.move_to_next_line_bound", "abc\nd|", "abc\nd|"},
        CommandCase{"nextBoundOverEmptyLine", "editor.cmd.move_to_next_line_bound", "a\n|\nb", "a\n\n|b"},
        CommandCase{"nextBoundCollapsesSelection", "editor.cmd.move_to_next_line_bound", "[ab]c", "ab|c"},
        CommandCase{"prevBoundToLineStart", "editor.cmd.move_to_prev_line_bound", "a\nbc|d", "a\n|bcd"},
        CommandCase{"prevBoundToPreviousLineEnd", "editor.cmd.move_to_prev_line_bound", "a\n|bcd", "a|\nbcd"},
        CommandCase{"prevBoundStaysAtStart", "editor.cmd.move_to_prev_line_bound", "|ab", "|ab"},
        CommandCase{"selectLine", "editor.cmd.select_current_line", "a\nb|c\nd", "a\n[bc]\nd"},
        CommandCase{"selectLines", "editor.cmd.select_current_line", "a\nb[c\nd]e\nf", "a\n[bc\nde]\nf"},
        CommandCase{"scrollToEnd", "editor.cmd.scroll_to_doc_end", "|ab\ncd", "ab\ncd|"},
        CommandCase{"scrollToStart", "editor.cmd.scroll_to_doc_start", "ab\nc|d", "|ab\ncd"},
        CommandCase{"scrollToStartOnEmptyNote", "editor.cmd.scroll_to_doc_start", "|", "|"}),
    [](const auto& info) { return std::string(info.param.name); });

class ClipboardCommandTest : public CommandFixture, public ::testing::Test {};

TEST_F(ClipboardCommandTest, CopyTakesTheSelectionOrTheWholeNote)
{
    loadWithCaret(m_editor, QStringLiteral("a\u00A0[b c]"));
    m_commands.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("b c"));
    // With a bare caret, copy takes the whole note, and the no-break space must reach the
    // clipboard unchanged.
    m_editor.setSelection(LinearSelection::caret(0));
    m_commands.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\u00A0b c"));
    EXPECT_EQ(m_infos.size(), 2);
    EXPECT_NE(m_infos[0], m_infos[1]) << "selection and whole note are told apart";

    // An empty note is reported as an error, so m_infos gets no third entry.
    m_editor.loadText({});
    m_commands.copy();
    ASSERT_EQ(m_errors.size(), 1);
    // Both languages are accepted because this test does not set one.
    EXPECT_TRUE(m_errors[0] == QStringLiteral("Nothing to copy") || m_errors[0] == QStringLiteral("没有内容可复制"));
}

TEST_F(ClipboardCommandTest, CutNeedsASelectionAndIsOneUndoStep)
{
    // Unlike copy, cut does not fall back to the whole note: a bare caret gives an error and
    // leaves the text alone.
    loadWithCaret(m_editor, QStringLiteral("ab|c"));
    m_commands.cut();
    EXPECT_EQ(m_editor.text(), QStringLiteral("abc"));
    EXPECT_EQ(m_errors.size(), 1);
    m_editor.setSelection({0, 2});
    m_commands.cut();
    EXPECT_EQ(m_editor.text(), QStringLiteral("c"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
    m_commands.undo();
    EXPECT_EQ(m_editor.text(), QStringLiteral("abc"));
    // Undo restores the text but not the clipboard, which still holds "ab". The paste must add to
    // the text: if undo had left "ab" selected, the paste would replace it and give "abc".
    m_commands.pastePlainText();
    EXPECT_EQ(m_editor.text(), QStringLiteral("ababc"));
}

// Enclosing nodes come out of an analysis, so this suite starts the real core once before its
// first test.
class ParentNodeTest : public CommandFixture, public ::testing::Test {
protected:
    static void SetUpTestSuite() { startRealCore(); }
};

// Typed text is styled only after its paint; the command waits for the current text's analysis.
TEST_F(ParentNodeTest, SelectsTheEnclosingNodeOfTheCurrentText)
{
    loadWithCaret(m_editor, QStringLiteral("Some **bo|ld** text\n"));
    typeText(m_editor, QStringLiteral("x"));
    // A hash of 0 means that no result is held for the typed text, so the command cannot answer
    // from an older one.
    ASSERT_EQ(m_editor.latestContentHash(), 0) << "nothing painted or styled yet";
    // Connected after the typing, so that the signal waited for below comes from the command.
    QSignalSpy selected(&m_editor, &QPlainTextEdit::selectionChanged);
    m_commands.runCommand(QStringLiteral("editor.cmd.select_parent"));
    ASSERT_TRUE(selected.wait(5000));
    const LinearSelection sel = m_editor.selection();
    // The typed "x" sits at offset 9, giving "Some **boxld** text". The selection must cover at
    // least that character, which it would miss if it came from the spans of the text before
    // typing.
    EXPECT_LE(sel.start(), 9);
    EXPECT_GE(sel.end(), 10);
    EXPECT_FALSE(sel.isCollapsed());
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST(ParentNodeErrorTest, AFailingCoreIsReportedAndLeavesTheSelection)
{
    // An editor without a core: every analysis and node call fails.
    MarkdownEditor editor;
    TemplateSessionManager templates;
    // Declared before the manager, whose error callback holds a reference to it, so the list
    // outlives the manager.
    QStringList errors;
    EditorCommandManager commands(editor, templates, [](const QString&) {},
                                  [&](const QString& m) { errors << m; });
    loadWithCaret(editor, QStringLiteral("Some **bo|ld** text\n"));
    commands.expandToParentNode();
    // The failure arrives only after expandToParentNode has returned, so the test has to wait for
    // the message.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    ASSERT_EQ(errors.size(), 1);
    // The core's words go to the log; the user reads a sentence.
    EXPECT_EQ(errors[0],
              QStringLiteral("The surrounding part of the note could not be selected. Try again."));
    // The caret is still where it was loaded, behind the nine characters of "Some **bo".
    EXPECT_EQ(editor.selection(), LinearSelection::caret(9));
}

} // namespace
