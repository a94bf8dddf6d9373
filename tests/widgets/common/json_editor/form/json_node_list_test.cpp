/*
 * Drives a JSON form through real widgets: each test parses a small JSON text into a controller,
 * shows a JsonNodeList over it, then types, clicks or moves focus. Results are read back from two
 * sides, the exported map as text and the rows as the user sees them. Nodes are addressed by paths
 * such as tags[0], which the fixture turns into ids and then into row widgets. Key and focus
 * checks need the window to be active. The last test leaves the fixture and puts a long list in a
 * scroll area to check that rows are built on demand.
 */
#include "widgets/common/json_editor/form/json_node_list.h"

#include "models/json_tree_ops.h"
#include "models/json_tree_serializer.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/json_editor/form/json_add_field_row.h"
#include "widgets/common/json_editor/form/json_node_row.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// ordered_json keeps the members in the order written, which lets the tests compare exported text
// and row order exactly. Malformed text makes parse throw.
PropertyMap mapOf(const char* json) {
    return PropertyMap::fromJson(nlohmann::ordered_json::parse(json));
}

// A form over a small property map, in an active window.
class JsonNodeListTest : public ::testing::Test {
protected:
    // Builds the controller first, since the list is created over a raw pointer to it. The window
    // has to be shown and active before a test goes on: visibility checks are false inside a
    // hidden window, and hasFocus is false in an inactive one.
    void open(const char* json, bool enabled = true) {
        controller = std::make_unique<JsonTreeController>(
            JsonTreeSerializer::importFromJson(mapOf(json)));
        window = std::make_unique<QWidget>();
        window->resize(480, 600);
        auto* layout = new QVBoxLayout(window.get());
        list = new JsonNodeList(controller.get(), enabled, window.get());
        layout->addWidget(list);
        // The stretch takes the spare height, so the list is not pulled to the full 600 of the
        // window.
        layout->addStretch(1);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        // The list in the window holds a raw pointer to the controller, so the window has to go
        // first.
        window.reset();
        controller.reset();
    }

    // Walks the tree depth first, formats the path of each node and returns the id of the first
    // match. An unknown path records a failure and yields an empty id, so callers should pass only
    // paths that exist at that moment. Ids are looked up anew on each call, because the node
    // behind a path such as tags[1] changes when items are inserted or deleted.
    QString idOf(const QString& path) const {
        std::function<std::optional<QString>(const QList<JsonNode>&)> walk =
            [&](const QList<JsonNode>& nodes) -> std::optional<QString> {
            for (const JsonNode& node : nodes) {
                const auto parts = JsonTreeOps::pathPartsToNode(controller->roots(), node.id);
                if (JsonTreeOps::formatJsonPath(*parts) == path)
                    return node.id;
                if (auto found = walk(node.children))
                    return found;
            }
            return std::nullopt;
        };
        const auto id = walk(controller->roots());
        EXPECT_TRUE(id) << "no node at " << path.toStdString();
        return id.value_or(QString());
    }
    JsonNodeRow* row(const QString& path) const { return list->rowForNode(idOf(path)); }
    // The row is dereferenced without a check, so the node must have a row: its parents have to be
    // expanded.
    QWidget* value(const QString& path) const { return row(path)->valueField(); }
    QString json() const { return JsonTreeSerializer::encodeMetaMap(controller->exportedMap()); }

    // What the form shows, one line per row.
    QStringList lines() const {
        // Add rows become their button text in brackets, and node rows become key, colon and value
        // with two spaces for each level. For example, x inside meta at depth 1 reads "  x: 2".
        QStringList out;
        for (QWidget* widget : list->rowsInOrder()) {
            if (auto* add = qobject_cast<JsonAddFieldRow*>(widget)) {
                out.append(QStringLiteral("[%1]").arg(add->button()->text()));
                continue;
            }
            auto* node = static_cast<JsonNodeRow*>(widget);
            // The key field is preferred because it holds what is on screen, typed text included.
            // Where it is absent or hidden, the key comes from the node.
            const QString key = node->keyField() && node->keyField()->isVisible()
                                    ? node->keyField()->text()
                                    : node->node().key;
            QString shown = node->valueText();
            // A visible badge replaces the value, which is how a collapsed array reads "tags: 3
            // items".
            if (node->badge() && node->badge()->isVisible())
                shown = node->badge()->text();
            out.append(QString(node->depth() * 2, QLatin1Char(' ')) + key + ": " + shown);
        }
        return out;
    }

    // Focus is checked straight away, since keys sent to a field without it would make later
    // checks fail for a misleading reason.
    void focus(QWidget* widget) {
        widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(widget->hasFocus());
    }

    std::unique_ptr<JsonTreeController> controller;
    std::unique_ptr<QWidget> window;
    JsonNodeList* list = nullptr;
};

TEST_F(JsonNodeListTest, ShowsRowsSummariesAndAddRows) {
    open(R"({"title":"Hi","n":1.5,"done":true,"tags":["a","b","c"],"meta":{"x":2}})");
    // Containers start expanded, so the first toggle collapses tags to its summary, while meta
    // still shows its child and its own add row.
    controller->toggleExpanded(idOf("tags"));
    EXPECT_EQ(lines(), (QStringList{"title: Hi", "n: 1.5", "done: true", "tags: 3 items",
                                    "meta: ", "  x: 2", "[Add]", "[+ Add root field]"}));

    controller->toggleExpanded(idOf("tags"));
    // The rows from index 3 are the five that belong to tags: its header, three items and an add
    // row. That add row names the type of the items, here string.
    EXPECT_EQ(lines().mid(3, 5),
              (QStringList{"tags: ", "  0: a", "  1: b", "  2: c", "[+ Add string]"}));
    // The root add row is last, without indentation.
    auto* last = qobject_cast<JsonAddFieldRow*>(list->rowsInOrder().last());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->layout()->contentsMargins().left(), 0);
    EXPECT_FALSE(last->item().branchStemOnlyColumn);
    // An empty value shows its hint.
    EXPECT_EQ(static_cast<QPlainTextEdit*>(value("tags[0]"))->placeholderText(), "not set");
}

TEST_F(JsonNodeListTest, LabelsFollowTheInterfaceLanguage) {
    struct Case {
        const char* name;
        const char* language;
        QStringList lines;
        const char* hint;
    } cases[] = {
        {"English",
         "en_US",
         {"a: 1 items", "o: 2 keys", "e: ", "[Add]", "[+ Add root field]"},
         "not set"},
        {"Chinese",
         "zh_CN",
         {"a: 1 项", "o: 2 个字段", "e: ", "[添加]", "[+ 添加根字段]"},
         "未设置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The language is switched before the form opens, so the labels are created in it, and the
        // switch lasts for one pass of the loop.
        testing_support::ScopedAppLanguage language(QString::fromLatin1(c.language));
        open(R"({"a":[1],"o":{"x":"","y":2},"e":[]})");
        controller->toggleExpanded(idOf("a"));
        controller->toggleExpanded(idOf("o"));
        EXPECT_EQ(lines(), c.lines);
        // The row of o.x exists only while o is expanded, so it is opened again before its hint is
        // read.
        controller->toggleExpanded(idOf("o"));
        EXPECT_EQ(static_cast<QPlainTextEdit*>(value("o.x"))->placeholderText(), c.hint);
    }
}

TEST_F(JsonNodeListTest, CommitsKeepRowsAndStructuralChangesKeepKnownRows) {
    open(R"({"a":"x","b":[1,2]})");
    JsonNodeRow* a = row("a");
    // The spy is attached after the form is open, so it counts only signals caused by the edits
    // below.
    QSignalSpy rebuilt(controller.get(), &JsonTreeController::changed);

    focus(value("a"));
    static_cast<QPlainTextEdit*>(value("a"))->moveCursor(QTextCursor::End);
    QTest::keyClicks(value("a"), "yz");
    QTest::keyClick(value("a"), Qt::Key_Return);
    EXPECT_EQ(json(), R"({"a":"xyz","b":[1,2]})");
    // A committed value reaches the map without the changed signal, so no rebuild takes place and
    // the row widget stays.
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(row("a"), a);

    // Adding an item rebuilds, but the row of a is the same widget with its text.
    auto* add = qobject_cast<JsonAddFieldRow*>(list->rowsInOrder().at(4));
    ASSERT_TRUE(add);
    // Index 4 follows a, b, b[0] and b[1]. The items are numbers, so the button offers a number,
    // and the new item starts as 0.
    EXPECT_EQ(add->button()->text(), "+ Add number");
    add->button()->click();
    EXPECT_EQ(json(), R"({"a":"xyz","b":[1,2,0]})");
    // Comparing pointers proves reuse: a row created afresh for the same node could show the same
    // text and still lose focus and caret.
    EXPECT_EQ(row("a"), a);
    EXPECT_EQ(a->valueText(), "xyz");
}

TEST_F(JsonNodeListTest, KeyFieldEscapeRestoresEnterCommitsDuplicateIsRefused) {
    open(R"({"a":1,"b":2})");
    // The same field pointer is used to the end of the test, so a rename has to keep the row
    // widget.
    QLineEdit* key = row("a")->keyField();

    focus(key);
    key->selectAll();
    QTest::keyClicks(key, "renamed");
    QTest::keyClick(key, Qt::Key_Escape);
    EXPECT_EQ(key->text(), "a");
    EXPECT_FALSE(key->hasFocus());
    EXPECT_EQ(json(), R"({"a":1,"b":2})");

    focus(key);
    key->selectAll();
    // The spaces around the name are trimmed on commit, giving "c", and the renamed member keeps
    // its place before b.
    QTest::keyClicks(key, " c ");
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_FALSE(key->hasFocus());
    EXPECT_EQ(json(), R"({"c":1,"b":2})");

    // A sibling's name is refused; the field keeps what was typed.
    focus(key);
    key->selectAll();
    QTest::keyClicks(key, "b");
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(json(), R"({"c":1,"b":2})");
    EXPECT_EQ(key->text(), "b");
}

TEST_F(JsonNodeListTest, ALongNameShowsItsBeginningAndTheWholeNameOnHover) {
    const QString name = QStringLiteral("reading_time_in_minutes_for_the_summary");
    open(R"({"reading_time_in_minutes_for_the_summary":5,"a":1})");
    QLineEdit* key = row(name)->keyField();
    ASSERT_NE(key, nullptr);
    // A line edit scrolls to keep its caret in view, so caret position 0 is what brings the
    // beginning of a long name into sight.
    EXPECT_EQ(key->cursorPosition(), 0) << "the field scrolled away from the name's start";
    EXPECT_EQ(key->toolTip(), name);
    EXPECT_TRUE(row("a")->keyField()->toolTip().isEmpty()) << "a name that fits needs no tip";

    // After an edit that ends with the caret at the end, the start comes back into view.
    focus(key);
    // Typing at the end scrolls the field, so the commit has to put the caret back to 0 and renew
    // the tip with the new name.
    key->end(false);
    QTest::keyClicks(key, "_x");
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_FALSE(key->hasFocus());
    EXPECT_EQ(key->cursorPosition(), 0);
    EXPECT_EQ(key->toolTip(), name + "_x");
}

// The form as the application styles it: every key whole in its field, values without a box
// of their own until they are edited, and rows that leave room between their lines.
TEST_F(JsonNodeListTest, KeysShowWholeAndFieldsDrawNoBoxUntilEdited) {
    // The theme applies to the whole application, so the guard puts the former one back even when
    // an assertion leaves the test early.
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    AppTheme::applyToApplication(DesktopCompactThemeApply::applyIfNeeded(
        AppTheme::build(AppBrightness::Light, before.fontFamily), 1.0));
    open(R"({"author":"Ann","title":"","W":1,"标题":"x","count":42,"tags":["a","b"],"draft":true})");
    // Pending layout and style events have to run before the repaint, or positions and pixels
    // would be read from an older state.
    const auto settle = [&] {
        QApplication::processEvents();
        window->repaint();
    };
    settle();

    const QStringList keys{"author", "title", "W", "标题", "count", "tags"};
    for (const QString& name : keys) {
        SCOPED_TRACE(name.toStdString());
        JsonNodeRow* nodeRow = nullptr;
        for (QWidget* widget : list->rowsInOrder()) {
            auto* candidate = qobject_cast<JsonNodeRow*>(widget);
            if (candidate && candidate->node().key == name)
                nodeRow = candidate;
        }
        ASSERT_TRUE(nodeRow);
        QLineEdit* key = nodeRow->keyField();
        ASSERT_TRUE(key && key->isVisible());
        // The caret at the start and at the end lie one text width apart: the field shows all of
        // it without scrolling, and the end lies inside the field.
        const auto caretX = [key] {
            return key->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        // A line edit works out its scroll offset while painting, so each caret move is followed
        // by a repaint before the position is read.
        key->setCursorPosition(0);
        key->repaint();
        const int start = caretX();
        key->setCursorPosition(int(key->text().size()));
        key->repaint();
        const int end = caretX();
        // A field that scrolls would give a smaller distance: text 60 wide in a field showing 40
        // would put the two carets only about 40 apart.
        EXPECT_NEAR(end - start, key->fontMetrics().horizontalAdvance(name), 1);
        EXPECT_GE(start, 0);
        EXPECT_LE(end, key->width());
        key->setCursorPosition(0);
        // The field is as tall as it wants to be and lies within its row.
        EXPECT_GE(key->height(), key->sizeHint().height());
        EXPECT_TRUE(nodeRow->rect().contains(key->geometry()));
    }

    // Unfocused fields draw nothing around their text; the focused one is filled, unframed.
    const AppColorScheme& colors = AppTheme::current().colors;
    // A scheme without a valid highest container colour falls back to the plain surface colour.
    const QColor fill =
        colors.surfaceContainerHighest.isValid() ? colors.surfaceContainerHighest : colors.surface;
    struct Field {
        const char* name;
        std::function<QWidget*()> widget;
    } const fields[] = {
        {"key", [&] { return static_cast<QWidget*>(row("author")->keyField()); }},
        {"number", [&] { return value("count"); }},
        {"string", [&] { return value("title"); }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        QWidget* widget = field.widget();
        JsonNodeRow* nodeRow = qobject_cast<JsonNodeRow*>(widget->parentWidget());
        ASSERT_TRUE(nodeRow);
        // Samples the top, bottom and left border plus one pixel inside the top. A frame would
        // colour the border points, and a fill that leaves out the border would differ at the
        // inner one.
        const auto edges = [&] {
            const QRect box(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            return QList<QPoint>{{box.center().x(), box.top()},
                                 {box.center().x(), box.bottom()},
                                 {box.left(), box.center().y() - box.height() / 4},
                                 {box.center().x(), box.top() + 1}};
        };
        // Moving focus to the window takes it from the field, so the first shot shows the field at
        // rest.
        window->setFocus();
        settle();
        QImage shot = window->grab().toImage();
        // The reference colour comes from the same shot, near the top right corner of the same
        // row, so the field is compared with what its own row paints.
        const QColor background =
            shot.pixelColor(nodeRow->mapTo(window.get(), QPoint(nodeRow->width() - 2, 1)));
        for (const QPoint& point : edges())
            EXPECT_EQ(shot.pixelColor(point), background) << point.x() << "," << point.y();

        focus(widget);
        settle();
        // A fresh grab is needed, as the earlier image still holds the unfocused state.
        shot = window->grab().toImage();
        for (const QPoint& point : edges())
            EXPECT_EQ(shot.pixelColor(point), fill) << point.x() << "," << point.y();
    }
    window->setFocus();

    // A boolean's word follows its colon as closely as any other value, not a wide button's
    // middle.
    QPushButton* flag = row("draft")->boolButton();
    QLabel* colon = nullptr;
    for (QLabel* label : row("draft")->findChildren<QLabel*>()) {
        if (label->text() == ":")
            colon = label;
    }
    ASSERT_TRUE(flag && colon);
    // The button centres its text, so the word starts half the spare width in: a 30 wide word in a
    // 60 wide button at x 100 starts at 115.
    const int wordStart =
        flag->x() + (flag->width() - flag->fontMetrics().horizontalAdvance(flag->text())) / 2;
    // right() of a QRect is the last pixel inside it, so 1 is added to get the first pixel after
    // the colon.
    EXPECT_LE(wordStart - (colon->geometry().right() + 1), 16);

    // Consecutive rows keep more than a line of room between their lines of text.
    const int line = QFontMetrics(value("tags[0]")->font()).lineSpacing();
    // The caret rectangle is relative to the viewport of the edit, so the mapping starts there and
    // not at the edit itself.
    const auto textCentre = [&](const QString& path) {
        auto* edit = static_cast<QPlainTextEdit*>(value(path));
        return edit->viewport()->mapTo(window.get(), edit->cursorRect().center()).y();
    };
    // Taking one line off the distance between centres leaves the gap between the lines. With a
    // line of 16 the gap must be at least 24, so the centres are at least 40 apart.
    EXPECT_GE(textCentre("tags[1]") - textCentre("tags[0]") - line, 1.5 * line);
}

// Tab runs through the leaf values in the order shown, a, o.b, c, and wraps at both ends. The
// object o has no value of its own and is passed over. Each case sets its own starting focus, so
// the cases do not depend on each other.
TEST_F(JsonNodeListTest, TabCyclesValuesOfVisibleLeaves) {
    open(R"({"a":"1","o":{"b":2},"c":true})");
    struct Case {
        const char* from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* to;
    } cases[] = {
        {"a", Qt::Key_Tab, Qt::NoModifier, "o.b"},
        {"o.b", Qt::Key_Tab, Qt::NoModifier, "c"},
        {"c", Qt::Key_Tab, Qt::NoModifier, "a"},
        {"a", Qt::Key_Backtab, Qt::ShiftModifier, "c"},
        {"o.b", Qt::Key_Backtab, Qt::ShiftModifier, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        focus(value(c.from));
        QTest::keyClick(value(c.from), c.key, c.modifiers);
        EXPECT_TRUE(value(c.to)->hasFocus());
    }
    // A leaf's key hands Tab to the usual traversal: its own value.
    focus(row("a")->keyField());
    QTest::keyClick(row("a")->keyField(), Qt::Key_Tab);
    EXPECT_TRUE(value("a")->hasFocus());
    // A container's key moves on to the next editable field.
    focus(row("o")->keyField());
    QTest::keyClick(row("o")->keyField(), Qt::Key_Tab);
    // The focus may arrive only once further events have run, so it is polled instead of read
    // directly.
    EXPECT_TRUE(testing_support::waitUntil([&] { return row("o.b")->keyField()->hasFocus(); }));
}

TEST_F(JsonNodeListTest, ModNInsertsAnArrayItemAfterTheFieldAndFocusesIt) {
    open(R"({"tags":["a","b"],"o":{"x":"1"}})");
    focus(value("tags[0]"));
    static_cast<QPlainTextEdit*>(value("tags[0]"))->moveCursor(QTextCursor::End);
    QTest::keyClicks(value("tags[0]"), "!");
    // The pending "!" has to be committed before the insert, otherwise the rebuild would lose it.
    // The new item is an empty string placed right after the edited one, which moves "b" to index
    // 2.
    QTest::keyClick(value("tags[0]"), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(json(), R"({"tags":["a!","","b"],"o":{"x":"1"}})");
    // The path is resolved again on each poll, so tags[1] means the inserted item and not the old
    // "b".
    EXPECT_TRUE(testing_support::waitUntil([&] { return value("tags[1]")->hasFocus(); }));

    // In an object's field it does nothing here.
    focus(value("o.x"));
    QTest::keyClick(value("o.x"), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(json(), R"({"tags":["a!","","b"],"o":{"x":"1"}})");
}

// Shift+Enter adds a line break and keeps editing, while Enter alone commits and gives up focus.
// Escape goes back to the last committed text, "ab" and "cd" on two lines, and not to the "ab" the
// form was opened with.
TEST_F(JsonNodeListTest, StringValueShiftEnterBreaksLineEnterCommitsEscapeRestores) {
    open(R"({"s":"ab"})");
    auto* edit = static_cast<QPlainTextEdit*>(value("s"));
    focus(edit);
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(edit, "cd");
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(json(), R"({"s":"ab\ncd"})");

    focus(edit);
    QTest::keyClicks(edit, "zz");
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(row("s")->valueText(), "ab\ncd");
    EXPECT_EQ(json(), R"({"s":"ab\ncd"})");
}

TEST_F(JsonNodeListTest, NumberFieldFiltersTypingAndRefusesInfinity) {
    open(R"({"n":1})");
    auto* edit = qobject_cast<QLineEdit*>(value("n"));
    ASSERT_TRUE(edit);
    focus(edit);
    edit->clear();
    // The x is dropped while typing, but an unfinished number such as "-1.5e" has to be allowed,
    // or no exponent could be entered.
    QTest::keyClicks(edit, "-1.x5e");
    EXPECT_EQ(edit->text(), "-1.5e");
    // The text now reads -1.5e999, which is beyond the range of a double and would become
    // infinity, a value JSON cannot express.
    QTest::keyClicks(edit, "999");
    QTest::keyClick(edit, Qt::Key_Return);
    // Refused with a message; the map keeps its number and the text stays to be mended.
    EXPECT_EQ(json(), R"({"n":1})");
    EXPECT_TRUE(row("n")->errorLabel()->isVisible());
    EXPECT_FALSE(row("n")->errorLabel()->text().isEmpty());
    EXPECT_EQ(edit->text(), "-1.5e999");

    focus(edit);
    edit->selectAll();
    QTest::keyClicks(edit, "2.0");
    // Typing alone clears the message, before the new number is committed.
    EXPECT_FALSE(row("n")->errorLabel()->isVisible());
    QTest::keyClick(edit, Qt::Key_Return);
    // The number stays 2.0 in the export and is not shortened to 2, so a floating-point value
    // keeps its kind.
    EXPECT_EQ(json(), R"({"n":2.0})");
}

// A toggle does not rebuild the row, so the second click has to start from the current value.
// Negating the value the row was built with would write true twice.
TEST_F(JsonNodeListTest, SecondBooleanToggleBeforeARebuildFlipsBack) {
    open(R"({"done":false})");
    QPushButton* button = row("done")->boolButton();
    ASSERT_TRUE(button);
    button->click();
    EXPECT_EQ(json(), R"({"done":true})");
    EXPECT_EQ(button->text(), "true");
    button->click();
    EXPECT_EQ(json(), R"({"done":false})");
    EXPECT_EQ(button->text(), "false");
}

TEST_F(JsonNodeListTest, DeleteButtonAndDisabledForm) {
    open(R"({"one":["only"],"two":["a","b"]})");
    // The only item of an array never offers delete, even while edited.
    focus(value("one[0]"));
    EXPECT_FALSE(row("one[0]")->deleteButton()->isVisible());
    // Shown while its row is edited, faded out and hidden after.
    focus(value("two[1]"));
    EXPECT_TRUE(row("two[1]")->deleteButton()->isVisible());
    focus(value("one[0]"));
    // The button fades out before it is hidden, so its disappearance is waited for, with up to
    // 2000 ms allowed.
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return !row("two[1]")->deleteButton()->isVisible(); }, 2000));

    focus(value("two[0]"));
    QTest::keyClicks(value("two[0]"), "typed");
    EXPECT_TRUE(row("two[0]")->deleteButton()->isVisible());
    // QPointer turns null when the row is destroyed, which lets the test tell a hidden row from a
    // deleted one.
    QPointer<JsonNodeRow> deleted = row("two[0]");
    // click() does not move focus, so the typed text is still uncommitted when the item goes. A
    // commit triggered by the field losing focus during removal must not write it back.
    deleted->deleteButton()->click();
    // The typed text of the deleted item is not committed anywhere.
    EXPECT_EQ(json(), R"({"one":["only"],"two":["b"]})");
    EXPECT_FALSE(deleted->isVisible());
    // The row is removed with a deferred delete, and such events are sent here explicitly because
    // the test does not return to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(deleted.isNull());

    // A row that leaves while its field is edited commits nothing.
    focus(value("two[0]"));
    QTest::keyClicks(value("two[0]"), "x");
    // Collapsing removes the row in the middle of an edit. Expanding again further down shows the
    // stored "b", without the typed x.
    controller->toggleExpanded(idOf("two"));
    EXPECT_EQ(json(), R"({"one":["only"],"two":["b"]})");
    controller->toggleExpanded(idOf("two"));
    EXPECT_EQ(row("two[0]")->valueText(), "b");

    // Disabling acts on the rows already built: keys turn from fields into labels, delete buttons
    // vanish, and the remaining controls stay visible but disabled.
    list->setEditingEnabled(false);
    for (QWidget* widget : list->rowsInOrder()) {
        if (auto* add = qobject_cast<JsonAddFieldRow*>(widget)) {
            EXPECT_FALSE(add->button()->isEnabled());
            continue;
        }
        auto* node = static_cast<JsonNodeRow*>(widget);
        EXPECT_FALSE(node->keyField() && node->keyField()->isVisible());
        EXPECT_TRUE(node->keyLabel()->isVisible());
        EXPECT_FALSE(node->deleteButton()->isVisible());
        // Toggle and value field are each tested for null first, as a row need not have both.
        if (node->expandToggle())
            EXPECT_FALSE(node->expandToggle()->isEnabled());
        if (node->valueField())
            EXPECT_FALSE(node->valueField()->isEnabled());
    }
}

// Adding to an object needs a name, so its button calls the handler with parent id and depth and
// leaves the map alone, unlike the array button that inserts directly. The rows are o, the add row
// of o at index 1, and the root add row, which reports the fixed id __root__ at depth 0.
TEST_F(JsonNodeListTest, AddRowOfAnObjectAsksTheHost) {
    open(R"({"o":{}})");
    QStringList asked;
    list->setAddFieldHandler([&](JsonNodeList*, const QString& parentId, int depth) {
        asked.append(parentId + "@" + QString::number(depth));
    });
    auto* add = qobject_cast<JsonAddFieldRow*>(list->rowsInOrder().at(1));
    ASSERT_TRUE(add);
    add->button()->click();
    qobject_cast<JsonAddFieldRow*>(list->rowsInOrder().last())->button()->click();
    EXPECT_EQ(asked, (QStringList{idOf("o") + "@1", "__root__@0"}));
}

// Checks that a long list builds rows only where they are needed. 300 members in a window 300 high
// must start with fewer than 100 built rows, yet the list has to claim its full height so that the
// scroll bar covers everything.
TEST(JsonNodeListLarge, BuildsRowsAsTheyComeIntoViewOrTakeFocus) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (int i = 0; i < 300; ++i)
        object["k" + std::to_string(i)] = "v" + std::to_string(i);
    // Declared before the scroll area, so it is destroyed after it; the area owns the list, and
    // the list points to this controller.
    JsonTreeController controller(
        JsonTreeSerializer::importFromJson(PropertyMap::fromJson(std::move(object))));
    QScrollArea area;
    // Lets the area give the list its own width, while the height still follows from the rows.
    area.setWidgetResizable(true);
    auto* list = new JsonNodeList(&controller, true);
    area.setWidget(list);
    area.resize(400, 300);
    area.show();
    QApplication::setActiveWindow(&area);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    const int atStart = list->builtRowCount();
    EXPECT_GT(atStart, 0);
    EXPECT_LT(atStart, 100);
    // The list is as tall as all its rows, built or not.
    EXPECT_GE(list->height(), 301 * JsonNodeRow::estimatedRowHeight());

    // Shift+Tab from the first value wraps to the last one, which is built, focused and shown.
    const QString first = controller.roots().first().id;
    const QString last = controller.roots().last().id;
    QWidget* firstValue = list->rowForNode(first)->valueField();
    firstValue->setFocus();
    QTest::keyClick(firstValue, Qt::Key_Backtab, Qt::ShiftModifier);
    // The last row does not exist until focus moves to it, so rowForNode can return null on the
    // first polls and is checked before use.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        auto* row = list->rowForNode(last);
        return row && row->valueField()->hasFocus();
    }));
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
    EXPECT_EQ(list->rowForNode(last)->valueText(), "v299");

    // Scrolling to the middle builds the rows there.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    // The count is taken after the scroll bar has moved, so the test relies on the new rows being
    // built when later events run and not inside setValue.
    const int before = list->builtRowCount();
    EXPECT_TRUE(testing_support::waitUntil([&] { return list->builtRowCount() > before; }));
}

} // namespace
