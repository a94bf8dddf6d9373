#include "widgets/common/json_editor/json_yaml_source_editor.h"

#include "models/json_tree_serializer.h"
#include "providers/open_note_test_support.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "logic/hostile_yaml_fixtures.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace {

using namespace testing_support;

class YamlSourceEditorTest : public ::testing::Test {
protected:
    void make(const QString& text, bool enabled = true, int delayMs = 60) {
        JsonYamlSourceEditor::Callbacks callbacks;
        callbacks.onTextChanged = [this](const QString& t) { log << QStringLiteral("text:") + t; };
        callbacks.onValidMapChanged = [this](const PropertyMap& map) {
            log << QStringLiteral("map:") + JsonTreeSerializer::encodeMetaMap(map);
        };
        callbacks.onParseError = [this](const std::optional<MetaYamlParseError>& error) {
            log << (error ? QStringLiteral("error:") + toString(error->kind)
                          : QStringLiteral("error:none"));
        };
        editor = std::make_unique<JsonYamlSourceEditor>(text, std::move(callbacks), enabled,
                                                        nullptr, delayMs);
        editor->show();
        editor->field()->setFocus();
    }

    QStringList takeLog() {
        QStringList out = log;
        log.clear();
        return out;
    }

    std::unique_ptr<JsonYamlSourceEditor> editor;
    QStringList log;
};

TEST_F(YamlSourceEditorTest, TheFirstTextIsParsedOnceWithoutCountingAsAnEdit) {
    make(QStringLiteral("a: 1\n"));
    EXPECT_TRUE(log.isEmpty()); // delivered after the first turn
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(takeLog(), (QStringList{QStringLiteral("error:none"),
                                      QStringLiteral("map:{\"a\":1}")}));
    EXPECT_FALSE(editor->hasLocalEdits());
}

// Source lines are spaced at 1.45 times the font's height, as in the note editor.
TEST_F(YamlSourceEditorTest, LinesAreSpacedAtTheSourceLineHeight) {
    make(QStringLiteral("a: 1\nb: 2\nc: 3\n"));
    QTextDocument* document = editor->field()->document();
    const QFontMetricsF metrics(editor->field()->font());
    const QTextBlock first = document->firstBlock();
    const QTextBlock second = first.next();
    const qreal height = document->documentLayout()->blockBoundingRect(first).height();
    ASSERT_TRUE(second.isValid());
    const qreal natural = first.layout()->lineAt(0).height();
    EXPECT_NEAR(height, natural * 1.45, 0.5);
    EXPECT_GT(height, metrics.height() * 1.3);
}

TEST_F(YamlSourceEditorTest, TypingParsesOnceAfterThePause) {
    make(QString());
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    takeLog();
    for (const char c : QByteArray("a: 12")) {
        QTest::keyClick(editor->field(), c);
        spin(10);
    }
    EXPECT_TRUE(editor->isParsePending());
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("map:{\"a\":12}")); }));
    spin(100);
    const QStringList entries = takeLog();
    EXPECT_EQ(entries.filter(QStringLiteral("map:")).size(), 1) << entries.join(u'|').toStdString();
    EXPECT_EQ(entries.filter(QStringLiteral("text:")).last(), QStringLiteral("text:a: 12"));
    EXPECT_TRUE(editor->hasLocalEdits());
}

TEST_F(YamlSourceEditorTest, ParentTextIsTakenUntilTheUserEdits) {
    make(QStringLiteral("a: 1\n"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    takeLog();
    editor->setParentText(QStringLiteral("a: 2\n"));
    EXPECT_EQ(editor->currentText(), QStringLiteral("a: 2\n"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    // Parsed at once, and not reported back as a user edit.
    EXPECT_EQ(takeLog(), (QStringList{QStringLiteral("error:none"),
                                      QStringLiteral("map:{\"a\":2}")}));
    EXPECT_FALSE(editor->hasLocalEdits());

    editor->field()->moveCursor(QTextCursor::End);
    EXPECT_TRUE(editor->hasLocalEdits());
    editor->setParentText(QStringLiteral("a: 3\n"));
    EXPECT_EQ(editor->currentText(), QStringLiteral("a: 2\n"));
}

TEST_F(YamlSourceEditorTest, ImmediateParseCancelsThePendingOneAndReportsBeforeReturning) {
    make(QStringLiteral("a: 1\n"), true, 10000);
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    takeLog();
    editor->field()->moveCursor(QTextCursor::End);
    editor->field()->insertPlainText(QStringLiteral("b: [1, 2\n"));
    ASSERT_TRUE(editor->isParsePending());
    const MetaYamlParseResult result = editor->parseCurrentTextImmediately();
    EXPECT_FALSE(editor->isParsePending());
    ASSERT_TRUE(std::holds_alternative<MetaYamlParseError>(result));
    const QStringList entries = takeLog();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries[0], QStringLiteral("text:a: 1\nb: [1, 2\n"));
    EXPECT_EQ(entries[1], QStringLiteral("error:MetaYamlParseErrorKind.syntax"));
}

// The parse runs off this thread; an expanding document ends as an error under the text, which
// stays as typed, and the next edit that mends it reads again.
TEST_F(YamlSourceEditorTest, AnExpandingDocumentShowsAnErrorAndKeepsTheText) {
    make(QStringLiteral("a: 1\n"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    takeLog();
    const QString hostile = hostile_yaml::nestedAliases(9);
    editor->field()->selectAll();
    editor->field()->insertPlainText(hostile);
    // Expanding up to the limit takes a while in a sanitized build.
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains(QStringLiteral("error:MetaYamlParseErrorKind.tooLarge")); },
        30000));
    EXPECT_EQ(editor->currentText(), hostile);
    EXPECT_TRUE(log.filter(QStringLiteral("map:")).isEmpty());
    takeLog();
    editor->field()->selectAll();
    editor->field()->insertPlainText(QStringLiteral("b: 2\n"));
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("map:{\"b\":2}")); }));
}

TEST_F(YamlSourceEditorTest, EditingAidsAndReadOnlyMode) {
    make(QStringLiteral("a:"));
    editor->field()->moveCursor(QTextCursor::End);
    QTest::keyClick(editor->field(), Qt::Key_Return);
    QTest::keyClick(editor->field(), Qt::Key_Tab);
    QTest::keyClicks(editor->field(), QStringLiteral("b: {"));
    QTest::keyClick(editor->field(), Qt::Key_Return);
    EXPECT_EQ(editor->currentText(), QStringLiteral("a:\n  b: {\n    "));

    make(QStringLiteral("a: 1"), false);
    editor->field()->moveCursor(QTextCursor::End);
    QTest::keyClick(editor->field(), Qt::Key_Tab);
    QTest::keyClicks(editor->field(), QStringLiteral("x"));
    EXPECT_EQ(editor->currentText(), QStringLiteral("a: 1"));
}

TEST_F(YamlSourceEditorTest, RemovedEditorDeliversNothing) {
    make(QStringLiteral("a: 1\n"));
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    takeLog();
    editor->field()->insertPlainText(QStringLiteral("b: 2\n"));
    ASSERT_TRUE(editor->isParsePending());
    editor.reset();
    spin(150);
    EXPECT_TRUE(log.isEmpty()) << log.join(u'|').toStdString();
}

// The editor inside a scrolling panel, with room above and below it.
struct ScrolledYamlEditor {
    explicit ScrolledYamlEditor(int visibleHeight) {
        scroll.setFrameShape(QFrame::NoFrame);
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto gap = [] {
            auto* filler = new QWidget;
            filler->setFixedHeight(900);
            return filler;
        };
        // Where the focus is before the field takes it.
        other = new QLineEdit;
        layout->addWidget(other);
        layout->addWidget(gap());
        editor = new JsonYamlSourceEditor(QStringLiteral("a: 1\n"), {}, true, content);
        layout->addWidget(editor);
        layout->addWidget(gap());
        scroll.setWidget(content);
        scroll.resize(400, visibleHeight);
        scroll.show();
        scroll.activateWindow();
        active = QTest::qWaitForWindowActive(&scroll);
        other->setFocus(Qt::OtherFocusReason);
        spin(20);
    }

    // Where the panel stands when the editor is centred, or, when the panel is lower than the
    // editor, when the field's lower edge meets the panel's.
    int expectedScroll() const {
        const int visible = scroll.viewport()->height();
        const int top = editor->mapTo(scroll.widget(), QPoint(0, 0)).y();
        const int centred = top + editor->height() / 2 - visible / 2;
        const int fieldBottom =
            editor->field()->mapTo(scroll.widget(), QPoint(0, editor->field()->height())).y();
        return fieldBottom > centred + visible ? fieldBottom - visible : centred;
    }

    int scrolled() const { return scroll.verticalScrollBar()->value(); }

    QScrollArea scroll;
    JsonYamlSourceEditor* editor = nullptr;
    QLineEdit* other = nullptr;
    bool active = false;
};

TEST(YamlSourceEditorScroll, FocusingTheFieldBringsTheEditorIntoView) {
    const struct {
        const char* name;
        int visibleHeight;
    } cases[] = {
        {"a panel taller than the editor centres it", 400},
        {"a panel lower than the editor shows the field's lower edge", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScrolledYamlEditor view(c.visibleHeight);
        ASSERT_TRUE(view.active);
        ASSERT_EQ(view.scrolled(), 0);
        view.editor->field()->setFocus(Qt::MouseFocusReason);
        const int expected = view.expectedScroll();
        EXPECT_TRUE(waitUntil([&] { return view.scrolled() == expected; }))
            << "scrolled to " << view.scrolled() << ", expected " << expected;
        // Still there once the second look has been taken.
        spin(JsonYamlSourceEditor::kScrollIntoViewRepeatMs + 80);
        EXPECT_EQ(view.scrolled(), expected);
    }
}

TEST(YamlSourceEditorScroll, AResizedWindowBringsTheFocusedEditorBack) {
    ScrolledYamlEditor view(300);
    ASSERT_TRUE(view.active);
    view.editor->field()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return view.scrolled() == view.expectedScroll(); }));
    spin(JsonYamlSourceEditor::kScrollIntoViewRepeatMs + 80);

    view.scroll.verticalScrollBar()->setValue(0);
    view.scroll.resize(400, 360);
    EXPECT_TRUE(waitUntil([&] { return view.scrolled() == view.expectedScroll(); }))
        << "scrolled to " << view.scrolled() << ", expected " << view.expectedScroll();

    // Without the focus a resize leaves the panel where the user put it.
    view.other->setFocus(Qt::OtherFocusReason);
    spin(JsonYamlSourceEditor::kScrollIntoViewRepeatMs + 80);
    view.scroll.verticalScrollBar()->setValue(0);
    view.scroll.resize(400, 300);
    spin(JsonYamlSourceEditor::kScrollIntoViewRepeatMs + 80);
    EXPECT_EQ(view.scrolled(), 0);
}

// Whether a pixel within three of the caret's x, halfway down its line, has `color`.
bool caretPainted(JsonYamlCodeField* field, const QColor& color) {
    const QImage shot = field->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QRect caret = field->cursorRect();
    const int y = int((caret.top() + caret.height() / 2) * ratio);
    for (int x = caret.left() - 3; x <= caret.left() + 3; ++x) {
        const QColor seen = shot.pixelColor(int(x * ratio), y);
        if (std::abs(seen.red() - color.red()) <= 8 &&
            std::abs(seen.green() - color.green()) <= 8 &&
            std::abs(seen.blue() - color.blue()) <= 8)
            return true;
    }
    return false;
}

TEST(YamlCodeFieldCaret, IsDrawnInThePrimaryColourOnlyWhileTheFieldHasFocus) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    layout->addWidget(other);
    auto* editor = new JsonYamlSourceEditor(QStringLiteral("key: value\nother: 2\n"), {}, true);
    layout->addWidget(editor);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    JsonYamlCodeField* field = editor->field();
    const QColor primary = AppTheme::current().colors.primary;

    field->setFocus(Qt::OtherFocusReason);
    for (const QTextCursor::MoveOperation move : {QTextCursor::Start, QTextCursor::EndOfLine}) {
        field->moveCursor(move);
        QApplication::processEvents();
        EXPECT_TRUE(caretPainted(field, primary)) << int(move);
    }
    other->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(caretPainted(field, primary));
}

} // namespace
