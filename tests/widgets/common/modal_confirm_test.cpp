/*
 * Opens confirmation cards and other modals over a real window and checks their size, their focus,
 * their stacking and what ends them. The fixture puts a root navigator with a home page into the
 * window; a test calls showAt(), then ask(), waits until page() finds the visible card, acts on it
 * and waits for the answer. The card, its scaffold and the scrim are reached by walking from that
 * page through its navigator and parents. Tests of modals other than confirms call
 * AdaptiveModal::show() themselves and wait for its task to become ready.
 */
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "theme/app_theme.h"
#include "support/test_support.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/modal/modal_layout.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <optional>

namespace {

using testing_support::waitUntil;

// Compared before and after a question, this set shows whether a separate window was opened.
QSet<QWidget*> visibleTopLevels() {
    QSet<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shown.insert(w);
    return shown;
}

// A window with a root navigator and a home page, as the application root has.
class ConfirmHost : public ::testing::Test {
public:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the navigator fills the window, so the expected card sizes can be worked
        // out from the window's size.
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        home = new QLineEdit;
        navigator->push(home, "/");
    }

    // The window stays hidden until a test picks its size, because the size decides whether a
    // modal is a dialog or a sheet: here 1000 by 700 gives a dialog and 480 by 800 a sheet.
    void showAt(int width, int height) {
        window->resize(width, height);
        window->show();
        QApplication::processEvents();
    }

    void ask(QWidget* context, ModalConfirm::Request request) {
        // Tests that ask in a loop wait for this to hold a value, so one left from the question
        // before would end the wait too early.
        answer.reset();
        running = askTask(context, std::move(request));
        QApplication::processEvents();
    }

    // A member coroutine: a lambda coroutine would outlive the closure it runs in.
    QCoro::Task<void> askTask(QWidget* context, ModalConfirm::Request request) {
        auto asking = ModalConfirm::ask(context, std::move(request));
        answer = co_await std::move(asking);
    }

    // The card's page; a closed card's page lingers hidden until the next turn of the loop.
    ModalConfirmPage* page() const {
        // Gives null while no card is visible, and card() and scaffold() pass that null on, so
        // tests can poll them until a card appears.
        for (auto* found : window->findChildren<ModalConfirmPage*>())
            if (found->isVisible())
                return found;
        return nullptr;
    }
    // The card: the rounded surface that holds the modal's own navigator.
    QWidget* card() const {
        ModalConfirmPage* p = page();
        return p ? Navigator::of(p)->parentWidget() : nullptr;
    }
    // The page of the modal: the scaffold around the confirm page.
    QWidget* scaffold() const {
        ModalConfirmPage* p = page();
        return p ? Navigator::of(p)->topWidget() : nullptr;
    }

    // The window owns the navigator and the home page through Qt's parent links; the two plain
    // pointers below are valid as long as it is.
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QLineEdit* home = nullptr;
    // Empty means the question is still open, which keeps "not answered yet" apart from an answer
    // of false.
    std::optional<bool> answer;
    std::optional<QCoro::Task<void>> running;
};

// The last string becomes the object name of the scaffold, and `destructive` decides which button
// has the focus when the card opens.
ModalConfirm::Request request(QString text, bool destructive = false) {
    return {QStringLiteral("Delete note?"), std::move(text), QStringLiteral("Delete"), {},
            destructive, QStringLiteral("sampleConfirm")};
}

TEST_F(ConfirmHost, ACompactCardIsAsHighAsItsTextWithinTheWindow) {
    // Repeated 120 times, the text is too tall for either window, so the height limits apply.
    const QString longText = QStringLiteral("A sentence that wraps over the card. ").repeated(120);
    struct Case {
        const char* name;
        QSize window;
        QString text;
        bool sheet;
        bool clamped;
    } cases[] = {
        {"short dialog", {1000, 700}, "This note will be deleted.", false, false},
        {"long dialog", {1000, 700}, longText, false, true},
        {"short sheet", {480, 800}, "This note will be deleted.", true, false},
        {"long sheet", {480, 800}, longText, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showAt(c.window.width(), c.window.height());
        ask(home, request(c.text));
        ASSERT_TRUE(waitUntil([&] { return card() != nullptr; }));
        QWidget* host = card()->parentWidget();
        ASSERT_EQ(AdaptiveModalScope::of(page()).isSheet, c.sheet);
        const int width = c.sheet ? c.window.width() : ModalConfirm::kMaxWidth;
        // The sheet's handle stands above the page.
        const int handle = c.sheet ? 16 : 0;
        // An unclamped card is as high as its scaffold wants to be at the card's width, and a
        // sheet adds 16 for its handle.
        int expected = scaffold()->heightForWidth(width) + handle;
        // The limit replaces the whole height, handle included: a long sheet in a window 800 high
        // gets int(800 * 0.92) = 736, not 752.
        if (c.clamped)
            expected = c.sheet ? int(c.window.height() * 0.92)
                               : int(ModalLayout::resolveDialogBox(AdaptiveModalSize::standard,
                                                                   QSizeF(c.window))
                                         .height());
        // The sheet slides in: wait until it comes to rest.
        waitUntil([&] {
            // QRect::bottom() is the last row inside the rectangle, so a card that rests on the
            // lower edge of a host 800 high has its bottom at 799. The result of the wait is
            // ignored because the checks below report the actual size if it runs out.
            return card()->size() == QSize(width, expected) &&
                   (!c.sheet || card()->geometry().bottom() == host->height() - 1);
        });
        EXPECT_EQ(card()->size(), QSize(width, expected));
        EXPECT_TRUE(host->rect().contains(card()->geometry()));
        if (!c.clamped)
            EXPECT_LT(expected, c.window.height() / 2) << "a short question takes a small card";
        // Each case ends its own question, so the next one starts without an open card.
        page()->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    }
}

TEST_F(ConfirmHost, OnlyTheConfirmButtonAnswersYes) {
    showAt(1000, 700);
    struct Case {
        const char* name;
        // The action takes the fixture as a parameter because the table is built before any card
        // exists; the buttons are looked up when the action runs.
        std::function<void(ConfirmHost&)> act;
        bool yes;
    } cases[] = {
        {"confirm", [](ConfirmHost& t) { t.page()->confirmButton()->click(); }, true},
        {"enter on the confirm",
         [](ConfirmHost& t) { ui_events::keyClick(t.page()->confirmButton(), Qt::Key_Return); },
         true},
        {"cancel", [](ConfirmHost& t) { t.page()->cancelButton()->click(); }, false},
        {"close",
         [](ConfirmHost& t) {
             // The close button belongs to the scaffold around the confirm page, so it is searched
             // by name from there.
             t.scaffold()->findChild<QToolButton*>(QStringLiteral("modalConfirmClose"))->click();
         },
         false},
        {"escape",
         [](ConfirmHost& t) { ui_events::keyClick(t.page()->confirmButton(), Qt::Key_Escape); },
         false},
        {"scrim",
         [](ConfirmHost& t) {
             // The layer that takes clicks on the scrim is two parents above the card, and (5, 5)
             // is in its corner, outside the card.
             ui_events::mouseClick(t.card()->parentWidget()->parentWidget(), QPoint(5, 5));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ask(home, request(QStringLiteral("This note will be deleted.")));
        ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
        EXPECT_EQ(scaffold()->objectName(), QStringLiteral("sampleConfirm"));
        c.act(*this);
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.yes);
        // The answer can arrive before the card has left the navigator; waiting for the count to
        // reach zero keeps cases from overlapping.
        EXPECT_TRUE(waitUntil([&] { return navigator->dialogCount() == 0; }));
    }
}

TEST_F(ConfirmHost, TheKeyboardStartsOnTheSafeAnswerAndStaysInTheCard) {
    showAt(1000, 700);
    for (const bool destructive : {false, true}) {
        SCOPED_TRACE(destructive);
        // The focus starts outside the card, so the card has to take it by itself each time.
        home->setFocus();
        ask(home, request(QStringLiteral("Sure?"), destructive));
        ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
        QPushButton* first = destructive ? page()->cancelButton() : page()->confirmButton();
        EXPECT_EQ(QApplication::focusWidget(), first);
        QWidget* frame = card()->parentWidget()->parentWidget();
        // Five presses outnumber the three buttons these tests use (close, cancel and confirm), so
        // the focus has to come round again instead of moving on to the home page.
        for (int i = 0; i < 5; ++i) {
            ui_events::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(frame->isAncestorOf(QApplication::focusWidget()))
                << "Tab left the card after " << i + 1 << " presses";
        }
        page()->cancelButton()->click();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    }
}

// In a delete confirmation the filled, red button looks like the default, but the keyboard
// starts on Cancel: a focus ring shows which button Enter presses, and Enter presses that one.
TEST_F(ConfirmHost, EnterPressesTheFocusedButtonWhichTheFocusRingShows) {
    const AppTheme before = AppTheme::current();
    // The theme belongs to the whole application, and a failed ASSERT returns early; the guard
    // puts the old theme back on that path too, so later tests don't inherit this one.
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    showAt(1000, 700);
    for (const AppBrightness brightness : {AppBrightness::Light, AppBrightness::Dark}) {
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        for (const bool tabToDelete : {false, true}) {
            SCOPED_TRACE(tabToDelete ? "Tab to Delete" : "as opened");
            home->setFocus();
            ask(home, request(QStringLiteral("Delete the note?"), true));
            ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
            QPushButton* cancel = page()->cancelButton();
            QPushButton* confirm = page()->confirmButton();
            // The lambda runs at once: it moves the focus to the confirm button and takes a
            // picture of Cancel without it. Cancel then gets the focus back, so any difference
            // between the two pictures comes from the focus.
            const QImage cancelUnfocused = [&] {
                confirm->setFocus();
                QApplication::processEvents();
                return cancel->grab().toImage();
            }();
            cancel->setFocus();
            QApplication::processEvents();
            EXPECT_NE(cancel->grab().toImage(), cancelUnfocused) << "no ring on Cancel";
            if (tabToDelete)
                ui_events::keyClick(cancel, Qt::Key_Tab);
            QPushButton* focused = tabToDelete ? confirm : cancel;
            ASSERT_EQ(QApplication::focusWidget(), focused);
            ui_events::keyClick(focused, Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
            // Enter on Cancel must give false and Enter on Delete, reached with one Tab, must give
            // true, so the answer equals `tabToDelete`.
            EXPECT_EQ(*answer, tabToDelete);
        }
    }
}

// A confirm asked from inside another card opens above that card, never inside or beneath it.
TEST_F(ConfirmHost, AConfirmFromInsideAModalOpensAboveIt) {
    showAt(1000, 700);
    ProviderContainer container;
    QPointer<QLineEdit> field;
    // The generator runs when the modal builds its page, so it hands the new field out through the
    // captured reference. The QPointer turns null when the field is deleted, which keeps the later
    // checks on it valid.
    auto generator = [&field](const QString&, const QVariant&) -> QWidget* {
        field = new QLineEdit;
        return new AdaptiveModalScaffold(QStringLiteral("Settings"), field);
    };
    auto outer = AdaptiveModal::show(home, container, QStringLiteral("/"), generator, {});
    ASSERT_TRUE(waitUntil([&] { return field && field->isVisible(); }));
    // Taken from a widget inside the outer card, this is that card's own navigator and not the
    // window's.
    Navigator* outerInner = Navigator::of(field);

    ask(field, request(QStringLiteral("Leave without saving?")));
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
    // Both cards are dialogs of the root navigator, hence 2 there and 0 in the outer card's
    // navigator. A confirm pushed into the inner one would be confined to the outer card.
    EXPECT_EQ(navigator->dialogCount(), 2);
    EXPECT_EQ(outerInner->dialogCount(), 0);
    EXPECT_TRUE(navigator->routes().back().widget->isAncestorOf(page()));
    EXPECT_TRUE(navigator->routes().back().widget->isAncestorOf(QApplication::focusWidget()));

    page()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    // The card beneath stays open.
    EXPECT_TRUE(waitUntil([&] { return navigator->dialogCount() == 1; }));
    // Answering the confirm must not finish the modal beneath it.
    EXPECT_FALSE(outer.isReady());
    // Ends the outer modal while the container and the field pointer it was given still exist.
    AdaptiveModalScope::of(field).dismiss(QVariant());
    EXPECT_TRUE(waitUntil([&] { return outer.isReady(); }));
}

// A page that refuses to go until told, wrapped in a scaffold.
class RefusingBody final : public QWidget, public AdaptiveModalPopGuard {
public:
    // Counts the requests, which tells a modal that asked and was refused from one that never
    // asked; both stay open.
    int asked = 0;
    // Refuses at first; a test sets it to true to let the next request through.
    bool allow = false;
    QCoro::Task<bool> mayPop() override {
        ++asked;
        co_return allow;
    }
};

TEST_F(ConfirmHost, AModalThatOnlyItsControlsEndIgnoresTheScrimAndAsksItsPageOnEscape) {
    showAt(1000, 700);
    QPointer<RefusingBody> body;
    auto generator = [&body](const QString&, const QVariant&) -> QWidget* {
        body = new RefusingBody;
        return new AdaptiveModalScaffold(QStringLiteral("Export"), body);
    };
    AdaptiveModal::Options options;
    options.barrierDismissible = false;
    options.fitContentMaxWidth = 480;
    auto shown = AdaptiveModal::show(home, QStringLiteral("/"), generator, options);
    ASSERT_TRUE(waitUntil([&] { return body && body->isVisible(); }));
    // The parent of the top route's widget is the layer around the card, where a click counts as
    // one on the scrim.
    QWidget* frame = navigator->routes().back().widget->parentWidget();

    ui_events::mouseClick(frame, QPoint(5, 5));
    QApplication::processEvents();
    // The dialog count alone would prove nothing here, since this page refuses and would keep the
    // modal open even if the click had asked it.
    EXPECT_EQ(body->asked, 0) << "the scrim does not even ask";
    EXPECT_EQ(navigator->dialogCount(), 1);

    ui_events::keyClick(body, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(body->asked, 1) << "the guard inside the scaffold is asked";
    EXPECT_EQ(navigator->dialogCount(), 1);

    body->allow = true;
    QApplication::processEvents();
    // The earlier refusal must not stick: a second Escape asks again and this time ends the modal.
    ui_events::keyClick(body, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
}

// Drags the sheet's handle `dy` pixels down.
void dragHandle(QWidget* handle, int dy) {
    const QPointF local(20, 8);
    // Worked out once before the press, so the screen positions stay right even if the handle
    // moves with the sheet during the drag.
    const QPointF global = handle->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    const QPointF to = global + QPointF(0, dy);
    // A move names no changed button but keeps the left one as held; the release below names the
    // left button as changed and none as held. With `dy` 790 the pointer goes from (20, 8) to (20,
    // 798) in the handle's coordinates.
    QMouseEvent move(QEvent::MouseMove, local + QPointF(0, dy), local + QPointF(0, dy), to,
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(0, dy),
                        local + QPointF(0, dy), to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

TEST_F(ConfirmHost, DraggingASheetDownAsksItsPageFirst) {
    // At this size the modal is a sheet, the form that has a handle to drag.
    showAt(480, 800);
    QPointer<RefusingBody> body;
    auto generator = [&body](const QString&, const QVariant&) -> QWidget* {
        body = new RefusingBody;
        return new AdaptiveModalScaffold(QStringLiteral("Export"), body);
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = 480;
    auto shown = AdaptiveModal::show(home, QStringLiteral("/"), generator, options);
    ASSERT_TRUE(waitUntil([&] { return body && body->isVisible(); }));
    auto* handle = ui_events::findWidget<SheetDragHandle>(window.get());
    ASSERT_NE(handle, nullptr);

    // A drag of 790 in a window 800 high is nearly its full height, so there is no doubt that it
    // means to close the sheet.
    dragHandle(handle, 790);
    QApplication::processEvents();
    EXPECT_EQ(body->asked, 1);
    EXPECT_EQ(navigator->dialogCount(), 1) << "the page refused";

    body->allow = true;
    // The same handle is dragged again, so the refused sheet must have kept its widgets.
    dragHandle(handle, 790);
    EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
    // The page may be deleted along with the modal, which makes the pointer null; the expected 2
    // then stands in for the count. If the page still exists, the second drag must have asked it
    // exactly once more.
    EXPECT_EQ(body ? body->asked : 2, 2);
}

// A compact card is one short form: Escape cancels it at once, even from its text field.
TEST_F(ConfirmHost, EscapeFromATextFieldClosesACompactCard) {
    showAt(1000, 700);
    QPointer<QLineEdit> field;
    auto generator = [&field](const QString&, const QVariant&) -> QWidget* {
        field = new QLineEdit;
        return new AdaptiveModalScaffold(QStringLiteral("Insert"), field);
    };
    AdaptiveModal::Options options;
    options.fitContentMaxWidth = 480;
    auto shown = AdaptiveModal::show(home, QStringLiteral("/"), generator, options);
    ASSERT_TRUE(waitUntil([&] { return field && field->isVisible(); }));
    field->setFocus();
    QApplication::processEvents();
    // Without the focus in the field, the Escape below would not show that a text field lets it
    // through.
    ASSERT_TRUE(field->hasFocus());
    ui_events::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown.isReady(); }));
}

// The question goes with the widget it asks about.
TEST_F(ConfirmHost, AConfirmClosesWhenItsContextGoes) {
    showAt(1000, 700);
    // The row is a child of the home page, so deleting it takes away the question's context while
    // the window and its navigator stay.
    auto* row = new QLabel(QStringLiteral("row"), home);
    ask(row, request(QStringLiteral("Delete this row?")));
    ASSERT_TRUE(waitUntil([&] { return page() && page()->isVisible(); }));
    delete row;
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // A question whose context is gone counts as refused, so the waiting caller resumes and does
    // not go on to delete.
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(waitUntil([&] { return navigator->dialogCount() == 0; }));
}

// Writes through the pointer when the question ends, so the caller's variable has to live until
// then; the test below waits for the value before it returns.
QCoro::Task<void> askInto(QWidget* context, ModalConfirm::Request request,
                          std::optional<bool>* answer) {
    *answer = co_await ModalConfirm::ask(context, std::move(request));
}

TEST(ModalConfirm, AWindowWithoutANavigatorGetsTheCardInsideIt) {
    QWidget window;
    auto* child = new QLabel(QStringLiteral("page"), &window);
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    // Taken with the window already shown, so an additional top-level window would make the later
    // set differ.
    const QSet<QWidget*> before = visibleTopLevels();
    std::optional<bool> answer;
    auto asking = askInto(child, request(QStringLiteral("Sure?")), &answer);
    ModalConfirmPage* page = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        page = ui_events::findWidget<ModalConfirmPage>(&window);
        return page && page->isVisible();
    }));
    EXPECT_EQ(visibleTopLevels(), before);
    EXPECT_EQ(page->window(), &window);
    page->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    // The layer that held the card goes with it.
    EXPECT_TRUE(waitUntil([&] { return window.findChildren<Navigator*>().isEmpty(); }));
}

} // namespace
