// The editor widget: Enter and Backspace on Markdown items, exact text, undo steps, offsets.
#include "widgets/editor/engine/code_line_offset_utils.h"
#include "widgets/editor/engine/markdown_new_line.h"
#include "widgets/editor/engine/editor_test_support.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

struct KeyCase {
    const char* name;
    const char* before; // "|" marks the caret
    const char* after;
};

class EnterKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EnterKeyTest, ContinuesOrLeavesTheItem)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QString::fromUtf8(GetParam().before));
    pressKey(editor, Qt::Key_Return);
    EXPECT_EQ(withCaret(editor), QString::fromUtf8(GetParam().after));
}

INSTANTIATE_TEST_SUITE_P(
    Items, EnterKeyTest,
    ::testing::Values(
        KeyCase{"minus", "- a|", "- a\n- |"}, KeyCase{"asterisk", "* a|", "* a\n* |"},
        KeyCase{"plus", "+ a|", "+ a\n+ |"},
        KeyCase{"checkedTaskContinuesUnchecked", "- [x] done|", "- [x] done\n- [ ] |"},
        KeyCase{"emptyTaskIsLeft", "- [ ] |", "\n|"},
        KeyCase{"emptyTaskWithoutSpaceIsLeft", "- [ ]|", "\n|"},
        KeyCase{"orderedThree", "3. a|", "3. a\n4. |"},
        KeyCase{"orderedNineToTen", "9. a|", "9. a\n10. |"},
        KeyCase{"leadingZero", "007. a|", "007. a\n8. |"},
        KeyCase{"belowKeepsNumbers", "1. a|\n2. b", "1. a\n2. |\n2. b"},
        KeyCase{"nestedBullet", "  - ab|", "  - ab\n  - |"},
        KeyCase{"quote", "> a|", "> a\n> |"}, KeyCase{"nestedQuote", "> > a|", "> > a\n> |"},
        KeyCase{"quotedList", "> - a|", "> - a\n> |"},
        KeyCase{"emptyBulletEndsList", "- |", "\n|"},
        KeyCase{"emptyNestedBulletKeepsIndent", "  - |", "  \n  |"},
        KeyCase{"emptyNumberEndsList", "1. |", "\n|"},
        KeyCase{"bulletWithoutSpaceIsText", "-abc|", "-abc\n|"},
        KeyCase{"parenNumberIsText", "1) a|", "1) a\n|"},
        KeyCase{"braceIndents", "  f() {|", "  f() {\n    |"},
        KeyCase{"whitespaceLineKeepsSpaces", "   |", "   \n   |"},
        KeyCase{"splitsLineAfterCaret", "- ab|cd", "- ab\n- |cd"},
        KeyCase{"replacesSelection", "- a[bc]d", "- a\n- |d"},
        // A number that does not fit 64 bits is no ordered item and must not overflow.
        KeyCase{"hugeNumberIsText", "99999999999999999999. a|", "99999999999999999999. a\n|"},
        KeyCase{"largestNumberIsText", "9223372036854775807. a|", "9223372036854775807. a\n|"},
        KeyCase{"quoteAfterHugeNumber", "> 99999999999999999999. a|", "> 99999999999999999999. a\n> |"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackspaceKeyTest, RemovesTheWholeContinuationThenJoinsLines)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("  - [ ] a|"));
    pressKey(editor, Qt::Key_Return);
    ASSERT_EQ(withCaret(editor), QStringLiteral("  - [ ] a\n  - [ ] |"));
    pressKey(editor, Qt::Key_Backspace);
    EXPECT_EQ(withCaret(editor), QStringLiteral("  - [ ] a\n|"));
    pressKey(editor, Qt::Key_Backspace);
    EXPECT_EQ(withCaret(editor), QStringLiteral("  - [ ] a|"));
}

TEST(BackspaceKeyTest, TypingKeepsThePrefixButACaretMoveOutOfItDoesNotRemoveIt)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("- a|"));
    pressKey(editor, Qt::Key_Return);
    typeText(editor, QStringLiteral("x"));
    pressKey(editor, Qt::Key_Backspace); // removes "x" only
    EXPECT_EQ(withCaret(editor), QStringLiteral("- a\n- |"));
    pressKey(editor, Qt::Key_Backspace); // the record was used up: one character
    EXPECT_EQ(withCaret(editor), QStringLiteral("- a\n-|"));
}

TEST(BackspaceKeyTest, DeletingASelectionForgetsTheContinuation)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("- a|"));
    pressKey(editor, Qt::Key_Return);
    typeText(editor, QStringLiteral("xy"));
    editor.setSelection({7, 8});
    pressKey(editor, Qt::Key_Backspace);
    editor.setSelection(LinearSelection::caret(6));
    pressKey(editor, Qt::Key_Backspace);
    EXPECT_EQ(withCaret(editor), QStringLiteral("- a\n-|x"));
}

TEST(EditorUndoTest, EnterAndPrefixBackspaceAreOneUndoStepEach)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("- a|"));
    EXPECT_FALSE(editor.canUndo());
    pressKey(editor, Qt::Key_Return);
    pressKey(editor, Qt::Key_Backspace);
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("- a\n- "));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("- a"));
    editor.redo();
    EXPECT_EQ(editor.text(), QStringLiteral("- a\n- "));
}

// One undo takes back what was typed since the last pause, save, caret move or line break,
// never a sentence typed before it.
TEST(EditorUndoTest, OneUndoStopsAtThePauseSaveCaretMoveOrLineBreakBeforeIt)
{
    const QString first = QStringLiteral("First sentence here.");
    struct Case {
        const char* name;
        std::function<void(MarkdownEditor&)> between;
        const char* typedAfter;
        // The text after one undo, and after a second one.
        QString afterOne;
        QString afterTwo;
    };
    const Case cases[] = {
        {"typing on without a pause is one step", [](MarkdownEditor&) {}, " Second.", QString(),
         QString()},
        {"a pause",
         [](MarkdownEditor&) { QTest::qWait(MarkdownEditor::kUndoPauseMs + 300); }, " Second.",
         first, QString()},
        {"a save", [](MarkdownEditor& e) { e.closeUndoStep(); }, " Second.", first, QString()},
        {"the caret moved away and back by key",
         [](MarkdownEditor& e) {
             QTest::keyClick(&e, Qt::Key_Left);
             QTest::keyClick(&e, Qt::Key_Right);
         },
         " Second.", first, QString()},
        {"the caret put at the start by a click",
         [](MarkdownEditor& e) {
             QTest::mouseClick(e.viewport(), Qt::LeftButton, {},
                               e.cursorRect(QTextCursor(e.document())).center());
         },
         "Title: ", first, QString()},
        {"a line break", [](MarkdownEditor& e) { QTest::keyClick(&e, Qt::Key_Return); },
         "Second.", first + QLatin1Char('\n'), first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditor editor;
        editor.resize(600, 300);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        editor.loadText(QString());
        QTest::keyClicks(&editor, first);
        c.between(editor);
        QTest::keyClicks(&editor, QString::fromUtf8(c.typedAfter));
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor.text(), c.afterOne);
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor.text(), c.afterTwo);
    }
}

// Undoing a line break leaves the caret where the break was, not at the start of its line;
// redo puts it after what came back.
TEST(EditorUndoTest, UndoingALineBreakLeavesTheCaretWhereItWas)
{
    const KeyCase cases[] = {
        {"end of a line", "First line|", "First line|"},
        {"inside a line", "ab|cd", "ab|cd"},
        {"continued list item", "- milk|", "- milk|"},
        {"second line", "one\ntwo|", "one\ntwo|"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditor editor;
        loadWithCaret(editor, QString::fromUtf8(c.before));
        pressKey(editor, Qt::Key_Return);
        pressKey(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(withCaret(editor), QString::fromUtf8(c.after));
    }
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("ab|cd"));
    pressKey(editor, Qt::Key_Return);
    editor.undo();
    editor.redo();
    EXPECT_EQ(withCaret(editor), QStringLiteral("ab\n|cd"));
}

TEST(EditorUndoTest, CaretMovesAreNoUndoSteps)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("abc"));
    editor.setSelection({0, 2});
    editor.setSelection(LinearSelection::caret(3));
    EXPECT_FALSE(editor.canUndo());
}

TEST(EditorUndoTest, ProgrammaticValueIsAnUndoableSpliceNotAReset)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("one\ntwo\nthree"));
    typeText(editor, QStringLiteral("0"));
    editor.applyValue(QStringLiteral("0one\nTWO\nthree"), LinearSelection::caret(5));
    EXPECT_EQ(editor.text(), QStringLiteral("0one\nTWO\nthree"));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("0one\ntwo\nthree"));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("one\ntwo\nthree"));
}

TEST(EditorUndoTest, LoadingAnotherNoteStartsAFreshHistory)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("a"));
    typeText(editor, QStringLiteral("b"));
    ASSERT_TRUE(editor.canUndo());
    editor.loadText(QStringLiteral("other"));
    EXPECT_FALSE(editor.canUndo());
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("other"));
}

// The stored text changed elsewhere (another device's save): the editor takes it as one undo
// step, also for a note in the trash, without handing it back as an edit to save.
TEST(EditorUndoTest, AReloadFromOutsideIsOneUndoStepButNoEditToSave)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("a"));
    QSignalSpy saveable(&editor.noteDocument(), &NoteDocument::saveableTextChanged);
    typeText(editor, QStringLiteral("b"));
    ASSERT_EQ(saveable.count(), 1);
    const quint64 edits = editor.noteDocument().userEditCount();

    editor.setReadOnly(true);
    editor.reloadText(QStringLiteral("from the store"));
    EXPECT_TRUE(editor.isReadOnly());
    EXPECT_EQ(editor.text(), QStringLiteral("from the store"));
    EXPECT_EQ(editor.selection(), LinearSelection::caret(0));
    EXPECT_EQ(saveable.count(), 1);
    EXPECT_EQ(editor.noteDocument().userEditCount(), edits);
    EXPECT_EQ(editor.noteDocument().savedText(), QStringLiteral("from the store"));

    editor.setReadOnly(false);
    typeText(editor, QStringLiteral(">"));
    ASSERT_EQ(saveable.count(), 2);
    EXPECT_EQ(saveable.at(1).at(0).toString(), QStringLiteral(">from the store"));
    EXPECT_EQ(editor.noteDocument().userEditCount(), edits + 1);
    editor.undo();
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("ba")) << "typed before the caret at the start";
}

// Characters a plain-text editor's usual conversions would change.
TEST(EditorTextTest, SpecialCharactersRoundTripExactly)
{
    const QString text = QStringLiteral("a\u00A0b\u2028c 😀 \u200Bd\n\t- x\u00A0\n");
    MarkdownEditor editor;
    editor.loadText(text);
    EXPECT_EQ(editor.text(), text);
    EXPECT_EQ(editor.textLength(), text.size());
    // Offsets are UTF-16 units: the emoji is two.
    editor.setSelection({6, 8});
    EXPECT_EQ(editor.text().mid(6, 2), QStringLiteral("😀"));

    // Copy and paste of the whole text keeps it too.
    editor.selectAll();
    editor.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    editor.setSelection(LinearSelection::caret(editor.textLength()));
    editor.paste();
    EXPECT_EQ(editor.text(), text + text);
}

TEST(EditorTextTest, LineBreaksBecomeOneUnitEach)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("a\r\nb\rc\n"));
    EXPECT_EQ(editor.text(), QStringLiteral("a\nb\nc\n"));
    auto* data = new QMimeData;
    data->setText(QStringLiteral("x\r\ny"));
    QGuiApplication::clipboard()->setMimeData(data);
    editor.setSelection(LinearSelection::caret(0));
    editor.paste();
    EXPECT_EQ(editor.text(), QStringLiteral("x\nya\nb\nc\n"));
}

TEST(EditorTextTest, CrlfNotesAreStoredWithCrlfAgain)
{
    struct Case {
        const char* loaded;
        const char* edited; // after typing "x" at the start
        const char* saved;
    };
    for (const Case c : {Case{"a\r\nb\r\n", "xa\nb\n", "xa\r\nb\r\n"},
                         Case{"a\r\nb\n", "xa\nb\n", "xa\nb\n"},
                         Case{"a\rb", "xa\nb", "xa\nb"},
                         Case{"a\u2028b\u00A0", "xa\u2028b\u00A0", "xa\u2028b\u00A0"}}) {
        MarkdownEditor editor;
        editor.loadText(QString::fromUtf8(c.loaded));
        typeText(editor, QStringLiteral("x"));
        EXPECT_EQ(editor.text(), QString::fromUtf8(c.edited));
        EXPECT_EQ(editor.textForSaving(), QString::fromUtf8(c.saved));
    }
}

TEST(EditorTextTest, ShiftEnterInsertsALineBreakNotU2028)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("- a|"));
    pressKey(editor, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_FALSE(editor.text().contains(QChar(0x2028)));
    EXPECT_EQ(withCaret(editor), QStringLiteral("- a\n- |"));
}

// The text is held between edits and takes each change as it comes; read whole again from the
// document after every step, it must be the same.
TEST(EditorTextTest, TheHeldTextFollowsEveryKindOfEdit)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("# T\n\n- a\u00A0b\n- c\u2028d\n\n```\ncode\n```\nend"));
    auto documentText = [&] {
        QString whole = editor.document()->toRawText();
        return whole.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    };
    auto clip = [](const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
    };
    struct Step {
        const char* name;
        std::function<void()> edit;
    };
    const QList<Step> steps = {
        {"type in a line", [&] { editor.setSelection(LinearSelection::caret(2)); typeText(editor, QStringLiteral("xy")); }},
        {"enter in a list item", [&] { editor.setSelection(LinearSelection::caret(12)); pressKey(editor, Qt::Key_Return); }},
        {"backspace joins lines", [&] { editor.setSelection(LinearSelection::caret(6)); pressKey(editor, Qt::Key_Backspace); }},
        {"delete a selection over lines", [&] { editor.setSelection({3, 15}); pressKey(editor, Qt::Key_Delete); }},
        {"paste lines with CRLF", [&] { clip(QStringLiteral("p\r\nq\u00A0\r\n")); editor.setSelection(LinearSelection::caret(4)); editor.paste(); }},
        {"undo", [&] { editor.undo(); }},
        {"redo", [&] { editor.redo(); }},
        {"type the closing fence", [&] { editor.setSelection(LinearSelection::caret(editor.textLength())); pressKey(editor, Qt::Key_Return); typeText(editor, QStringLiteral("```")); }},
        {"replace a range", [&] { editor.replaceRange(1, 5, QStringLiteral("R\nS"), LinearSelection::caret(0)); }},
        {"type at the end", [&] { editor.setSelection(LinearSelection::caret(editor.textLength())); typeText(editor, QStringLiteral("z")); }},
        {"select all and type", [&] { editor.selectAll(); typeText(editor, QStringLiteral("w")); }},
        {"backspace to empty", [&] { pressKey(editor, Qt::Key_Backspace); }},
        {"load another text", [&] { editor.loadText(QStringLiteral("new\ntext")); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(editor.text(), documentText()) << "before";
        step.edit();
        EXPECT_EQ(editor.text(), documentText());
        EXPECT_EQ(editor.textLength(), documentText().size());
    }
}

// A U+2029 is a line break on screen, but the note keeps it: an edit keeps every one it did not
// touch and makes none of its own. "¶" stands for U+2029 and "~" for a line of 9000 letters
// (shown as pieces); "|" is the caret, "[" and "]" a selection.
TEST(EditorTextTest, AParagraphSeparatorStaysWhatItIsThroughEdits)
{
    const QString longRun(9000, QLatin1Char('w'));
    const auto note = [&](const char* marked) {
        return QString::fromUtf8(marked)
            .replace(QStringLiteral("¶"), QString(QChar::ParagraphSeparator))
            .replace(QLatin1Char('~'), longRun);
    };
    struct Case {
        const char* name;
        const char* loaded;
        std::function<void(MarkdownEditor&)> edit;
        const char* after;
    };
    const auto type = [](const char* text) {
        return [text](MarkdownEditor& e) { typeText(e, QString::fromUtf8(text)); };
    };
    const auto key = [](int k) { return [k](MarkdownEditor& e) { pressKey(e, k); }; };
    const auto undone = [](std::function<void(MarkdownEditor&)> edit) {
        return [edit](MarkdownEditor& e) {
            edit(e);
            e.undo();
        };
    };
    const QList<Case> cases = {
        {"typed on another line", "a¶b\nc|", type("x"), "a¶b\ncx|"},
        {"typed in its line", "a¶b|\nc", type("x"), "a¶bx|\nc"},
        {"at the start", "¶a|", type("x"), "¶ax|"},
        {"at the end", "|a¶", type("x"), "x|a¶"},
        {"beside U+2028", "a\u2028¶¶\u2028b|", type("x"), "a\u2028¶¶\u2028bx|"},
        {"in long lines", "~¶~\n~|", type("x"), "~¶~\n~x|"},
        {"between long lines, typed in the second", "~¶|~", type("x"), "~¶x|~"},
        {"Enter after it", "a¶|b", key(Qt::Key_Return), "a¶\n|b"},
        {"Enter in the line after it", "a¶b|c", key(Qt::Key_Return), "a¶b\n|c"},
        {"Enter before it", "a|¶b", key(Qt::Key_Return), "a\n|¶b"},
        {"Backspace takes it", "a¶|b", key(Qt::Key_Backspace), "a|b"},
        {"Backspace joins the empty line after it", "x¶\n|y", key(Qt::Key_Backspace), "x¶|y"},
        {"Delete joins the empty line after it", "x¶|\ny", key(Qt::Key_Delete), "x¶|y"},
        {"a selection after it typed over", "a¶[b\nc]", type("z"), "a¶z|"},
        {"a selection over it typed over", "[a¶b]\nc", type("z"), "z|\nc"},
        {"undo of an edit elsewhere", "a¶b\nc|", undone(type("x")), "a¶b\nc|"},
        {"undo of its removal", "a¶|b", undone(key(Qt::Key_Backspace)), "a¶|b"},
        {"undo of a removal of lines around it", "[a\nb¶c\nd]", undone(key(Qt::Key_Delete)),
         "a\nb¶c\nd|"},
        {"a line moved up over it", "a¶b\nc|", [](MarkdownEditor& e) { e.moveSelectedLines(true); },
         "a¶c|\nb"},
        {"a line moved down over it", "a|¶b\nc", [](MarkdownEditor& e) { e.moveSelectedLines(false); },
         "b¶a|\nc"},
        {"lines indented", "[a¶b]", [](MarkdownEditor& e) { e.indentSelection(false); },
         "[  a¶  b]"},
        {"a replacement of the whole text", "a¶b|",
         [](MarkdownEditor& e) { e.applyValue(e.text().toUpper(), LinearSelection::caret(0)); },
         "|A¶B"},
        {"the text reloaded", "|x",
         [&](MarkdownEditor& e) { e.reloadText(note("a¶b\nc¶")); }, "|a¶b\nc¶"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditor editor;
        loadWithCaret(editor, note(c.loaded));
        c.edit(editor);
        EXPECT_EQ(withCaret(editor), note(c.after));
        // Read whole again from the document, the text is the same.
        QString whole;
        for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
            if (block.position() > 0 && !SoftBreaks::isContinuation(block))
                whole += SoftBreaks::followsParagraphSeparator(block) ? QChar::ParagraphSeparator
                                                                      : QChar(u'\n');
            whole += block.text();
        }
        EXPECT_EQ(whole, editor.text());
        EXPECT_EQ(editor.textForSaving(), editor.text());
    }
}

TEST(EditorTextTest, EmptyDocumentHasOneEmptyLine)
{
    MarkdownEditor editor;
    editor.loadText({});
    EXPECT_EQ(editor.lineCount(), 1);
    EXPECT_EQ(editor.offsetOf({5, 3}), 0);
    EXPECT_EQ(editor.positionOf(9), (LinePosition{0, 0}));
}

// Auto-indent inside code leaves spaces on the next line; a fence typed there must still close
// the block, so it takes the opening fence's indentation.
TEST(ClosingFenceTest, TypingTheFenceOnAnAutoIndentedLineClosesTheBlock)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QStringLiteral("```c\nint f() {\n  if (x) {|"));
    pressKey(editor, Qt::Key_Return);
    ASSERT_EQ(withCaret(editor), QStringLiteral("```c\nint f() {\n  if (x) {\n    |"));
    typeText(editor, QStringLiteral("```"));
    EXPECT_EQ(withCaret(editor), QStringLiteral("```c\nint f() {\n  if (x) {\n```|"));
    // Further text after the fence is typed where the caret is.
    pressKey(editor, Qt::Key_Return);
    typeText(editor, QStringLiteral("after"));
    EXPECT_EQ(withCaret(editor), QStringLiteral("```c\nint f() {\n  if (x) {\n```\nafter|"));
}

struct FenceCase {
    const char* name;
    const char* before; // the caret ends the line the last character is typed on
    const char* typed;
    const char* after;
};

class ClosingFenceCaseTest : public ::testing::TestWithParam<FenceCase> {};

TEST_P(ClosingFenceCaseTest, OnlyAClosingFenceIsReindented)
{
    MarkdownEditor editor;
    loadWithCaret(editor, QString::fromUtf8(GetParam().before));
    typeText(editor, QString::fromUtf8(GetParam().typed));
    EXPECT_EQ(withCaret(editor), QString::fromUtf8(GetParam().after));
}

INSTANTIATE_TEST_SUITE_P(
    Fences, ClosingFenceCaseTest,
    ::testing::Values(
        FenceCase{"tildes", "~~~\nx\n    |", "~~~", "~~~\nx\n~~~|"},
        FenceCase{"indentedOpeningInList", "- a\n  ```\n  x\n      |", "```",
                  "- a\n  ```\n  x\n  ```|"},
        FenceCase{"longerOpeningNeedsItsLength", "````\nx\n    |", "```", "````\nx\n    ```|"},
        FenceCase{"longerOpeningReached", "````\nx\n    |", "````", "````\nx\n````|"},
        FenceCase{"otherMarkIsContent", "```\nx\n    |", "~~~", "```\nx\n    ~~~|"},
        FenceCase{"outsideABlock", "```\nx\n```\n    |", "```", "```\nx\n```\n    ```|"},
        FenceCase{"alreadyAligned", "```\nx\n|", "```", "```\nx\n```|"},
        FenceCase{"secondBlock", "```\na\n```\n\n```py\nb\n    |", "```",
                  "```\na\n```\n\n```py\nb\n```|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OffsetUtilsTest, ConvertsBetweenLinesAndLinearOffsets)
{
    using namespace code_line_offset;
    const QStringList lines{QStringLiteral("ab"), QStringLiteral("c")};
    EXPECT_EQ(lineIndexOffsetFromLinearOffset(lines, 2), (LinePosition{0, 2}));
    EXPECT_EQ(lineIndexOffsetFromLinearOffset(lines, 3), (LinePosition{1, 0}));
    EXPECT_EQ(lineIndexOffsetFromLinearOffset(lines, 99), (LinePosition{1, 1}));
    EXPECT_EQ(lineIndexOffsetFromLinearOffset(lines, -4), (LinePosition{0, 0}));
    EXPECT_EQ(linearOffsetFromLineIndexOffset(lines, 5, 0), 3);
    EXPECT_EQ(linearOffsetFromLineIndexOffset(lines, 0, 9), 2);
    EXPECT_EQ(linearOffsetFromLineIndexOffset({}, 3, 3), 0);
    EXPECT_EQ(lineIndexOffsetFromLinearOffset({}, 3), (LinePosition{0, 0}));
    EXPECT_EQ(splitLines(QStringLiteral("a\r\nb\rc")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(splitLines({}), QStringList{QString()});

    // The editor's own offsets agree with the utilities.
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("ab\nc"));
    for (int offset = 0; offset <= 4; ++offset)
        EXPECT_EQ(editor.positionOf(offset), lineIndexOffsetFromLinearOffset(lines, offset));
}

// An editor that tells how far down the text its view starts, in pixels.
struct PagedEditor : MarkdownEditor {
    qreal scrolledPixels() const
    {
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        const QTextBlock top = firstVisibleBlock();
        qreal above = 0;
        for (QTextBlock block = document()->firstBlock(); block != top; block = block.next())
            above += layout->blockBoundingRect(block).height();
        return above - blockBoundingGeometry(top).translated(contentOffset()).top();
    }
};

// Page Down and Page Up move the view and the caret one screen at a time through any note:
// lines that wrap into several rows (they stopped the caret on the second row of the first
// such line), Chinese text, lines long enough to be shown as pieces, and short lines.
TEST(EditorPagingTest, PageKeysMoveOneScreenThroughAnyNote)
{
    struct Case {
        const char* name;
        QString text;
    };
    QString english;
    QString chinese;
    for (int section = 1; section <= 12; ++section) {
        english += QStringLiteral("## Section %1\n\n%2\n\n")
                       .arg(section)
                       .arg(QStringLiteral("a long paragraph that wraps ").repeated(30));
        chinese += QStringLiteral("## 第%1节\n\n%2\n\n")
                       .arg(section)
                       .arg(QStringLiteral("这是一段很长的中文段落，它在窗口里会折成好几行。").repeated(25));
    }
    QString pieces;
    for (int line = 0; line < 3; ++line)
        pieces += QStringLiteral("words in a very long line ").repeated(400) + QLatin1Char('\n');
    QString shortLines;
    for (int line = 0; line < 300; ++line)
        shortLines += QStringLiteral("Line %1\n").arg(line);
    const Case cases[] = {
        {"wrapped English", english},
        {"wrapped Chinese", chinese},
        {"long-line pieces", pieces},
        {"short lines", shortLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PagedEditor editor;
        editor.loadText(c.text);
        editor.resize(600, 400);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        editor.setFocus();
        editor.setSelection(LinearSelection::caret(0));
        const qreal screen = editor.viewport()->height();
        // A row cut by the edge of the view counts as seen when its text was (the spacing of
        // the rows may be what was cut).
        const qreal row = editor.cursorRect().height() * MarkdownEditor::kLineHeight;
        const auto caretInView = [&] {
            return editor.viewport()->rect().contains(editor.cursorRect().center());
        };

        // Down to the end, one screen per key.
        int presses = 0;
        qreal top = editor.scrolledPixels();
        int caret = editor.selection().extent;
        const int end = int(c.text.size());
        while (editor.selection().extent < end - 1 && presses < 200) {
            QTest::keyClick(&editor, Qt::Key_PageDown);
            ++presses;
            const qreal now = editor.scrolledPixels();
            const int moved = editor.selection().extent;
            ASSERT_GT(moved, caret) << "press " << presses;
            EXPECT_TRUE(caretInView()) << "press " << presses;
            const bool atBottom =
                editor.verticalScrollBar()->value() == editor.verticalScrollBar()->maximum();
            EXPECT_LE(now - top, screen + row) << "press " << presses;
            if (!atBottom)
                EXPECT_GE(now - top, screen / 2) << "press " << presses;
            top = now;
            caret = moved;
        }
        EXPECT_GE(editor.selection().extent, end - 1);
        EXPECT_GT(presses, 2);
        // The last screen takes one press more: the caret goes to the end.
        EXPECT_LE(presses, int(std::ceil((top + screen) / (screen / 2))) + 1);

        // And back up to the top the same way.
        int upPresses = 0;
        while (editor.selection().extent > 0 && upPresses < 200) {
            QTest::keyClick(&editor, Qt::Key_PageUp);
            ++upPresses;
            const qreal now = editor.scrolledPixels();
            const int moved = editor.selection().extent;
            ASSERT_LT(moved, caret) << "press " << upPresses;
            EXPECT_TRUE(caretInView()) << "press " << upPresses;
            EXPECT_LE(top - now, screen + row) << "press " << upPresses;
            if (now > 0)
                EXPECT_GE(top - now, screen / 2) << "press " << upPresses;
            top = now;
            caret = moved;
        }
        EXPECT_EQ(editor.selection().extent, 0);
    }
}

} // namespace
