#include "widgets/note_list/recent_opened_notes_switcher.h"

#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "services/recent_opened_notes_repository.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/common/picker/picker_widgets.h"
#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;
using Reason = DesktopOverlayFocusRestoreReason;

namespace {

RecentOpenedNote entry(const QString& id, const QString& title) {
    return RecentOpenedNote{id, title, 0, std::nullopt};
}

TEST(RecentOpenedNotesFilter, MatchesTrimmedTitlesAndIdsIgnoringCaseInStoreOrder) {
    const QList<RecentOpenedNote> all = {
        entry(QStringLiteral("n-1"), QStringLiteral("  Shopping List ")),
        entry(QStringLiteral("n-2"), QStringLiteral("Plan for Q3")),
        entry(QStringLiteral("ABC-77"), QString()),
        entry(QStringLiteral("n-4"), QStringLiteral("shopping again")),
    };
    struct Case {
        QString filter;
        QStringList ids;
    } cases[] = {
        {QString(), {"n-1", "n-2", "ABC-77", "n-4"}},
        {QStringLiteral("   "), {"n-1", "n-2", "ABC-77", "n-4"}},
        {QStringLiteral("SHOPPING"), {"n-1", "n-4"}},
        {QStringLiteral(" list "), {"n-1"}},
        // Only the id of an untitled note matches.
        {QStringLiteral("abc-7"), {"ABC-77"}},
        {QStringLiteral("n-"), {"n-1", "n-2", "n-4"}},
        {QStringLiteral("nothing like it"), {}},
    };
    for (const Case& c : cases) {
        QStringList ids;
        for (const RecentOpenedNote& e : filterRecentOpenedNotes(all, c.filter))
            ids << e.noteId;
        EXPECT_EQ(ids, c.ids) << c.filter.toStdString();
    }
}

TEST(RecentOpenedNotesOverlayLayout, PanelIsCentredAboveTheMiddleWithinItsBounds) {
    struct Case {
        QSize host;
        QRect panel;
    } cases[] = {
        // Bounds of 580 wide at most and min(55 % of the height, 480) tall, 35 % of the way up;
        // the panel 24 px inside them.
        {{1400, 900}, QRect(434, 161, 532, 432)},
        {{700, 600}, QRect(84, 112, 532, 282)},
        // A small window keeps 24 px clear on each side.
        {{400, 300}, QRect(24, 68, 352, 117)},
        // Never wider or taller than its bounds allow, margins included.
        {{1000, 800}, QRect(234, 141, 532, 392)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentOpenedNotesOverlayHost::panelGeometry(c.host), c.panel)
            << c.host.width() << "x" << c.host.height();
}

class RecentNotesSwitcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<ProviderContainer>();
        const QString folder = testing_support::makeTempDir(QStringLiteral("recent-switcher"));
        container->overrideWith(recentOpenedNotesProvider, [folder](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(RecentOpenedNotesRepository(
                {[folder] { return folder; }, [folder] { return folder + QStringLiteral("/old"); },
                 [] { return QDateTime::currentMSecsSinceEpoch(); }}));
        });
        // Oldest first, so the newest ends up first: n5, n4, … n1.
        for (int i = 1; i <= 5; ++i)
            runTask(recent().recordOpened(QStringLiteral("n%1").arg(i),
                                          QStringLiteral("Note %1").arg(i)));
        ASSERT_EQ(recent().state().size(), 5);
    }
    void TearDown() override {
        window.reset();
        container.reset();
    }

    RecentOpenedNotesNotifier& recent() { return container->read(recentOpenedNotesProvider); }

    RecentOpenedNotesContent* makeContent(PickerInteractionProfile profile,
                                          std::optional<QString> current = std::nullopt) {
        window = std::make_unique<QWidget>();
        window->resize(600, 500);
        auto* layout = new QVBoxLayout(window.get());
        RecentOpenedNotesContent::Options options;
        options.onOpenNote = [this](const QString& id) { opened << id; };
        options.onDismiss = [this](Reason reason) { dismissed << reason; };
        options.currentNoteId = std::move(current);
        options.profile = profile;
        content = new RecentOpenedNotesContent(*container, options);
        layout->addWidget(content);
        window->show();
        QApplication::processEvents();
        return content;
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
        ui_events::keyClick(content->filterField(), k, mods);
    }
    void type(const QString& text) {
        content->filterField()->setFocus();
        QTest::keyClicks(content->filterField(), text);
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    RecentOpenedNotesContent* content = nullptr;
    QStringList opened;
    QList<Reason> dismissed;
};

TEST_F(RecentNotesSwitcherTest, OverlayFocusesTheNewestAtOnceAndKeysMoveAndOpen) {
    makeContent(PickerInteractionProfile::desktopOverlay, QStringLiteral("n5"));
    EXPECT_EQ(content->shownNoteIds(), (QStringList{"n5", "n4", "n3", "n2", "n1"}));
    EXPECT_EQ(content->focusedIndex(), 0);
    EXPECT_TRUE(waitUntil([&] { return content->filterField()->hasFocus(); }));
    ASSERT_NE(content->rowAt(0), nullptr);
    EXPECT_TRUE(content->rowAt(0)->isSelected()) << "the note open in the editor is marked";
    EXPECT_FALSE(content->rowAt(1)->isSelected());

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int focused;
    } steps[] = {
        {Qt::Key_Up, {}, 0},   // stops at the top
        {Qt::Key_Home, {}, 0}, // already there
        {Qt::Key_Down, {}, 1},
        {Qt::Key_Down, Qt::ShiftModifier, 2},
        {Qt::Key_End, {}, 4},
        {Qt::Key_Down, {}, 4}, // stops at the end
        {Qt::Key_Up, Qt::ControlModifier, 0},
        {Qt::Key_Down, Qt::MetaModifier, 4},
        {Qt::Key_Home, {}, 0},
        {Qt::Key_Down, {}, 1},
    };
    for (const Step& s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(content->focusedIndex(), s.focused) << int(s.key) << " " << int(s.mods);
        EXPECT_TRUE(content->rowAt(s.focused)->isFocused());
    }
    key(Qt::Key_Return);
    EXPECT_EQ(dismissed, (QList<Reason>{Reason::activate}));
    EXPECT_EQ(opened, (QStringList{"n4"}));
}

// The titles a row shows (its labels' texts).
QStringList rowTexts(QWidget* row) {
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

TEST_F(RecentNotesSwitcherTest, AHundredNotesShowTheFirstScreenfulAtOnceAndTheRestAfterTheFirstFrame) {
    for (int i = 6; i <= 100; ++i)
        runTask(recent().recordOpened(QStringLiteral("n%1").arg(i), QStringLiteral("Note %1").arg(i)));
    ASSERT_EQ(recent().state().size(), 100);

    // Made but not yet painted: only the rows of the first screen exist.
    RecentOpenedNotesContent::Options options;
    options.profile = PickerInteractionProfile::desktopOverlay;
    options.onOpenNote = [this](const QString& id) { opened << id; };
    auto first = std::make_unique<RecentOpenedNotesContent>(*container, options);
    first->resize(520, 400);
    ASSERT_NE(first->rowAt(0), nullptr);
    EXPECT_EQ(rowTexts(first->rowAt(0)), QStringList{"Note 100"});
    EXPECT_EQ(first->rowAt(99), nullptr) << "all hundred rows were made before the first frame";
    first->show();
    ASSERT_TRUE(waitUntil([&] { return first->rowAt(99) != nullptr; }))
        << "the rest never came after the first frame";
    EXPECT_EQ(rowTexts(first->rowAt(99)), QStringList{"Note 1"});
    first.reset();

    // A key that goes past the rows made so far finds the row there, with its title.
    auto second = std::make_unique<RecentOpenedNotesContent>(*container, options);
    ASSERT_EQ(second->rowAt(99), nullptr);
    ui_events::keyClick(second->filterField(), Qt::Key_End);
    EXPECT_EQ(second->focusedIndex(), 99);
    ASSERT_NE(second->rowAt(99), nullptr);
    EXPECT_TRUE(second->rowAt(99)->isFocused());
    EXPECT_EQ(rowTexts(second->rowAt(99)), QStringList{"Note 1"});
    ui_events::keyClick(second->filterField(), Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{"n1"});
}

void mouseOver(QWidget* row, QPoint at) {
    QEnterEvent enter(at, row->mapTo(row->window(), at), row->mapToGlobal(at));
    QApplication::sendEvent(row, &enter);
    QMouseEvent move(QEvent::MouseMove, at, row->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(row, &move);
}

TEST_F(RecentNotesSwitcherTest, AMillionCharacterTitleIsShownByItsStartOnly) {
    // The switcher is made at start-up; a row holding the whole title laid it out for its size
    // hint and again at every paint, seconds each.
    const QString title = QStringLiteral("Start ") + QString(1'000'000, QLatin1Char('a'));
    runTask(recent().recordOpened(QStringLiteral("long"), title));
    makeContent(PickerInteractionProfile::desktopOverlay);
    ASSERT_EQ(content->shownNoteIds().first(), QStringLiteral("long"));
    const QStringList texts = rowTexts(content->rowAt(0));
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Start aaa")));
    EXPECT_LE(texts.first().size(), 1000);
    for (QLabel* label : content->rowAt(0)->findChildren<QLabel*>())
        EXPECT_LE(label->toolTip().size(), 1000);
    // The filter still reads the whole title.
    type(QStringLiteral("start"));
    EXPECT_EQ(content->shownNoteIds(), QStringList{QStringLiteral("long")});
}

TEST_F(RecentNotesSwitcherTest, AMouseRestingOverARowTakesTheFocusOnlyOnceItMoves) {
    makeContent(PickerInteractionProfile::desktopOverlay);
    // The overlay appeared under a resting mouse.
    mouseOver(content->rowAt(2), QPoint(40, 10));
    EXPECT_EQ(content->focusedIndex(), 0);
    type(QStringLiteral("note"));
    mouseOver(content->rowAt(3), QPoint(40, 10));
    EXPECT_EQ(content->focusedIndex(), 0) << "nor after the rows were filtered under it";
    mouseOver(content->rowAt(3), QPoint(60, 12));
    EXPECT_EQ(content->focusedIndex(), 3) << "a real move hands the focus to the mouse";
}

TEST_F(RecentNotesSwitcherTest, OverlayEnterRightAfterOpeningOpensTheNewestAndEscapeDismisses) {
    makeContent(PickerInteractionProfile::desktopOverlay);
    key(Qt::Key_Enter);
    EXPECT_EQ(opened, (QStringList{"n5"}));
    // One choice per opening.
    key(Qt::Key_Enter);
    EXPECT_EQ(opened.size(), 1);

    makeContent(PickerInteractionProfile::desktopOverlay);
    dismissed.clear();
    key(Qt::Key_Escape);
    EXPECT_EQ(dismissed, (QList<Reason>{Reason::escape}));
}

TEST_F(RecentNotesSwitcherTest, FilteringRefocusesTheFirstMatchAndSaysWhenNothingMatches) {
    runTask(recent().recordOpened(QStringLiteral("blank-id-9"), QStringLiteral("   ")));
    makeContent(PickerInteractionProfile::desktopOverlay);
    key(Qt::Key_End);
    ASSERT_EQ(content->focusedIndex(), 5);
    EXPECT_EQ(content->rowAt(0)->findChildren<QLabel*>().size(), 3);

    type(QStringLiteral("note"));
    EXPECT_EQ(content->shownNoteIds(), (QStringList{"n5", "n4", "n3", "n2", "n1"}));
    EXPECT_EQ(content->focusedIndex(), 0) << "a filter change focuses the first row";
    EXPECT_TRUE(content->clearButton()->isEnabled());

    content->filterField()->clear();
    type(QStringLiteral("BLANK"));
    EXPECT_EQ(content->shownNoteIds(), (QStringList{"blank-id-9"}));
    QStringList titles;
    for (QLabel* label : content->rowAt(0)->findChildren<QLabel*>())
        titles << label->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Untitled Document"))) << titles.join('|').toStdString();

    type(QStringLiteral("zzz"));
    EXPECT_TRUE(content->shownNoteIds().isEmpty());
    EXPECT_EQ(content->emptyMessage(), QStringLiteral("No matching notes"));
    EXPECT_FALSE(content->clearButton()->isEnabled());
    EXPECT_FALSE(content->focusedIndex());
    key(Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RecentNotesSwitcherTest, ClearLooksLikeATextButtonNotABox) {
    // The application's look: its style and style sheet.
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    AppTheme::applyToApplication(before);
    makeContent(PickerInteractionProfile::desktopOverlay);
    QAbstractButton* clear = content->clearButton();
    ASSERT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->text(), QStringLiteral("Clear"));
    const QImage shot = window->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QRect at(clear->mapTo(window.get(), QPoint(0, 0)), clear->size());
    auto pixel = [&](int x, int y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
    auto near = [](const QColor& a, const QColor& b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance &&
               std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    };
    // No frame or fill: the button's edges show what is behind it.
    const QColor behind = pixel(at.left() - 2, at.center().y());
    for (const QPoint& p :
         {at.topLeft(), at.topRight(), at.bottomLeft(), at.bottomRight(),
          QPoint(at.center().x(), at.top()), QPoint(at.center().x(), at.bottom()),
          QPoint(at.left(), at.center().y()), QPoint(at.right(), at.center().y())})
        EXPECT_TRUE(near(pixel(p.x(), p.y()), behind, 3))
            << p.x() << "," << p.y() << " " << pixel(p.x(), p.y()).name().toStdString() << " over "
            << behind.name().toStdString();
    // Its label is in the primary colour.
    const QColor primary = AppTheme::current().colors.primary;
    bool primaryText = false;
    for (int y = at.top(); y <= at.bottom() && !primaryText; ++y)
        for (int x = at.left(); x <= at.right() && !primaryText; ++x)
            primaryText = near(pixel(x, y), primary, 40);
    EXPECT_TRUE(primaryText);
}

// The sheet's filter has the keys as the overlay's does, so its rows are focused the same way:
// the first from the start and after every change of the filter, and Enter opens it.
TEST_F(RecentNotesSwitcherTest, SheetFocusesTheFirstRowAsTheOverlayDoes) {
    makeContent(PickerInteractionProfile::touchSheet, QStringLiteral("n5"));
    EXPECT_EQ(content->focusedIndex(), 0) << "the first row from the start";
    key(Qt::Key_Down);
    EXPECT_EQ(content->focusedIndex(), 1) << "Down goes to the note opened before";
    type(QStringLiteral("Note"));
    EXPECT_EQ(content->focusedIndex(), 0) << "a filter change focuses the first row again";
    type(QStringLiteral(" 3"));
    EXPECT_EQ(content->shownNoteIds(), (QStringList{"n3"}));
    EXPECT_EQ(content->focusedIndex(), 0);
    type(QStringLiteral("x"));
    EXPECT_FALSE(content->focusedIndex()) << "no row left";
    key(Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
    content->filterField()->setText(QStringLiteral("note 2"));
    EXPECT_EQ(content->focusedIndex(), 0);
    key(Qt::Key_Return);
    EXPECT_EQ(opened, (QStringList{"n2"})) << "Enter after a filter opens the match";

    // Opened again: Down and Enter open the note before the current one, not the current one.
    opened.clear();
    makeContent(PickerInteractionProfile::touchSheet, QStringLiteral("n5"));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_EQ(opened, (QStringList{"n4"}));
}

TEST_F(RecentNotesSwitcherTest, AClickOnARowOpensItsNote) {
    makeContent(PickerInteractionProfile::touchSheet);
    ui_events::mouseClick(content->rowAt(3));
    EXPECT_EQ(opened, (QStringList{"n2"}));
    EXPECT_EQ(dismissed, (QList<Reason>{Reason::activate}));
}

TEST_F(RecentNotesSwitcherTest, FilterQueriesOfEarlierOpeningsComeBackWithAltArrows) {
    makeContent(PickerInteractionProfile::desktopOverlay);
    type(QStringLiteral("note 1"));
    key(Qt::Key_Return); // a choice commits the query
    makeContent(PickerInteractionProfile::desktopOverlay);
    type(QStringLiteral("abandoned"));
    window.reset(); // closing without a choice commits it as well
    makeContent(PickerInteractionProfile::desktopOverlay);
    QLineEdit* field = content->filterField();
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("abandoned"));
    EXPECT_EQ(field->cursorPosition(), field->text().size());
    EXPECT_TRUE(content->shownNoteIds().isEmpty());
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("note 1"));
    EXPECT_EQ(content->shownNoteIds(), (QStringList{"n1"}));
    EXPECT_EQ(content->focusedIndex(), 0);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("note 1")) << "past the oldest the text stays";
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("note 1")) << "no cursor: newer changes nothing";
}

TEST_F(RecentNotesSwitcherTest, ClearAsksFirstAndForgetsEveryEntryOnlyWhenConfirmed) {
    std::function<void(bool)> pending;
    container->read(recentNotesClearConfirmProvider).ask =
        [&](QWidget*, std::function<void(bool)> answer) { pending = std::move(answer); };
    makeContent(PickerInteractionProfile::desktopOverlay);
    content->clearButton()->click();
    ASSERT_TRUE(pending);
    EXPECT_EQ(recent().state().size(), 5) << "nothing is forgotten before the answer";
    std::exchange(pending, {})(false);
    QApplication::processEvents();
    EXPECT_EQ(recent().state().size(), 5);
    EXPECT_EQ(content->shownNoteIds().size(), 5);

    content->clearButton()->click();
    ASSERT_TRUE(pending);
    std::exchange(pending, {})(true);
    ASSERT_TRUE(waitUntil([&] { return recent().state().isEmpty(); }));
    EXPECT_EQ(content->emptyMessage(), QStringLiteral("No recent notes"));
    EXPECT_FALSE(content->clearButton()->isEnabled());
    EXPECT_TRUE(dismissed.isEmpty()) << "the switcher stays open";
    runTask(recent().refresh());
    EXPECT_TRUE(recent().state().isEmpty()) << "the stored file is gone too";
}

TEST_F(RecentNotesSwitcherTest, ClearConfirmationDialogCanBeCancelledOrConfirmed) {
    makeContent(PickerInteractionProfile::desktopOverlay);
    // The question is a card inside the switcher's window, not a window of its own.
    const auto answerBox = [&](bool confirm) {
        QWidget* card = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            card = window->findChild<QWidget*>(QStringLiteral("recentNotesClearConfirm"));
            return card && card->isVisible();
        }));
        if (!card)
            return;
        EXPECT_EQ(card->window(), window.get());
        card->findChild<QPushButton*>(confirm ? QStringLiteral("confirmButton")
                                              : QStringLiteral("cancelButton"))
            ->click();
    };
    content->clearButton()->click();
    answerBox(false);
    QApplication::processEvents();
    EXPECT_EQ(recent().state().size(), 5);
    content->clearButton()->click();
    answerBox(true);
    EXPECT_TRUE(waitUntil([&] { return recent().state().isEmpty(); }));
}

// ---- presentation -------------------------------------------------------------------------------

class RecentNotesPresentationTest : public RecentNotesSwitcherTest {
protected:
    // The overlay's task ends with the test that started it: closing the window completes it
    // on a later turn, which must come while this fixture (which the task writes to) is alive.
    void TearDown() override {
        window.reset();
        if (running)
            EXPECT_TRUE(waitUntil([&] { return closed; }));
        running.reset();
        RecentNotesSwitcherTest::TearDown();
    }

    void showWindow(int width) {
        window = std::make_unique<QWidget>();
        window->resize(width, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        editorLike = new QLineEdit(page);
        other = new QLineEdit(page);
        column->addWidget(editorLike);
        column->addWidget(other);
        navigator->push(page, QStringLiteral("/"));
        window->show();
        QApplication::processEvents();
    }

    void open() {
        closed = false;
        running = openTask();
        QApplication::processEvents();
    }
    // A member coroutine: a lambda coroutine's captures would die with the closure.
    QCoro::Task<void> openTask() {
        auto shown = OpenRecentOpenedNotes::show(
            page, *container, QStringLiteral("n5"), [this](const QString& id) { opened << id; },
            [this] { editorLike->setFocus(); });
        co_await std::move(shown);
        closed = true;
    }

    RecentOpenedNotesOverlayHost* overlay() const {
        return ui_events::findWidget<RecentOpenedNotesOverlayHost>(window.get());
    }
    RecentOpenedNotesSheet* sheet() const {
        return ui_events::findWidget<RecentOpenedNotesSheet>(window.get());
    }
    AppModalLayerCoordinator& coordinator() {
        return container->read(appModalLayerCoordinatorProvider);
    }

    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
    QLineEdit* editorLike = nullptr;
    QLineEdit* other = nullptr;
    std::optional<QCoro::Task<void>> running;
    bool closed = false;
};

TEST_F(RecentNotesPresentationTest, SixHundredPixelsGetTheOverlayAndNarrowerTheSheet) {
    struct Case {
        int width;
        bool overlay;
    } cases[] = {{600, true}, {599, false}, {1200, true}, {360, false}};
    for (const Case& c : cases) {
        showWindow(c.width);
        open();
        ASSERT_TRUE(waitUntil([&] { return overlay() || sheet(); })) << c.width;
        EXPECT_EQ(overlay() != nullptr, c.overlay) << c.width;
        EXPECT_EQ(sheet() != nullptr, !c.overlay) << c.width;
        EXPECT_EQ(coordinator().state().openSurface,
                  c.overlay ? AppModalSurfaceId::recentOpenedOverlay
                            : AppModalSurfaceId::recentOpenedSheet);
        if (c.overlay) {
            EXPECT_EQ(overlay()->content()->focusedIndex(), 0);
            EXPECT_TRUE(overlay()->panel()->isVisible());
        } else {
            EXPECT_EQ(sheet()->content()->focusedIndex(), 0);
            EXPECT_NEAR(sheet()->surface()->height(), 0.5 * sheet()->height(), 1);
        }
        navigator->maybePop();
        ASSERT_TRUE(waitUntil([&] { return closed; })) << c.width;
        EXPECT_FALSE(coordinator().state().openSurface);
        running.reset();
    }
}

TEST_F(RecentNotesPresentationTest, EscapeFromAnywhereClosesAndGivesTheFocusBack) {
    showWindow(900);
    other->setFocus();
    QApplication::processEvents();
    open();
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return overlay()->content()->filterField()->hasFocus(); }));
    // Escape sent to a widget of the window outside the overlay closes it too.
    ui_events::keyClick(page, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(RecentNotesPresentationTest, AChoiceClosesHandsTheFocusToTheEditorAndOpensTheNote) {
    showWindow(900);
    other->setFocus();
    open();
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    ui_events::keyClick(overlay()->content()->filterField(), Qt::Key_Down);
    ui_events::keyClick(overlay()->content()->filterField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(opened, (QStringList{"n4"}));
    EXPECT_TRUE(waitUntil([&] { return editorLike->hasFocus(); }));
}

TEST_F(RecentNotesPresentationTest, AChoiceGoesToTheGivenPickActionInsteadOfTheDefaultOpening) {
    showWindow(900);
    container->read(openedNoteIdProvider).setState(QStringLiteral("n5"));
    QStringList picked;
    OpenRecentOpenedNotes::openFrom(
        page, *container, EditorPickActions{[&picked](const QString& id) { picked << id; }, {}});
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    ui_events::keyClick(overlay()->content()->filterField(), Qt::Key_Down);
    ui_events::keyClick(overlay()->content()->filterField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return overlay() == nullptr; }));
    EXPECT_EQ(picked, (QStringList{"n4"}));
    // The pick action alone decides: the opened note stays as it was.
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), QStringLiteral("n5"));
}

TEST_F(RecentNotesPresentationTest, AScrimClickClosesAndASecondRequestTogglesItShut) {
    showWindow(900);
    open();
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    ui_events::mouseClick(overlay(), QPoint(5, 5));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    running.reset();

    open();
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    auto second = OpenRecentOpenedNotes::show(page, *container, std::nullopt, {}, {});
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_FALSE(coordinator().state().openSurface);
    EXPECT_TRUE(waitUntil([&] { return overlay() == nullptr; }));
}

// Saves a grab for a person to look at when TULM_GRAB_DIR names a folder.
void keepGrab(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("TULM_GRAB_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST_F(RecentNotesPresentationTest, OverlayPaintsTheScrimTheFocusedRowAndTheCurrentNote) {
    showWindow(900);
    open();
    ASSERT_TRUE(waitUntil([&] { return overlay() != nullptr; }));
    RecentOpenedNotesContent* content = overlay()->content();
    ui_events::keyClick(content->filterField(), Qt::Key_Down);
    QApplication::processEvents();
    const QImage shot = window->grab().toImage();
    keepGrab(shot, QStringLiteral("recent-notes-overlay"));

    const QRect panel = overlay()->panel()->geometry();
    // The scrim darkens what lies outside the panel; the panel is the surface colour.
    const QColor outside = shot.pixelColor(5, 5);
    const QColor inside = shot.pixelColor(overlay()->mapTo(window.get(), panel.topLeft() +
                                                                         QPoint(panel.width() / 2, 60)));
    EXPECT_LT(outside.lightness(), inside.lightness() - 40);
    // The focused row (n4) is tinted; the current note's row (n5) only faintly.
    const auto rowColour = [&](int index) {
        DesktopOverlayPickerRow* row = content->rowAt(index);
        return shot.pixelColor(row->mapTo(window.get(), QPoint(row->width() / 2, row->height() / 2)));
    };
    EXPECT_NE(rowColour(1), rowColour(2)) << "the focused row stands out";
    EXPECT_NE(rowColour(0), rowColour(2)) << "the current note's row is marked";
    EXPECT_NE(rowColour(0), rowColour(1));
}

TEST_F(RecentNotesPresentationTest, SheetClosesOnAChoiceAndOnATapAbove) {
    showWindow(400);
    open();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    ui_events::mouseClick(sheet()->content()->rowAt(1));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(opened, (QStringList{"n4"}));
    running.reset();

    open();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    QWidget* sheetWidget = sheet();
    QTest::mouseClick(sheetWidget, Qt::LeftButton, {}, QPoint(sheetWidget->width() / 2, 10));
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    EXPECT_EQ(opened.size(), 1);
}

} // namespace

namespace {

// Readying the switcher after start-up takes nothing from the user: the field that has the keys
// keeps them, nothing shows, and nothing of it stays behind.
TEST_F(RecentNotesSwitcherTest, ReadyingItLeavesTheFocusAndTheWindowAlone) {
    QWidget shown;
    auto* field = new QLineEdit(&shown);
    shown.resize(800, 600);
    shown.show();
    QApplication::setActiveWindow(&shown);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    field->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return field->hasFocus(); }));
    OpenRecentOpenedNotes::prewarm(&shown, *container);
    testing_support::waitUntil([] { return false; }, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(shown.findChild<RecentOpenedNotesContent*>(), nullptr);
}

} // namespace
