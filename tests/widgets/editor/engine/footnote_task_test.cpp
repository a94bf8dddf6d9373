// Task toggles and footnote navigation on the nodes the real core reports around the cursor.
#include "markdown_highlight/highlight_style.h"
#include "support/real_core.h"
#include "support/test_support.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/editor_test_support.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Checks task toggling and footnote jumps by running the editor's commands on real analysis, and
// ends with pure selection moves that need no editor. Each fixture test starts with analyse, which
// loads a text, sets the caret and waits for the nodes around it. The commands share that editor
// and read those nodes, and the test then compares the context, text or selection they leave. An
// edit made after analyse leaves the nodes behind the text until the next analysis.
class FootnoteTaskTest : public ::testing::Test {
protected:
    // The core must run before a fixture is built, because m_editor's initializer already asks for
    // it.
    static void SetUpTestSuite() { startRealCore(); }

    // Loads the text, puts the caret at `caret` and lets the core analyse it.
    void analyse(const QString& text, int caret)
    {
        m_editor.loadText(text);
        m_editor.setSelection(LinearSelection::caret(caret));
        m_editor.formatVisibleLines();
        ASSERT_TRUE(waitUntil([&] { return !m_editor.ancestorTags().isEmpty(); }));
    }

    MarkdownEditor m_editor{realCoreEditorServices()};
    TemplateSessionManager m_templates;
    QStringList m_errors;
    // Declared after the editor, the templates and the error list: it is built from the first two
    // and its callback writes to the third, so they must outlive it.
    EditorCommandManager m_commands{m_editor, m_templates, [](const QString&) {},
                                    [this](const QString& m) { m_errors << m; }};
};

const QString kTasks = QStringLiteral("- [x] done\n- [ ] todo\n");

TEST_F(FootnoteTaskTest, TogglingATaskWritesItsMarkerAndKeepsTheCaret)
{
    struct Case {
        int caret;
        const char* expected;
    };
    // The second line starts at 11, so 8 and 19 are both 8 characters into a line, in the word
    // rather than the marker. "[x]" and "[ ]" are equally long, so the caret's offset stays valid.
    for (const Case c : {Case{8, "- [ ] done\n- [ ] todo\n"}, Case{19, "- [x] done\n- [x] todo\n"}}) {
        analyse(kTasks, c.caret);
        EXPECT_TRUE(TaskManager::calculateTaskState(m_editor.ancestorTags()).inTaskItem);
        EXPECT_TRUE(m_commands.toggleTask());
        EXPECT_EQ(m_editor.text(), QString::fromLatin1(c.expected));
        EXPECT_EQ(m_editor.selection(), LinearSelection::caret(c.caret));
        m_editor.undo();
        EXPECT_EQ(m_editor.text(), kTasks) << "one undo step";
    }
}

TEST_F(FootnoteTaskTest, TaskToggleOnAStaleMarkerRangeChangesNothing)
{
    analyse(kTasks, 8);
    // The text moves on before a new analysis: the marker's old range holds "- [" now.
    m_editor.replaceRange(0, 0, QStringLiteral("ab"), LinearSelection::caret(10));
    EXPECT_FALSE(m_commands.toggleTask());
    EXPECT_EQ(m_editor.text(), QStringLiteral("ab") + kTasks);
}

TEST_F(FootnoteTaskTest, OutsideATaskItemThereIsNothingToToggle)
{
    analyse(QStringLiteral("plain text\n"), 3);
    EXPECT_FALSE(m_commands.toggleTask());
    EXPECT_EQ(m_editor.text(), QStringLiteral("plain text\n"));
}

const QString kFootnotes = QStringLiteral("See[^note] here.\n\n[^note]: \t the text\n");

TEST_F(FootnoteTaskTest, ReferenceGoesToItsDefinitionAndBack)
{
    analyse(kFootnotes, 6);
    EXPECT_EQ(m_commands.footnoteContext(),
              (FootnoteContextState{FootnoteContextKind::GotoDefinition, QStringLiteral("note")}));
    EXPECT_TRUE(m_commands.footnoteGotoDefinition());
    // The definition starts at 18 and its colon is at 25; space, tab and space fill 26 to 28.
    EXPECT_EQ(m_editor.selection(), LinearSelection::caret(29)) << "after the colon and blanks";

    analyse(kFootnotes, 32);
    EXPECT_EQ(m_commands.footnoteContext().kind, FootnoteContextKind::GotoReference);
    EXPECT_TRUE(m_commands.footnoteGotoReference());
    EXPECT_EQ(m_editor.selection(), (LinearSelection{3, 10}));
}

TEST_F(FootnoteTaskTest, AMissingDefinitionIsAppendedAsItsOwnParagraph)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // The texts end in no, one and two newlines, so two, one and none are added to leave one blank
    // line.
    for (const Case c : {Case{"See[^x].", "See[^x].\n\n[^x]: |"}, Case{"See[^x].\n", "See[^x].\n\n[^x]: |"},
                         Case{"See[^x].\n\n", "See[^x].\n\n[^x]: |"}}) {
        analyse(QString::fromLatin1(c.text), 5);
        EXPECT_EQ(m_commands.footnoteContext().kind, FootnoteContextKind::AddDefinition);
        EXPECT_TRUE(m_commands.footnoteAddDefinition());
        EXPECT_EQ(withCaret(m_editor), QString::fromLatin1(c.expected));
    }
}

TEST_F(FootnoteTaskTest, ADefinitionNobodyRefersToHasNoContext)
{
    analyse(QStringLiteral("Text.\n\n[^lonely]: nobody\n"), 12);
    EXPECT_EQ(m_commands.footnoteContext().kind, FootnoteContextKind::None);
    EXPECT_FALSE(m_commands.footnoteGotoReference());
}

TEST(SelectionModeTest, LineBoundMovesExtendTheSelection)
{
    const QString text = QStringLiteral("ab\ncd");
    // Offset 3 already starts "cd", so moving back crosses the newline to 2; likewise 2 ends "ab",
    // and moving on goes to 3. The first number, the anchor, stays.
    EXPECT_EQ(selection_mode::moveToLineBound({4, 3}, text, false), (LinearSelection{4, 2}));
    EXPECT_EQ(selection_mode::moveToLineBound({0, 1}, text, true), (LinearSelection{0, 2}));
    EXPECT_EQ(selection_mode::moveToLineBound({0, 2}, text, true), (LinearSelection{0, 3}));
    // A move of 9 would pass the end, so it stops at 5.
    EXPECT_EQ(selection_mode::moveCharacter({1, 4}, 9, 5), (LinearSelection{1, 5}));
}

} // namespace
