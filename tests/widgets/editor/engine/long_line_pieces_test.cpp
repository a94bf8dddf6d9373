// Very long lines in the editor: shown as pieces of a bounded length, while the note's text,
// offsets, lines, saves, edits, undo and copies stay exactly those of the note.
#include "widgets/editor/document/soft_breaks.h"
#include "widgets/editor/engine/editor_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int kPiece = SoftBreaks::kPieceLength;

// Letters that differ along the line, so a character out of place shows.
QString letters(int count, int seed = 0)
{
    QString text;
    text.reserve(count);
    for (int i = 0; i < count; ++i)
        text += QChar(u'a' + (i * 7 + seed) % 26);
    return text;
}

// Where two long texts part, readable in a failure.
std::string difference(const QString& actual, const QString& expected)
{
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    if (at == actual.size() && at == expected.size())
        return {};
    return QStringLiteral("sizes %1 and %2, first difference at %3: \"%4\" where \"%5\" was expected")
        .arg(actual.size())
        .arg(expected.size())
        .arg(at)
        .arg(actual.mid(std::max<qsizetype>(0, at - 5), 12), expected.mid(std::max<qsizetype>(0, at - 5), 12))
        .toStdString();
}

int longestBlock(const MarkdownEditor& editor)
{
    int longest = 0;
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

// The document holds the note's text and nothing but soft breaks besides, every block of a
// bounded length, no piece empty.
void expectPiecesHold(const MarkdownEditor& editor, const QString& note, int limit)
{
    QString shown = editor.document()->toRawText();
    const auto& breaks = editor.noteDocument().softBreaks().positions();
    for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) {
        ASSERT_LT(*it, shown.size());
        ASSERT_EQ(shown[*it], QChar::ParagraphSeparator);
        shown.remove(*it, 1);
    }
    shown.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    EXPECT_EQ(difference(shown, note), "") << "the document";
    EXPECT_EQ(difference(editor.text(), note), "") << "the editor's text";
    EXPECT_LE(longestBlock(editor), limit);
    for (QTextBlock block = editor.document()->begin(); block.isValid(); block = block.next()) {
        if (SoftBreaks::isContinuation(block)) {
            EXPECT_GT(block.length(), 1) << "an empty piece at " << block.position();
            EXPECT_FALSE(block.text().front().isLowSurrogate()) << "a pair cut in two";
        }
    }
}

// Puts the caret at the start of a piece: the side of a soft break a caret moved there by the
// arrow keys or a click may sit on.
void caretAtPieceStart(MarkdownEditor& editor, const QTextBlock& piece)
{
    ASSERT_TRUE(SoftBreaks::isContinuation(piece));
    QTextCursor cursor(editor.document());
    cursor.setPosition(piece.position());
    editor.setTextCursor(cursor);
}

QTextBlock secondPiece(const MarkdownEditor& editor, int line)
{
    return editor.lineBlock(line).next();
}

struct LoadCase {
    const char* name;
    QString note;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongLineLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LongLineLoadTest, ShowsPiecesButKeepsTheNoteItsLinesAndItsSavedBytes)
{
    const QString& note = GetParam().note;
    MarkdownEditor editor;
    // The load tells of its change once: a change per piece had every listener read the whole
    // text once per piece (a second for a million characters).
    int changes = 0;
    QObject::connect(editor.document(), &QTextDocument::contentsChange, [&] { ++changes; });
    editor.loadText(note);
    EXPECT_LE(changes, 3);
    QString normalized = note;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    expectPiecesHold(editor, normalized, kPiece);
    EXPECT_FALSE(editor.noteDocument().softBreaks().isEmpty());
    // Saved untouched: the very same text.
    EXPECT_EQ(editor.textForSaving(), note);

    const QStringList lines = normalized.split(QLatin1Char('\n'));
    ASSERT_EQ(editor.lineCount(), lines.size());
    int start = 0;
    for (int line = 0; line < lines.size(); ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(editor.lineText(line), lines[line]);
        EXPECT_EQ(editor.offsetOf({line, 0}), start);
        // Columns across the pieces, the line's end and past it (clamped).
        for (const int column : {1, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 5,
                                 int(lines[line].size()), int(lines[line].size()) + 9}) {
            const int clamped = std::min(column, int(lines[line].size()));
            EXPECT_EQ(editor.offsetOf({line, column}), start + clamped);
            EXPECT_EQ(editor.positionOf(start + clamped), (LinePosition{line, clamped}));
        }
        start += int(lines[line].size()) + 1;
    }
    // Selections at and around soft breaks come back as they were set.
    for (const int at : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 7}) {
        for (const LinearSelection sel :
             {LinearSelection::caret(at), LinearSelection{at - 3, at}, LinearSelection{at, at + 3},
              LinearSelection{at + 3, at}}) {
            editor.setSelection(sel);
            EXPECT_EQ(editor.selection(), sel) << at;
        }
    }
}

QString surrogateLine()
{
    // Pairs everywhere, so a cut falls between the halves of one unless it is moved.
    QString line;
    while (line.size() < 3 * kPiece + 11)
        line += QStringLiteral("\U0001F600a");
    return line;
}

INSTANTIATE_TEST_SUITE_P(
    Notes, LongLineLoadTest,
    ::testing::Values(
        LoadCase{"a million letters alone", QStringLiteral("# ") + letters(1000000)},
        LoadCase{"between short lines",
                 QStringLiteral("first\n\n# ") + letters(30000) + QStringLiteral("\nlast\n")},
        LoadCase{"two long lines, CRLF",
                 QStringLiteral("a\r\n") + letters(9000) + QStringLiteral("\r\n") +
                     letters(kPiece + 1, 3) + QStringLiteral("\r\nz")},
        LoadCase{"surrogate pairs", QStringLiteral("x\n") + surrogateLine()}),
    [](const auto& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

// Edits at and across the pieces of a long line, each compared with the same edit made to the
// note's text; undone and redone step by step afterwards.
TEST(LongLineEditTest, KeysAndCommandsAtPieceBoundariesChangeOnlyTheNote)
{
    const QString intro = QStringLiteral("intro\n");
    QString note = intro + letters(20000) + QStringLiteral("\nend");
    MarkdownEditor editor;
    editor.loadText(note);
    const std::vector<int> loadedBreaks = editor.noteDocument().softBreaks().positions();
    const int boundary = int(intro.size()) + kPiece;
    auto clip = [](const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
    };

    struct Step {
        const char* name;
        std::function<void()> edit;
        std::function<void(QString&)> model;
    };
    int at = 0;
    int count = 0;
    const QList<Step> steps = {
        {"type at the end of a piece",
         [&] { editor.setSelection(LinearSelection::caret(boundary)); typeText(editor, QStringLiteral("Q")); },
         [&](QString& t) { t.insert(boundary, QStringLiteral("Q")); }},
        {"type at the start of a piece",
         [&] { caretAtPieceStart(editor, secondPiece(editor, 1)); at = editor.selection().start(); typeText(editor, QStringLiteral("R")); },
         [&](QString& t) { t.insert(at, QStringLiteral("R")); }},
        {"backspace at the start of a piece takes the character before the break",
         [&] { caretAtPieceStart(editor, secondPiece(editor, 1).next()); at = editor.selection().start(); pressKey(editor, Qt::Key_Backspace); },
         [&](QString& t) { t.remove(at - 1, 1); }},
        {"delete at the end of a piece takes the character after the break",
         [&] {
             const QTextBlock piece = secondPiece(editor, 1);
             QTextCursor cursor(editor.document());
             cursor.setPosition(piece.position() + piece.length() - 1);
             editor.setTextCursor(cursor);
             at = editor.selection().start();
             pressKey(editor, Qt::Key_Delete);
         },
         [&](QString& t) { t.remove(at, 1); }},
        {"enter inside a piece",
         [&] { at = boundary + kPiece + 100; editor.setSelection(LinearSelection::caret(at)); pressKey(editor, Qt::Key_Return); },
         [&](QString& t) { t.insert(at, QStringLiteral("\n")); }},
        {"enter at the start of a piece",
         [&] { caretAtPieceStart(editor, secondPiece(editor, 2)); at = editor.selection().start(); pressKey(editor, Qt::Key_Return); },
         [&](QString& t) { t.insert(at, QStringLiteral("\n")); }},
        {"paste a long line into a piece",
         [&] { clip(letters(3 * kPiece, 5)); at = boundary - 10; editor.setSelection(LinearSelection::caret(at)); editor.paste(); },
         [&](QString& t) { t.insert(at, letters(3 * kPiece, 5)); }},
        {"a range replaced across a soft break",
         [&] { editor.replaceRange(boundary - 2, boundary + 2, QStringLiteral("-\n-"), LinearSelection::caret(0)); },
         [&](QString& t) { t.replace(boundary - 2, 4, QStringLiteral("-\n-")); }},
        {"a selection over soft breaks removed by a key",
         [&] { editor.setSelection({boundary + 50, boundary + 2 * kPiece}); pressKey(editor, Qt::Key_Backspace); },
         [&](QString& t) { t.remove(boundary + 50, 2 * kPiece - 50); }},
        {"a piece typed empty is no empty block",
         [&] {
             // The first piece of the last long line shrinks to nothing from its end.
             const QTextBlock first = editor.lineBlock(editor.lineCount() - 2);
             ASSERT_TRUE(SoftBreaks::isContinuation(first.next()));
             at = editor.noteOffset(first.position());
             count = first.length() - 1;
             editor.replaceRange(at, at + count, {}, LinearSelection::caret(0));
         },
         [&](QString& t) { t.remove(at, count); }},
        {"the line move command carries the pieces along",
         [&] { editor.setSelection(LinearSelection::caret(int(intro.size()) + 3)); editor.moveSelectedLines(false); },
         [&](QString& t) {
             QStringList lines = t.split(QLatin1Char('\n'));
             lines.swapItemsAt(1, 2);
             t = lines.join(QLatin1Char('\n'));
         }},
    };
    QStringList history{note};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit();
        step.model(note);
        expectPiecesHold(editor, note, 2 * kPiece);
        history << note;
        editor.closeUndoStep();
    }
    // Every step is one undo step, the pieces' marks coming back with the text.
    for (qsizetype i = history.size() - 2; i >= 0; --i) {
        SCOPED_TRACE(i);
        editor.undo();
        expectPiecesHold(editor, history[i], 2 * kPiece);
    }
    EXPECT_EQ(editor.noteDocument().softBreaks().positions(), loadedBreaks);
    for (qsizetype i = 1; i < history.size(); ++i) {
        SCOPED_TRACE(i);
        editor.redo();
        expectPiecesHold(editor, history[i], 2 * kPiece);
    }
}

TEST(LongLineEditTest, TypingGrowsAPieceAndAReloadOrPasteCutsLongLines)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("short"));
    EXPECT_TRUE(editor.noteDocument().softBreaks().isEmpty());
    const QString line = letters(5 * kPiece);
    // A reload from outside: one undo step, no block over the limit.
    editor.reloadText(QStringLiteral("a\n") + line);
    expectPiecesHold(editor, QStringLiteral("a\n") + line, 2 * kPiece);
    EXPECT_FALSE(editor.noteDocument().softBreaks().isEmpty());
    EXPECT_EQ(editor.textForSaving(), QStringLiteral("a\n") + line);
    editor.undo();
    expectPiecesHold(editor, QStringLiteral("short"), kPiece);
    EXPECT_TRUE(editor.noteDocument().softBreaks().isEmpty());

    // Typed keys grow the piece at the caret up to twice its length, then it is cut.
    // (Inserted, so it is not cut as a load would.)
    editor.loadText(QStringLiteral("b\n"));
    editor.replaceRange(2, 2, letters(2 * kPiece - 2), LinearSelection::caret(0));
    EXPECT_TRUE(editor.noteDocument().softBreaks().isEmpty());
    editor.moveCaretToDocumentEnd();
    typeText(editor, QStringLiteral("xyz"));
    expectPiecesHold(editor, QStringLiteral("b\n") + letters(2 * kPiece - 2) + QStringLiteral("xyz"),
                     2 * kPiece);
    EXPECT_FALSE(editor.noteDocument().softBreaks().isEmpty());
    EXPECT_EQ(editor.selection(), LinearSelection::caret(editor.textLength()));
    editor.undo();
    EXPECT_EQ(editor.text(), QStringLiteral("b\n") + letters(2 * kPiece - 2));
}

// Text that replaces a selection from a line's start into a piece of a later line: the line
// break before the selection stays a line break, whichever way the text comes.
TEST(LongLineEditTest, ReplacingASelectionEndingInAPieceKeepsTheLineBreakBeforeIt)
{
    const QString note = QStringLiteral("first\nsecond\n") + letters(3 * kPiece);
    const int from = 6; // the start of "second"
    const int to = 13 + kPiece + 10; // inside the long line's second piece
    QString expected = note;
    expected.replace(from, to - from, QStringLiteral("Z"));
    struct Case {
        const char* name;
        std::function<void(MarkdownEditor&)> replace;
    };
    const Case cases[] = {
        {"a typed key", [](MarkdownEditor& e) { typeText(e, QStringLiteral("Z")); }},
        {"an input method's commit",
         [](MarkdownEditor& e) {
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("Z"));
             QCoreApplication::sendEvent(&e, &commit);
         }},
        {"a paste",
         [](MarkdownEditor& e) {
             auto* data = new QMimeData;
             data->setText(QStringLiteral("Z"));
             QGuiApplication::clipboard()->setMimeData(data);
             e.paste();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkdownEditor editor;
        editor.loadText(note);
        editor.setSelection({from, to});
        c.replace(editor);
        expectPiecesHold(editor, expected, 2 * kPiece);
        EXPECT_EQ(editor.lineCount(), 2);
        editor.undo();
        expectPiecesHold(editor, note, kPiece);
    }
}

// The two sides of a soft break are one place in the note: each arrow key moves one character.
TEST(LongLineEditTest, ArrowKeysStepOverASoftBreakAsOverAnyCharacter)
{
    MarkdownEditor editor;
    editor.loadText(QStringLiteral("x\n") + letters(2 * kPiece));
    const int boundary = 2 + kPiece;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        int from;
        LinearSelection after;
    };
    for (const Case& c : {Case{"right at a piece's end", Qt::Key_Right, Qt::NoModifier, boundary, LinearSelection::caret(boundary + 1)},
                          Case{"right before a piece's end", Qt::Key_Right, Qt::NoModifier, boundary - 1, LinearSelection::caret(boundary)},
                          Case{"left after a piece's start", Qt::Key_Left, Qt::NoModifier, boundary + 1, LinearSelection::caret(boundary)},
                          Case{"shift+right over the break", Qt::Key_Right, Qt::ShiftModifier, boundary, LinearSelection{boundary, boundary + 1}}}) {
        SCOPED_TRACE(c.name);
        editor.setSelection(LinearSelection::caret(c.from));
        pressKey(editor, c.key, c.modifiers);
        EXPECT_EQ(editor.selection(), c.after);
    }
    // From the start of the piece, left takes the character before the break.
    caretAtPieceStart(editor, editor.lineBlock(1).next());
    pressKey(editor, Qt::Key_Left);
    EXPECT_EQ(editor.selection(), LinearSelection::caret(boundary - 1));
}

TEST(LongLineEditTest, ACopyAcrossASoftBreakHoldsOnlyTheNotesText)
{
    MarkdownEditor editor;
    const QString note = QStringLiteral("x\n") + letters(3 * kPiece);
    editor.loadText(note);
    const int boundary = 2 + kPiece;
    for (const LinearSelection sel : {LinearSelection{boundary - 3, boundary + 3},
                                      LinearSelection{boundary + kPiece + 1, 0}}) {
        editor.setSelection(sel);
        editor.copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), note.mid(sel.start(), sel.end() - sel.start()));
    }
}

} // namespace
