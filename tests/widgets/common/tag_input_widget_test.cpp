#include "widgets/common/tag_input_widget.h"

#include "support/test_support.h"
#include "widgets/ui_events.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(TagPathRule, TableOfInputs) {
    struct Case {
        const char* name;
        QString text;
        bool valid;
    };
    const QString thirty(30, u'a');
    const QString combining = QStringLiteral("cafe\u0301"); // e + combining acute
    const Case cases[] = {
        {"one segment", QStringLiteral("Work"), true},
        {"two segments", QStringLiteral("Work/Project"), true},
        {"six segments", QStringLiteral("a/b/c/d/e/f"), true},
        {"seven segments", QStringLiteral("a/b/c/d/e/f/g"), false},
        {"segment of 30", thirty, true},
        {"segment of 31", thirty + u'a', false},
        {"30 in the last of six", QStringLiteral("a/b/c/d/e/") + thirty, true},
        {"31 in a middle segment", QStringLiteral("a/") + thirty + QStringLiteral("b/c"), false},
        {"leading slash", QStringLiteral("/a"), false},
        {"trailing slash", QStringLiteral("a/"), false},
        {"empty segment", QStringLiteral("a//b"), false},
        {"lone slash", QStringLiteral("/"), false},
        {"empty", QString(), false},
        {"only spaces", QStringLiteral("   "), false},
        {"Chinese", QStringLiteral("工作/项目"), true},
        {"Japanese kana", QStringLiteral("しごと/カタカナ"), true},
        {"Korean", QStringLiteral("업무/계획"), true},
        {"Cyrillic and Greek", QStringLiteral("Работа/Έργο"), true},
        {"accented Latin, composed", QStringLiteral("café"), true},
        {"accented Latin, decomposed", combining, true},
        {"Devanagari with vowel signs", QStringLiteral("हिन्दी"), true},
        {"CJK extension B (surrogate pair)", QStringLiteral("\U00020000x"), true},
        {"digits, underscore, hyphen", QStringLiteral("2024_q1-plan"), true},
        {"space inside a segment", QStringLiteral("my tag"), false},
        {"dot", QStringLiteral("v1.0"), false},
        {"plus", QStringLiteral("c++"), false},
        {"comma", QStringLiteral("a,b"), false},
        {"hash", QStringLiteral("#a"), false},
        {"emoji", QStringLiteral("😀"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TagInputWidget::isValidTag(c.text), c.valid) << c.text.toStdString();
    }
    // A letter outside the basic plane counts as two units: 15 fill a segment, 16 do not.
    QString fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += QStringLiteral("\U00020000");
    EXPECT_TRUE(TagInputWidget::isValidTag(fifteen));
    const QString sixteen = fifteen + QStringLiteral("\U00020000");
    EXPECT_FALSE(TagInputWidget::isValidTag(sixteen));
}

// A shown input whose caller keeps the list, as a host does.
class TagInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        input = new TagInputWidget(window.get());
        other = new QLineEdit(window.get());
        column->addWidget(input);
        column->addWidget(other);
        input->setMaxTags(10);
        input->setHintText(QStringLiteral("Enter tag"));
        input->setOnChanged([this](const QStringList& tags) {
            changes.append(tags);
            input->setTags(tags);
        });
        window->resize(600, 200);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void TearDown() override {
        input->setOnChanged({});
        window.reset();
    }

    void setTags(const QStringList& tags) { input->setTags(tags); }
    QLineEdit* field() const { return input->newTagField(); }
    void type(const QString& text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }
    void focusElsewhere() {
        other->setFocus();
        QApplication::processEvents();
    }
    // Lets the one-turn-later work (focus, caret, commit on focus loss) run.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
    TagInputWidget* input = nullptr;
    QLineEdit* other = nullptr;
    QList<QStringList> changes;
};

TEST_F(TagInputTest, EnterAddsTheTrimmedTagAndKeepsTheFieldForTheNext) {
    type(QStringLiteral("  Work/Project  "));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(input->tags(), QStringList{"Work/Project"});
    EXPECT_TRUE(field()->text().isEmpty());
    EXPECT_TRUE(field()->hasFocus());
    EXPECT_EQ(input->messageCount(), 0);
}

TEST_F(TagInputTest, RefusalsShowTheirMessageAndChangeNothing) {
    struct Case {
        const char* name;
        QStringList before;
        int maxTags;
        QString typed;
        QString message;
    };
    const Case cases[] = {
        {"exact duplicate", {"Work"}, 10, "Work", "Tag \"Work\" already exists"},
        {"over the limit", {"a", "b"}, 2, "c", "Maximum 2 tags allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        changes.clear();
        input->setMaxTags(c.maxTags);
        setTags(c.before);
        // With the list full the field is gone; a pending text still goes through the rules.
        field()->setText(c.typed);
        EXPECT_TRUE(input->flushPendingInput());
        EXPECT_TRUE(changes.isEmpty());
        EXPECT_EQ(input->tags(), c.before);
        EXPECT_EQ(input->lastMessage(), c.message);
        EXPECT_TRUE(field()->text().isEmpty());
    }
    // Letter case makes another tag.
    input->setMaxTags(10);
    setTags({"Work"});
    type(QStringLiteral("work"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(input->tags(), (QStringList{"Work", "work"}));
}

TEST_F(TagInputTest, CommaSplitsOffTheFirstPieceOnly) {
    struct Case {
        const char* name;
        QString typed;       // typed key by key
        QString pasted;      // pasted in one change
        QStringList tags;
        QString left;
        bool invalid;
    };
    const Case cases[] = {
        {"valid tag then comma", "Work,", {}, {"Work"}, "", false},
        {"comma alone", ",", {}, {}, ",", true},
        {"typed one by one", "a,b,c", {}, {"a", "b"}, "c", false},
        {"three pasted", {}, "a, b ,c", {"a"}, "b ,c", true},
        {"invalid first piece is dropped with a message", {}, "a b,c", {}, "c", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTags({});
        field()->clear();
        input->flushPendingInput();
        field()->setFocus();
        if (!c.typed.isEmpty())
            QTest::keyClicks(field(), c.typed);
        if (!c.pasted.isEmpty()) {
            QApplication::clipboard()->setText(c.pasted);
            field()->paste();
        }
        EXPECT_EQ(input->tags(), c.tags);
        EXPECT_EQ(field()->text(), c.left);
        EXPECT_EQ(input->isNewTagInvalid(), c.invalid);
    }
    EXPECT_EQ(input->lastMessage(), QStringLiteral("Invalid tag format: \"a b\""));
}

TEST_F(TagInputTest, FocusLossAddsAValidPendingTagAndLeavesAnInvalidOne) {
    type(QStringLiteral("Work"));
    focusElsewhere();
    EXPECT_EQ(input->tags(), QStringList{"Work"});
    EXPECT_TRUE(field()->text().isEmpty());

    type(QStringLiteral("a.b"));
    EXPECT_TRUE(input->isNewTagInvalid());
    QTest::keyClick(field(), Qt::Key_Return); // nothing happens
    focusElsewhere();
    EXPECT_EQ(input->tags(), QStringList{"Work"});
    EXPECT_EQ(field()->text(), QStringLiteral("a.b"));
    EXPECT_EQ(input->messageCount(), 0);
}

TEST_F(TagInputTest, EscapeClearsThePendingTextAndTheFocusLossAddsNothing) {
    for (const QString& pending : {QStringLiteral("Valid"), QStringLiteral("not valid")}) {
        SCOPED_TRACE(pending.toStdString());
        type(pending);
        QTest::keyClick(field(), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(field()->text().isEmpty());
        EXPECT_FALSE(input->isNewTagInvalid());
        EXPECT_FALSE(field()->hasFocus());
        EXPECT_TRUE(input->tags().isEmpty());
        EXPECT_EQ(input->messageCount(), 0);
    }
    // The skip was used up: the next focus loss adds again.
    type(QStringLiteral("Later"));
    focusElsewhere();
    EXPECT_EQ(input->tags(), QStringList{"Later"});
}

TEST_F(TagInputTest, FlushPendingInputReportsWhetherThereWasATag) {
    EXPECT_FALSE(input->flushPendingInput());
    type(QStringLiteral("x y"));
    EXPECT_EQ(input->peekPendingValidTag(), std::nullopt);
    EXPECT_FALSE(input->flushPendingInput());
    EXPECT_EQ(field()->text(), QStringLiteral("x y"));

    setTags({"a"});
    type(QStringLiteral("a"));
    field()->selectAll();
    QTest::keyClicks(field(), QStringLiteral("a"));
    EXPECT_EQ(input->peekPendingValidTag(), QStringLiteral("a"));
    EXPECT_TRUE(input->flushPendingInput()); // a duplicate: refused, yet the field is cleared
    EXPECT_EQ(input->lastMessage(), QStringLiteral("Tag \"a\" already exists"));
    EXPECT_TRUE(field()->text().isEmpty());
}

TEST_F(TagInputTest, EditingAChipCommitsReplacesRemovesOrRefuses) {
    struct Case {
        const char* name;
        QString edited;
        QStringList after;
        QString message;
    };
    const Case cases[] = {
        {"new value in place", "b2", {"a", "b2", "c"}, ""},
        {"trimmed", "  b3 ", {"a", "b3", "c"}, ""},
        {"empty removes it", "", {"a", "c"}, ""},
        {"duplicate of another", "c", {"a", "b", "c"}, "Tag \"c\" already exists"},
        {"invalid", "b b", {"a", "b", "c"}, "Invalid tag format: \"b b\""},
        {"unchanged", "b", {"a", "b", "c"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setTags({"a", "b", "c"});
        const int messagesBefore = input->messageCount();
        ui_events::mouseClick(input->chips()[1]->labelArea());
        settle();
        ASSERT_EQ(input->editingIndex(), 1);
        EXPECT_FALSE(input->isNewTagFieldShown());
        EXPECT_TRUE(input->editField()->hasFocus());
        EXPECT_EQ(input->editField()->text(), QStringLiteral("b"));
        EXPECT_EQ(input->editField()->cursorPosition(), 1);
        input->editField()->selectAll();
        if (c.edited.isEmpty())
            QTest::keyClick(input->editField(), Qt::Key_Backspace);
        else
            QTest::keyClicks(input->editField(), c.edited);
        QTest::keyClick(input->editField(), Qt::Key_Return);
        settle();
        EXPECT_EQ(input->editingIndex(), std::nullopt);
        EXPECT_EQ(input->tags(), c.after);
        if (c.message.isEmpty())
            EXPECT_EQ(input->messageCount(), messagesBefore);
        else
            EXPECT_EQ(input->lastMessage(), c.message);
    }
}

TEST_F(TagInputTest, EscapeDuringAnEditKeepsTheOldValueThoughTheFocusLeaves) {
    setTags({"a", "b"});
    input->startEditingTag(0);
    settle();
    input->editField()->selectAll();
    QTest::keyClicks(input->editField(), QStringLiteral("zzz"));
    QTest::keyClick(input->editField(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(input->editingIndex(), std::nullopt);
    EXPECT_EQ(input->tags(), (QStringList{"a", "b"}));
    EXPECT_TRUE(changes.isEmpty());

    // The next edit commits on focus loss as usual.
    input->startEditingTag(1);
    settle();
    input->editField()->selectAll();
    QTest::keyClicks(input->editField(), QStringLiteral("b2"));
    focusElsewhere();
    settle();
    EXPECT_EQ(input->tags(), (QStringList{"a", "b2"}));
}

TEST_F(TagInputTest, APressOutsideTheEditFieldCommitsTheEdit) {
    auto* outside = new QLabel(QStringLiteral("elsewhere"), window.get());
    window->layout()->addWidget(outside);
    outside->show();
    setTags({"a", "b"});
    input->startEditingTag(1);
    settle();
    input->editField()->selectAll();
    QTest::keyClicks(input->editField(), QStringLiteral("b2"));
    ui_events::mouseClick(outside); // takes no focus, yet ends the edit
    settle();
    EXPECT_EQ(input->editingIndex(), std::nullopt);
    EXPECT_EQ(input->tags(), (QStringList{"a", "b2"}));
}

TEST_F(TagInputTest, RemovingAChipBeforeTheEditedOneKeepsTheSameTagInEdit) {
    setTags({"a", "b", "c"});
    input->startEditingTag(2);
    settle();
    input->removeTagAt(0);
    EXPECT_EQ(input->tags(), (QStringList{"b", "c"}));
    EXPECT_EQ(input->editingIndex(), 1);
    input->editField()->selectAll();
    QTest::keyClicks(input->editField(), QStringLiteral("c2"));
    QTest::keyClick(input->editField(), Qt::Key_Return);
    EXPECT_EQ(input->tags(), (QStringList{"b", "c2"}));

    // A caller's list that no longer has the edited position ends the edit.
    input->startEditingTag(1);
    settle();
    setTags({"b"});
    EXPECT_EQ(input->editingIndex(), std::nullopt);
}

TEST_F(TagInputTest, LimitAndDisabledDecideWhatCanBeChanged) {
    input->setMaxTags(1);
    setTags({"only"});
    EXPECT_FALSE(input->isNewTagFieldShown());
    EXPECT_FALSE(field()->isVisible());
    EXPECT_TRUE(input->chips()[0]->closeButton()->isVisible());
    input->startEditingTag(0); // the maximum plays no part in an edit
    settle();
    input->editField()->selectAll();
    QTest::keyClicks(input->editField(), QStringLiteral("other"));
    QTest::keyClick(input->editField(), Qt::Key_Return);
    EXPECT_EQ(input->tags(), QStringList{"other"});
    ui_events::mouseClick(input->chips()[0]->closeButton());
    EXPECT_TRUE(input->tags().isEmpty());
    EXPECT_TRUE(input->isNewTagFieldShown());

    input->setMaxTags(10);
    setTags({"a"});
    input->setInputEnabled(false);
    EXPECT_FALSE(input->isNewTagFieldShown());
    EXPECT_FALSE(input->chips()[0]->closeButton()->isVisible());
    ui_events::mouseClick(input->chips()[0]->labelArea());
    settle();
    EXPECT_EQ(input->editingIndex(), std::nullopt);
}

TEST_F(TagInputTest, TheNewTagFieldShowsItsWholeHintWhereTheRowAllows) {
    const QString hint = QStringLiteral("Enter tag (supports hierarchy, e.g., Work/Project)");
    input->setHintText(hint);
    setTags({"a"});
    const int hintWidth = field()->fontMetrics().horizontalAdvance(hint);
    struct Case {
        int width;
        bool wholeHint;
    } cases[] = {{700, true}, {200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 200);
        settle();
        const QRect shown = field()->geometry();
        EXPECT_LE(shown.right(), input->width() - 1); // never past the input's edge
        EXPECT_GE(shown.width(), 120);
        if (c.wholeHint)
            EXPECT_GT(shown.width(), hintWidth);
        // The height for a width does not depend on the width the field was given.
        const int height = input->heightForWidth(input->width());
        window->resize(c.width, 201);
        settle();
        EXPECT_EQ(input->heightForWidth(input->width()), height);
    }
}

TEST_F(TagInputTest, ANarrowRowWrapsTheWholeHintInsteadOfCuttingIt) {
    const QString hint = QStringLiteral("Enter tag (supports hierarchy, e.g., Work/Project)");
    input->setHintText(hint);
    setTags({"a"});
    struct Case {
        int width;
        bool wraps;
    } cases[] = {{700, false}, {260, true}, {150, true}, {700, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 300);
        settle();
        auto* wrapped = field()->findChild<QLabel*>(QStringLiteral("tagInputWrappedHint"));
        const bool wrappedShown = wrapped && wrapped->isVisible();
        EXPECT_EQ(wrappedShown, c.wraps);
        const QRect shown = field()->geometry();
        EXPECT_LE(shown.right(), input->width() - 1);
        EXPECT_LE(shown.bottom(), input->height() - 1);
        if (!c.wraps) {
            EXPECT_EQ(field()->placeholderText(), hint);
            EXPECT_GT(shown.width(), field()->fontMetrics().horizontalAdvance(hint));
            continue;
        }
        ASSERT_NE(wrapped, nullptr);
        // Never two hints at once; the whole hint, every line of it inside the field.
        EXPECT_TRUE(field()->placeholderText().isEmpty());
        EXPECT_EQ(wrapped->text(), hint);
        EXPECT_TRUE(field()->rect().contains(wrapped->geometry()));
        EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
        EXPECT_GT(shown.height(), 2 * field()->fontMetrics().height());
        // Typing hides it, emptying the field brings it back.
        type(QStringLiteral("x"));
        EXPECT_FALSE(wrapped->isVisible());
        field()->clear();
        EXPECT_TRUE(wrapped->isVisible());
    }
}

TEST(TagInputLanguage, MessagesInEnglishAndChinese) {
    {
        TagInputWidget en;
        en.setOnChanged([&](const QStringList& tags) { en.setTags(tags); });
        en.setMaxTags(1);
        en.setTags({"a"});
        en.newTagField()->setText(QStringLiteral("b"));
        en.flushPendingInput();
        EXPECT_EQ(en.lastMessage(), QStringLiteral("Maximum 1 tag allowed"));
        en.setMaxTags(2);
        en.newTagField()->setText(QStringLiteral("b"));
        en.flushPendingInput();
        en.newTagField()->setText(QStringLiteral("c"));
        en.flushPendingInput();
        EXPECT_EQ(en.lastMessage(), QStringLiteral("Maximum 2 tags allowed"));
    }
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    TagInputWidget zh;
    zh.setOnChanged([&](const QStringList& tags) { zh.setTags(tags); });
    zh.setMaxTags(1);
    zh.setTags({"a"});
    zh.newTagField()->setText(QStringLiteral("b"));
    zh.flushPendingInput();
    EXPECT_EQ(zh.lastMessage(), QStringLiteral("最多只能添加 1 个标签"));
    zh.setMaxTags(5);
    zh.newTagField()->setText(QStringLiteral("a"));
    zh.flushPendingInput();
    EXPECT_EQ(zh.lastMessage(), QStringLiteral("标签 \"a\" 已存在"));
    zh.startEditingTag(0);
    zh.editField()->setText(QStringLiteral("x.y"));
    Q_EMIT zh.editField()->returnPressed();
    EXPECT_EQ(zh.lastMessage(), QStringLiteral("标签格式无效: \"x.y\""));
}

} // namespace
