// Templates at the selection and the walk through their marks with Tab, Shift+Tab and Enter.
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/editor_templates.h"
#include "widgets/editor/engine/editor_test_support.h"
#include "widgets/editor/engine/template_placeholders.h"
#include "widgets/editor/engine/template_session.h"

#include <gtest/gtest.h>

namespace {

// Selections are written «like this» here, since templates use brackets themselves.
const QChar kOpen(0x00AB);
const QChar kClose(0x00BB);

// Not derived from ::testing::Test on purpose of combination: TestWithParam already brings that
// base, and a second one would make it ambiguous. Each suite below adds the gtest base it needs.
class TemplateFixture {
protected:
    // The note's text with the selection written as «…» and a bare caret as "|", so one string
    // compares both at once.
    QString state() const { return withCaret(m_editor, kOpen, kClose); }
    void load(const QString& marked) { loadWithCaret(m_editor, marked, kOpen, kClose); }

    MarkdownEditor m_editor;
    TemplateSessionManager m_templates;
    QStringList m_messages;
    // Declared last because it takes the editor and the session manager by reference and its
    // callbacks write to m_messages, all of which must exist first.
    EditorCommandManager m_commands{m_editor, m_templates,
                                    [this](const QString& m) { m_messages << m; },
                                    [this](const QString& m) { m_messages << m; }};
};

struct BuiltInCase {
    const char* command;
    const char* applied;   // on an empty note
    const char* afterTabs; // the selection after each of three Tab presses, joined by " / "
};

class BuiltInTemplateTest : public TemplateFixture, public ::testing::TestWithParam<BuiltInCase> {};

// Runs a command on an empty note, records what three Tab presses select, then undoes everything.
// For bold the template starts with ‹1› selected, so the presses give ‹2›, ‹1› and ‹2›: the walk
// wraps at the end.
TEST_P(BuiltInTemplateTest, AppliesAndWalksItsMarks)
{
    const BuiltInCase& c = GetParam();
    load(QStringLiteral("|"));
    ASSERT_TRUE(m_commands.runCommand(QString::fromLatin1(c.command)));
    EXPECT_EQ(state(), QString::fromUtf8(c.applied));
    QStringList walk;
    for (int i = 0; i < 3; ++i) {
        pressKey(m_editor, Qt::Key_Tab);
        const LinearSelection sel = m_editor.selection();
        // With no marks, Tab leaves a bare caret and this adds an empty string. Three of them
        // joined give " /  / ", the value in the table for such templates.
        walk << m_editor.text().mid(sel.start(), sel.end() - sel.start());
    }
    EXPECT_EQ(walk.join(QStringLiteral(" / ")), QString::fromUtf8(c.afterTabs));
    // The template is one undo step; walking marks changes no text, while Tab without marks
    // indents (one step each).
    int steps = 0;
    // The limit keeps an undo stack that never empties from hanging the test.
    while (m_editor.canUndo() && steps < 10) {
        m_editor.undo();
        ++steps;
    }
    EXPECT_EQ(m_editor.text(), QString());
    // U+2039 is ‹, so its presence in the expected text says whether the template has marks. With
    // marks there is one step to undo; without them the template and three indents make 4.
    EXPECT_EQ(steps, QString::fromUtf8(c.applied).contains(QChar(0x2039)) ? 1 : 4);
}

// Marks are walked by number and not by place: in the link, ‹1:url› is selected first, then come
// ‹2:title› to its left, ‹3› at the end, and ‹1:url› again. In the table row the last "|" is the
// caret, while the others are cell borders.
INSTANTIATE_TEST_SUITE_P(
    All, BuiltInTemplateTest,
    ::testing::Values(
        BuiltInCase{"editor.cmd.bold", "**«‹1›»**‹2›", "‹2› / ‹1› / ‹2›"},
        BuiltInCase{"editor.cmd.italic", "*«‹1›»*‹2›", "‹2› / ‹1› / ‹2›"},
        BuiltInCase{"editor.cmd.strikethrough", "~~«‹1›»~~‹2›", "‹2› / ‹1› / ‹2›"},
        BuiltInCase{"editor.cmd.inline_code", "`«‹1›»`‹2›", "‹2› / ‹1› / ‹2›"},
        BuiltInCase{"editor.cmd.link", "[‹2:title›](«‹1:url›»)‹3›", "‹2:title› / ‹3› / ‹1:url›"},
        // Without marks Tab indents.
        BuiltInCase{"editor.cmd.heading1", "# |", " /  / "},
        BuiltInCase{"editor.cmd.heading2", "## |", " /  / "},
        BuiltInCase{"editor.cmd.heading3", "### |", " /  / "},
        BuiltInCase{"editor.cmd.unordered_list", "- |", " /  / "},
        BuiltInCase{"editor.cmd.ordered_list", "1. |", " /  / "},
        BuiltInCase{"editor.cmd.task_list", "- [ ] |", " /  / "},
        BuiltInCase{"editor.cmd.blockquote", "> |", " /  / "},
        BuiltInCase{"editor.cmd.code_block", "```«‹1›»\n‹2›\n```‹3›", "‹2› / ‹3› / ‹1›"},
        BuiltInCase{"editor.cmd.formula_block", "$$\n«‹1›»\n$$‹2›", "‹2› / ‹1› / ‹2›"},
        BuiltInCase{"editor.cmd.table", "| A | B |\n| - | - |\n| 1 | 2 ||", " /  / "},
        BuiltInCase{"editor.cmd.horizontal_rule", "\n---\n\n|", " /  / "},
        BuiltInCase{"editor.cmd.footnote", "[^«‹1›»]‹2›", "‹2› / ‹1› / ‹2›"}),
    [](const auto& info) {
        // Takes the part after the second dot, so "editor.cmd.bold" becomes "bold". Underscores
        // may stay, but gtest allows no dots in these names.
        return QString::fromLatin1(info.param.command).section(QLatin1Char('.'), 2).toStdString();
    });

TEST(BuiltInTemplateListTest, HasEveryCommandOnceAndNothingElse)
{
    // Matches the number of rows in the table above, so a new template needs a row there and a new
    // count here.
    EXPECT_EQ(editor_templates::all().size(), 17);
    EXPECT_FALSE(editor_templates::forCommand(QStringLiteral("editor.cmd.unknown")));
    EXPECT_TRUE(editor_templates::forCommand(QStringLiteral("editor.cmd.ordered_list"))->useNumberedPrefix);
}

struct ApplyCase {
    const char* name;
    const char* before;
    const char* command;
    const char* after;
};

class TemplateOnSelectionTest : public TemplateFixture, public ::testing::TestWithParam<ApplyCase> {};

TEST_P(TemplateOnSelectionTest, Applies)
{
    load(QString::fromUtf8(GetParam().before));
    // Read back from the editor because the case's own string still holds the selection signs,
    // which are not part of the note.
    const QString before = m_editor.text();
    ASSERT_TRUE(m_commands.runCommand(QString::fromLatin1(GetParam().command)));
    EXPECT_EQ(state(), QString::fromUtf8(GetParam().after));
    m_editor.undo();
    EXPECT_EQ(m_editor.text(), before) << "one undo step";
}

// Bold puts the selection into its first hole. If that leaves one plain mark in the whole note,
// the mark goes and the caret takes its place, as in "x **abc**| y"; with an older ‹1› present,
// the new mark stays as ‹2›. Line prefixes reach every line the selection touches, even an empty
// one or one where it ends at column 0, and the selection becomes a caret at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateOnSelectionTest,
    ::testing::Values(
        ApplyCase{"boldOnSelection", "x «abc» y", "editor.cmd.bold", "x **abc**| y"},
        ApplyCase{"linkOnSelection", "«abc»", "editor.cmd.link", "[abc](«‹1:url›»)‹2›"},
        ApplyCase{"numbersAboveExistingMarks", "‹7:x› |", "editor.cmd.bold", "‹7:x› **«‹8›»**‹9›"},
        ApplyCase{"headingOnCaretLine", "ab|c", "editor.cmd.heading1", "# abc|"},
        ApplyCase{"headingOnEveryLine", "«a\n\nc»", "editor.cmd.heading1", "# a\n# \n# c|"},
        ApplyCase{"prefixesAreNotRecognised", "# Title|", "editor.cmd.heading2", "## # Title|"},
        ApplyCase{"numbered", "«a\nb\nc»", "editor.cmd.ordered_list", "1. a\n2. b\n3. c|"},
        // A bullet turns into the number; indentation and a task box stay.
        ApplyCase{"bulletBecomesNumber", "- it|em", "editor.cmd.ordered_list", "1. item|"},
        ApplyCase{"bulletsOfEachKind", "«* a\n  + b\n- [ ] c\nd»", "editor.cmd.ordered_list",
                  "1. a\n  2. b\n3. [ ] c\n4. d|"},
        ApplyCase{"dashWithoutSpaceIsText", "-x|", "editor.cmd.ordered_list", "1. -x|"},
        ApplyCase{"lineAtSelectionEndIncluded", "«a\n»b", "editor.cmd.blockquote", "> a\n> b|"},
        ApplyCase{"tableReplacesSelection", "«gone»", "editor.cmd.table", "| A | B |\n| - | - |\n| 1 | 2 ||"},
        // The lone plain mark left in the note goes, and the caret with it.
        ApplyCase{"loneOldMarkRemoved", "a‹1›b |", "editor.cmd.horizontal_rule", "a|b \n---\n\n"},
        ApplyCase{"oneOldMarkPlusNewOneStay", "‹1› «x»", "editor.cmd.bold", "‹1› **x**«‹2›»"},
        ApplyCase{"selectedMarkGoesIntoTheFirstHole", "«‹1›»", "editor.cmd.bold", "**‹1›**«‹2›»"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateExpansionTest, NumbersHolesAboveTheNoteAndKeepsDefaults)
{
    using namespace template_placeholders;
    // The note's highest number is 3, so 3 is added to each number of the template: 1 becomes 4, 2
    // becomes 5 and 3 becomes 6. This keeps new marks apart from those already in the note.
    const ExpandedTemplate link = expandTemplate(QStringLiteral("[{$2:title}]({$1:url})${3}"),
                                                 QStringLiteral("‹3›"));
    EXPECT_EQ(link.text, QStringLiteral("[‹5:title›](‹4:url›)‹6›"));
    ASSERT_EQ(link.holes.size(), 3);
    // Holes are listed in text order, so number 4 comes second, behind the title. It starts at the
    // ‹ at offset 12 and ends at 19, one past its ›.
    EXPECT_EQ(link.holes[1], (TemplateHole{4, 12, 19, true}));
    // The forms with 0 and 10 are no holes and stay as plain text. Mark brackets inside a default
    // are dropped, as they would end the mark early, and one number may be used twice.
    EXPECT_EQ(expandTemplate(QStringLiteral("${0}${10}{$1:a‹b›c}${1}"), {}).text,
              QStringLiteral("${0}${10}‹1:abc›‹1›"));
    // A number too large to hold is passed over instead of wrapping round, so the highest is 2.
    EXPECT_EQ(maxPlaceholderId(QStringLiteral("‹99999999999999999999› ‹2›")), 2);
    // The range must run from the ‹ to one past the ›. The checks below refuse a range with text
    // behind the mark, an empty one, and one that ends beyond the text.
    EXPECT_TRUE(isCompletePlaceholderSpan(QStringLiteral("a‹12›"), 1, 5));
    EXPECT_TRUE(isCompletePlaceholderSpan(QStringLiteral("‹1:a b›"), 0, 7));
    EXPECT_FALSE(isCompletePlaceholderSpan(QStringLiteral("‹1›x"), 0, 4));
    EXPECT_FALSE(isCompletePlaceholderSpan(QStringLiteral("‹1›"), 1, 1));
    EXPECT_FALSE(isCompletePlaceholderSpan(QStringLiteral("‹1›"), 0, 9));
}

struct KeyWalkCase {
    const char* name;
    const char* before;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* after;
};

class TemplateKeyTest : public TemplateFixture, public ::testing::TestWithParam<KeyWalkCase> {};

// Each case is a single key press; the text and the selection before and after it are written in
// the same notation.
TEST_P(TemplateKeyTest, Walks)
{
    load(QString::fromUtf8(GetParam().before));
    pressKey(m_editor, GetParam().key, GetParam().modifiers);
    EXPECT_EQ(state(), QString::fromUtf8(GetParam().after));
}

// Tab acts on a mark that is selected or touches the caret; inside or away from marks it indents
// by two spaces. A caret between two touching marks goes to ‹1› with either key. A selected
// default of several lines counts as a block, so Tab indents its lines and Enter replaces it with
// a line break. On other selected marks Enter removes the mark with its default and selects the
// next; when the one left is plain, that goes too and the caret stays there.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateKeyTest,
    ::testing::Values(
        KeyWalkCase{"tabNext", "**«‹1›»**‹2›", Qt::Key_Tab, Qt::NoModifier, "**‹1›**«‹2›»"},
        KeyWalkCase{"shiftTabWraps", "**«‹1›»**‹2›", Qt::Key_Backtab, Qt::ShiftModifier, "**‹1›**«‹2›»"},
        KeyWalkCase{"tabBeforeMarkSelectsIt", "**‹1›**|‹2›", Qt::Key_Tab, Qt::NoModifier, "**‹1›**«‹2›»"},
        KeyWalkCase{"shiftTabBeforeMarkSelectsIt", "**‹1›**|‹2›", Qt::Key_Backtab, Qt::ShiftModifier, "**‹1›**«‹2›»"},
        KeyWalkCase{"tabBehindMark", "**‹1›|**‹2›", Qt::Key_Tab, Qt::NoModifier, "**‹1›**«‹2›»"},
        KeyWalkCase{"shiftTabBehindMarkWraps", "**‹1›|**‹2›", Qt::Key_Backtab, Qt::ShiftModifier, "**‹1›**«‹2›»"},
        KeyWalkCase{"betweenMarksTab", "‹1›|‹2›", Qt::Key_Tab, Qt::NoModifier, "«‹1›»‹2›"},
        KeyWalkCase{"betweenMarksShiftTab", "‹1›|‹2›", Qt::Key_Backtab, Qt::ShiftModifier, "«‹1›»‹2›"},
        KeyWalkCase{"insideMarkIndents", "‹|1›", Qt::Key_Tab, Qt::NoModifier, "‹  |1›"},
        KeyWalkCase{"awayFromMarksIndents", "**x|**‹2›", Qt::Key_Tab, Qt::NoModifier, "**x  |**‹2›"},
        KeyWalkCase{"blockHoleIndents", "«‹1:a\nb›»‹2›", Qt::Key_Tab, Qt::NoModifier, "«  ‹1:a\n  b›»‹2›"},
        KeyWalkCase{"enterDropsAndMovesOn", "[‹2:title›](«‹1:url›»)‹3›", Qt::Key_Return, Qt::NoModifier,
                    "[«‹2:title›»]()‹3›"},
        KeyWalkCase{"enterOnLastButPlainFinishes", "[«‹2:title›»]()‹3›", Qt::Key_Return, Qt::NoModifier,
                    "[]()|"},
        KeyWalkCase{"enterRemovesBothMarks", "**«‹1›»**‹2›", Qt::Key_Return, Qt::NoModifier, "****|"},
        KeyWalkCase{"enterOnBlockHoleIsNewLine", "«‹1:a\nb›»", Qt::Key_Return, Qt::NoModifier, "\n|"}),
    [](const auto& info) { return std::string(info.param.name); });

class TemplateSessionTest : public TemplateFixture, public ::testing::Test {};

TEST_F(TemplateSessionTest, TypingOverAMarkLeavesTabToIndentButNextStillFindsTheFollowingMark)
{
    load(QStringLiteral("|"));
    m_commands.runCommand(QStringLiteral("editor.cmd.bold"));
    // The typed letter replaces the selected mark ‹1›, leaving ‹2› as the only mark in the note.
    typeText(m_editor, QStringLiteral("x"));
    EXPECT_EQ(state(), QStringLiteral("**x|**‹2›"));
    EXPECT_EQ(m_templates.session().currentIndex, -1);
    // No mark is current any more, but the session remembers the number just typed over, so the
    // next command still knows to go on to ‹2›.
    EXPECT_EQ(m_templates.session().anchoredId, 1);
    m_commands.runCommand(QStringLiteral("editor.cmd.template_next"));
    EXPECT_EQ(state(), QStringLiteral("**x**«‹2›»"));
    // One mark left and selected: nowhere else to go.
    EXPECT_FALSE(m_commands.canTemplateNext());
    // Away from the mark there is somewhere to go again, even though it is still the only one.
    m_editor.setSelection(LinearSelection::caret(0));
    EXPECT_TRUE(m_commands.canTemplateNext());
}

TEST_F(TemplateSessionTest, EditingTheDefaultOfTheCurrentMarkKeepsItCurrent)
{
    load(QStringLiteral("«‹1:url›»‹2›"));
    // Makes ‹1:url› the current mark first, so the check after the edit shows that it stayed
    // current.
    m_templates.updateCurrentIndexFromSelection(m_editor.selection());
    // Offsets 3 to 6 hold "url". The new default is one letter longer, so the mark's end moves
    // from 7 to 8, and the caret at 7 sits inside it, just before the ›.
    m_editor.replaceRange(3, 6, QStringLiteral("link"), LinearSelection::caret(7));
    EXPECT_EQ(m_templates.session().currentIndex, 0);
    EXPECT_EQ(m_templates.session().holes[0].end, 8);
}

TEST_F(TemplateSessionTest, RemoveAllKeepsTheCaretOffsetAndIsOneUndoStep)
{
    struct Case {
        int caret;
        int expected;
    };
    // The caret keeps its number, not its place in the words. The note shrinks from 11 units to 3,
    // so 11 is cut down to 3, while 2 stays 2 although it stood inside the first mark.
    for (const Case c : {Case{11, 3}, Case{2, 2}}) {
        m_editor.loadText(QStringLiteral("a‹1›b‹2:x›c"));
        m_editor.setSelection(LinearSelection::caret(c.caret));
        m_commands.runCommand(QStringLiteral("editor.cmd.template_remove"));
        // A mark goes together with its default, so the "x" is lost as well.
        EXPECT_EQ(m_editor.text(), QStringLiteral("abc"));
        EXPECT_EQ(m_editor.selection(), LinearSelection::caret(c.expected));
        EXPECT_FALSE(m_templates.session().isActive());
        m_editor.undo();
        EXPECT_EQ(m_editor.text(), QStringLiteral("a‹1›b‹2:x›c"));
    }
}

TEST_F(TemplateSessionTest, RescanningTheSameTextPublishesNothing)
{
    int published = 0;
    QObject::connect(&m_templates, &TemplateSessionManager::sessionChanged, [&] { ++published; });
    // The first scan changes an empty session into one with a mark and is announced. The second
    // finds an equal session and stays silent.
    m_templates.refreshSessionFromText(QStringLiteral("‹1›"));
    m_templates.refreshSessionFromText(QStringLiteral("‹1›"));
    EXPECT_EQ(published, 1);
}

} // namespace

// Marks are drawn at 0.9 of the body's size whether that size is in points or in pixels.
TEST(TemplatePlaceholderStyleTest, MarksAreNineTenthsOfTheBodyInEitherUnit) {
    QFont points;
    points.setPointSizeF(20);
    const QTextCharFormat fromPoints = templatePlaceholderTextStyle(Qt::yellow, points, Qt::black);
    EXPECT_DOUBLE_EQ(fromPoints.fontPointSize(), 18.0);

    QFont pixels;
    // A font sized in pixels reports -1 as its point size, so scaling the point size alone would
    // give a useless value here.
    pixels.setPixelSize(30);
    const QTextCharFormat fromPixels = templatePlaceholderTextStyle(Qt::yellow, pixels, Qt::black);
    EXPECT_EQ(fromPixels.intProperty(QTextFormat::FontPixelSize), 27);
    // The format must carry one unit only, so that a point size can't compete with the pixel size.
    EXPECT_FALSE(fromPixels.hasProperty(QTextFormat::FontPointSize));
}
