#include "widgets/common/left_side_sheet.h"

#include "support/test_support.h"
#include "widgets/common/toast_host.h"
#include "widgets/ui_events.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include <memory>

#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

QCoro::Task<void> execThenMark(LeftSideSheet* sheet, bool* ended) {
    QCoro::Task<void> shown = sheet->exec();
    co_await shown;
    *ended = true;
}

TEST(LeftSideSheetCurves, OpeningIsOpaqueAfterAThirdAndClosingIsGoneBelowFourTenths) {
    const auto opening = LeftSideSheet::sideSheetCurves(false, true);
    const auto closing = LeftSideSheet::sideSheetCurves(false, false);
    struct Case {
        double t;
        double openingFade;
        double closingFade;
    };
    for (const Case c : {Case{0.0, 0.0, 0.0}, Case{1.0 / 6, 0.5, 0.0}, Case{1.0 / 3, 1.0, 0.0},
                         Case{0.4, 1.0, 0.0}, Case{0.7, 1.0, 0.5}, Case{1.0, 1.0, 1.0}}) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(opening.fade.valueForProgress(c.t), c.openingFade, 1e-9);
        EXPECT_NEAR(closing.fade.valueForProgress(c.t), c.closingFade, 1e-9);
    }
    // Both slides end in place and start a whole sheet width away.
    EXPECT_NEAR(opening.slide.valueForProgress(1.0), 1.0, 1e-6);
    EXPECT_NEAR(closing.slide.valueForProgress(0.0), 0.0, 1e-6);
    // Entering decelerates: well past half way at half time; leaving accelerates.
    EXPECT_GT(opening.slide.valueForProgress(0.5), 0.7);
    EXPECT_LT(closing.slide.valueForProgress(0.5), 0.4);
}

TEST(LeftSideSheet, WidthFollowsTheHostAndTheScrimCloses) {
    QWidget host;
    struct Case {
        int hostWidth;
        double panel;
    };
    for (const Case c : {Case{1280, 380}, Case{412, 380}, Case{400, 368}, Case{20, 0}}) {
        host.resize(c.hostWidth, 600);
        auto* sheet = new LeftSideSheet(&host, new QLabel(QStringLiteral("content")),
                                        LeftSideSheet::navigationSheetOptions());
        EXPECT_EQ(sheet->panelWidth(), c.panel) << c.hostWidth;
        delete sheet;
    }

    host.resize(1000, 600);
    host.show();
    auto* sheet = new LeftSideSheet(&host, new QLabel(QStringLiteral("content")),
                                    LeftSideSheet::navigationSheetOptions());
    QPointer<LeftSideSheet> guard(sheet);
    bool closed = false;
    QObject::connect(sheet, &LeftSideSheet::closed, [&] { closed = true; });
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
    EXPECT_EQ(sheet->panel()->x(), 0);
    // A click inside the panel keeps it; one on the scrim closes it.
    ui_events::mouseClick(sheet, QPoint(100, 100));
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(closed);
    ui_events::mouseClick(sheet, QPoint(800, 100));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

TEST(LeftSideSheet, EscapeCloses) {
    QWidget host;
    host.resize(800, 600);
    host.show();
    auto* sheet = new LeftSideSheet(&host, new QLabel(QStringLiteral("content")),
                                    LeftSideSheet::drawerOptions());
    bool closed = false;
    QObject::connect(sheet, &LeftSideSheet::closed, [&] { closed = true; });
    sheet->open();
    EXPECT_EQ(sheet->panelWidth(), 304.0);
    ui_events::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
}

// The page's editor had the keyboard before the sheet opened; a field of the sheet gave it up.
TEST(LeftSideSheet, EscapeWithTheFocusNowhereClosesAndTheKeysGoBackToThePage) {
    QWidget host;
    host.resize(1000, 600);
    auto* editor = new QLineEdit(&host);
    editor->setGeometry(0, 0, 1000, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    editor->setFocus();
    auto* field = new QLineEdit;
    auto* sheet = new LeftSideSheet(&host, field, LeftSideSheet::trailingSheetOptions());
    bool closed = false;
    QObject::connect(sheet, &LeftSideSheet::closed, [&] { closed = true; });
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
    field->setFocus();
    field->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);

    QTest::keyClick(&host, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(editor->hasFocus());
}

// The first click on the scrim closes the sheet; the next one, made while it slides away, is
// for the page (the new-note button, say), not for the sheet.
TEST(LeftSideSheet, AClosingSheetLetsTheNextClickThroughToThePage) {
    QWidget host;
    host.resize(1000, 600);
    auto* button = new QPushButton(QStringLiteral("+"), &host);
    button->setGeometry(10, 10, 60, 40);
    host.show();
    auto* sheet = new LeftSideSheet(&host, new QLabel(QStringLiteral("content")),
                                    LeftSideSheet::trailingSheetOptions());
    QPointer<LeftSideSheet> guard(sheet);
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
    const QPoint onButton = button->geometry().center();
    EXPECT_EQ(host.childAt(onButton), sheet);

    ui_events::mouseClick(sheet, onButton);
    ASSERT_FALSE(sheet->isClosed()); // still sliding away
    EXPECT_EQ(host.childAt(onButton), button);
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
}

// The click on the scrim that closes the sheet is the page's click as well: on the editor
// beside the sheet it puts the caret where it landed, with no second click.
TEST(LeftSideSheet, TheClickThatClosesTheSheetReachesThePageBeneath) {
    QWidget host;
    host.resize(1000, 600);
    auto* editor = new QPlainTextEdit(QStringLiteral("one two three"), &host);
    editor->setGeometry(0, 0, 1000, 600);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QTextCursor start(editor->document());
    editor->setTextCursor(start);
    auto* field = new QLineEdit;
    auto* sheet = new LeftSideSheet(&host, field, LeftSideSheet::trailingSheetOptions());
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    QTextCursor at(editor->document());
    at.setPosition(4); // before "two"
    const QPoint onText = editor->viewport()->mapTo(&host, editor->cursorRect(at).center());
    ASSERT_FALSE(sheet->panel()->geometry().contains(onText));
    ui_events::mouseClick(sheet, onText);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->textCursor().position(), 4);
    EXPECT_FALSE(editor->textCursor().hasSelection());
}

// Whether `upper` is painted above `lower`: their branches under the nearest common ancestor
// are stacked in that order.
bool isAbove(QWidget* upper, QWidget* lower) {
    for (QWidget* a = upper; a; a = a->parentWidget()) {
        for (QWidget* b = lower; b; b = b->parentWidget()) {
            if (a->parentWidget() && a->parentWidget() == b->parentWidget()) {
                const QObjectList& stack = a->parentWidget()->children();
                return stack.indexOf(a) > stack.indexOf(b);
            }
        }
    }
    return false;
}

// The editor's sheets lie on the window beside the application's page, which hosts the toasts:
// a toast shown before or while a sheet is open is still seen above it.
TEST(LeftSideSheet, ToastsShowAboveTheSheet) {
    QWidget window;
    window.resize(1000, 600);
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    auto* toasts = new ToastHost(page);
    window.show();
    QWidget* before = toasts->showToast(QStringLiteral("Saved"), ToastType::Success);
    auto* sheet = new LeftSideSheet(&window, new QLabel(QStringLiteral("content")),
                                    LeftSideSheet::trailingSheetOptions());
    sheet->open();
    ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
    QWidget* during = toasts->showToast(QStringLiteral("Copied"), ToastType::Info);
    EXPECT_TRUE(isAbove(before, sheet));
    EXPECT_TRUE(isAbove(during, sheet));
    // Still centred on the page.
    EXPECT_NEAR(during->mapTo(&window, during->rect().center()).x(), page->rect().center().x(), 2);
}

TEST(LeftSideSheet, TrailingSheetComesFromTheRightAndIsFlungBackTowardsTheStart) {
    QWidget host;
    struct Case {
        int hostWidth;
        double panel;
    };
    for (const Case c : {Case{1280, 524}, Case{556, 524}, Case{500, 468}}) {
        host.resize(c.hostWidth, 600);
        auto* sheet = new LeftSideSheet(&host, new QLabel(QStringLiteral("content")),
                                        LeftSideSheet::trailingSheetOptions());
        EXPECT_EQ(sheet->panelWidth(), c.panel) << c.hostWidth;
        delete sheet;
    }

    host.resize(1000, 600);
    host.show();
    struct Fling {
        int dx;
        bool closes;
    };
    for (const Fling fling : {Fling{+200, false}, Fling{-200, true}}) {
        auto* sheet = new LeftSideSheet(&host, new QLabel(QStringLiteral("content")),
                                        LeftSideSheet::trailingSheetOptions());
        bool closed = false;
        QObject::connect(sheet, &LeftSideSheet::closed, [&] { closed = true; });
        sheet->open();
        ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
        EXPECT_EQ(sheet->panel()->geometry().right(), 999);
        EXPECT_EQ(sheet->panel()->x(), 1000 - 524);
        // A quick drag on the panel.
        const QPoint start(200, 300);
        QMouseEvent press(QEvent::MouseButtonPress, start, sheet->panel()->mapToGlobal(start),
                          Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(sheet->panel(), &press);
        const QPoint end = start + QPoint(fling.dx, 0);
        QMouseEvent release(QEvent::MouseButtonRelease, end, sheet->panel()->mapToGlobal(end),
                            Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(sheet->panel(), &release);
        EXPECT_EQ(waitUntil([&] { return closed; }, 600), fling.closes) << fling.dx;
        if (!closed)
            sheet->close();
        ASSERT_TRUE(waitUntil([&] { return closed; }));
    }
}

// A caller awaiting exec() resumes whichever way the sheet ends, also when its host takes it
// down while it is open.
TEST(LeftSideSheet, ExecEndsWhenTheSheetClosesOrGoesWithItsHost) {
    for (const bool hostGoes : {false, true}) {
        SCOPED_TRACE(hostGoes);
        auto host = std::make_unique<QWidget>();
        host->resize(800, 600);
        host->show();
        auto* sheet = new LeftSideSheet(host.get(), new QLabel(QStringLiteral("content")),
                                        LeftSideSheet::drawerOptions());
        bool ended = false;
        QCoro::Task<void> running = execThenMark(sheet, &ended);
        ASSERT_TRUE(waitUntil([&] { return sheet->progress() >= 1.0; }));
        EXPECT_FALSE(ended);
        if (hostGoes)
            host.reset();
        else
            sheet->close();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
    }
}

} // namespace
