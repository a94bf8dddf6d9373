/*
 * Tests the space selector from its row model up to its whole opening. Plain tests check the
 * functions that build and filter the directory rows and place the panel. Fixture tests seed a
 * real core, put the selector's content in a bare window, drive it by keys and clicks, and read
 * the outcome from the shared filter state and the recorded dismissals. The last tests go through
 * openSpaceSelector with a navigator and the modal layer coordinator. Much of the work is
 * asynchronous, so tests poll with waitUntil before they look.
 */
#include "widgets/spaces/open_space_selector.h"
#include "widgets/spaces/space_selector_content.h"
#include "widgets/spaces/space_selector_list.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/completer.h"
#include "platform/async_task.h"
#include "platform/navigator.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_utils.h"
#include "support/core_bootstrap.h"
#include "support/image_ink.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "widgets/common/picker/picker_search_query_history.h"
#include "widgets/common/picker/picker_widgets.h"
#include "widgets/common/progress_ring.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using testing_support::runTask;
using testing_support::waitUntil;
using Reason = DesktopOverlayFocusRestoreReason;

namespace {

// The parameters are taken by value because a coroutine keeps copies of them in its frame;
// references to a caller's temporaries could dangle once it suspends.
QCoro::Task<QString> createNote(std::optional<QString> spaceId, QStringList tags) {
    const NoteCreateOut out = co_await testing_support::realCore().noteCreate(
        QString(), QStringLiteral("# note"), spaceId, tags, QStringLiteral("{}"),
        QStringLiteral("test-device"));
    co_return out.id;
}

// Opens the selector and counts its closing; the count outlives the task.
QCoro::Task<void> openAndCount(QWidget* context, ProviderContainer* container,
                               std::shared_ptr<int> closed) {
    // After this wait only the shared count is touched, so a test may destroy the widget and the
    // container while the selector is still closing.
    co_await openSpaceSelector(context, *container);
    ++*closed;
}

// The co_return is what makes this a coroutine. It gives the modal layer a task to await, and the
// raised count shows that the opener really ran.
QCoro::Task<void> markOpened(std::shared_ptr<int> opened) {
    ++*opened;
    co_return;
}

// The completer comes by value so that the waiting coroutine holds its own handle while the
// caller's vector grows and moves its elements. The tests complete the element in the vector, so
// they rely on copies sharing one result.
QCoro::Task<TagFlatListOut> awaitPage(Completer<TagFlatListOut> answer) {
    co_return co_await answer.future();
}

// Seeds two spaces and three notes: two in Work, tagged proj/alpha and proj/beta, and one in no
// space, tagged errand. Row positions in the tests follow from this: 0 to 2 are the fixed
// directories, 3 is Work, 4 is 家庭, and tags start at 5 when no query is typed.
class SpaceSelectorTest : public ::testing::Test {
protected:
    // The order matters: the container needs the real core and a ready bootstrap before any
    // notifier is read, and the spaces must exist before their ids can be looked up for the notes.
    void SetUp() override {
        documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        testing_support::useRealCore(*container);
        testing_support::setCoreBootstrap(*container,
                                          CoreLibraryBootstrapState::ready(documents));
        runTask(spaces().createSpace(QStringLiteral("Work")));
        runTask(spaces().createSpace(QStringLiteral("家庭")));
        work = spaceId(QStringLiteral("Work"));
        home = spaceId(QStringLiteral("家庭"));
        inWorkAlpha = runTask(createNote(work, {QStringLiteral("proj/alpha")}));
        runTask(createNote(work, {QStringLiteral("proj/beta")}));
        runTask(createNote(std::nullopt, {QStringLiteral("errand")}));
        // The notes went straight to the core without passing the space notifier, so the list is
        // read again before a test uses it.
        runTask(spaces().refresh());
    }
    // The window goes first because its content was built with a reference to the container. The
    // raw content pointer dangles from here on.
    void TearDown() override {
        window.reset();
        container.reset();
    }

    SpaceListNotifier& spaces() { return container->read(spaceListNotifierProvider); }
    FilterStateNotifier& filter() { return container->read(filterStateProvider); }
    // Needs a loaded list, since the state's value is dereferenced unchecked. An unknown name
    // gives an empty string, not an error, and an empty id stands for the inbox in the filter.
    QString spaceId(const QString& name) {
        for (const auto& entry : spaces().state().value()->spaces) {
            if (entry.space.name == name)
                return entry.space.id;
        }
        return QString();
    }

    // Builds a fresh selector in a new window. A second call in the same test destroys the earlier
    // window and its content, so pointers to rows or buttons from before must not be kept.
    SpaceSelectorContent& show(PickerInteractionProfile profile =
                                   PickerInteractionProfile::desktopOverlay,
                               TagFlatLoader::PageFetch fetch = {}) {
        content = nullptr;
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        SpaceSelectorContent::Config config;
        config.profile = profile;
        config.showCloseButton = profile == PickerInteractionProfile::desktopOverlay;
        // Dismissing is only recorded here. The content stays in its window afterwards, so a test
        // can go on inspecting it or send it more input.
        config.dismiss = [this](Reason reason) { dismissals.push_back(reason); };
        // With no fetch given this stays empty, and the tags then come from the seeded core. Tests
        // that pass one decide themselves when each page arrives or fails.
        config.fetchTags = std::move(fetch);
        content = new SpaceSelectorContent(*container, std::move(config), window.get());
        layout->addWidget(content);
        window->resize(560, 460);
        window->show();
        // Started by hand after the window is shown, so that the first tag page has been asked for
        // by the time this function returns; the paging tests count on that.
        content->startNow();
        return *content;
    }
    // Not loading is not enough, as that could also hold before any tag is there, so at least one
    // tag is required too. A test whose list has no tags would wait here in vain.
    bool tagsLoaded() {
        return !content->tagController().loader().isLoading() &&
               content->tagController().selectableCount() > 0;
    }
    // Keys go to the filter field even when they are meant for the rows: the focused row is an
    // index kept by the content, not Qt's keyboard focus.
    void key(int keyCode, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(content->filterField(), Qt::Key(keyCode), mods);
    }
    // An empty string means that no row has the focus, so a comparison with a label fails cleanly
    // and does not dereference an empty optional.
    QString focusedLabel() {
        return content->focusedIndex() ? content->labelAt(*content->focusedIndex()) : QString();
    }
    // Runs a refresh for the current filter to its end, so that the items read next belong to that
    // filter and not to an earlier one.
    void settleNoteList() {
        runTask(container->read(noteListProvider).refresh(filter().state()));
    }

    QString documents;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent relation; replaced on each show().
    SpaceSelectorContent* content = nullptr;
    // Collects the reasons over every show() of one test, so a test that loops has to clear it
    // before it counts.
    std::vector<Reason> dismissals;
    QString work;
    QString home;
    QString inWorkAlpha;
};

} // namespace

// Three fixed rows come first and then one per space. The total of 5 goes to All Notes, the
// inbox's 2 to Inbox and the space's own 3 to its row, while Trash has no count. With a null list
// just the fixed rows remain, and All Notes loses its count.
TEST(SpaceSelectorDirectoryRows, CountsOnlyWithAListAndQueriesMatchTheShownLanguage) {
    SpaceListWithCountOut list;
    list.spaces = {{SpaceItem{QStringLiteral("s1"), QStringLiteral("Café")}, 3}};
    list.inboxCount = 2;
    list.totalCount = 5;
    const auto rows = buildSpaceSelectorDirectoryRows(&list);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].countText, QStringLiteral("(5)"));
    EXPECT_EQ(rows[1].countText, QStringLiteral("(2)"));
    EXPECT_FALSE(rows[2].countText);
    EXPECT_EQ(rows[3].countText, QStringLiteral("(3)"));
    EXPECT_EQ(rows[3].spaceId, QStringLiteral("s1"));
    const auto loading = buildSpaceSelectorDirectoryRows(nullptr);
    ASSERT_EQ(loading.size(), 3);
    EXPECT_FALSE(loading[0].countText);

    struct Case {
        const char* query;
        QStringList labels;
    };
    // An empty query keeps all rows in order. Spaces around a query and its case do not matter,
    // and a match may lie anywhere in the label: "n" finds the N of "All Notes" and the n of
    // "Inbox", but nothing in "Trash" or "Café".
    const std::vector<Case> cases{
        {"", {"All Notes", "Inbox", "Trash", "Café"}},
        {"  INBOX ", {"Inbox"}},
        {"caf", {"Café"}},
        {"n", {"All Notes", "Inbox"}},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const auto& row : filterSpaceSelectorDirectoryRows(rows, QString::fromUtf8(c.query)))
            labels << row.label;
        EXPECT_EQ(labels, c.labels) << c.query;
    }
}

// The language is switched before the rows are built because each row stores its label as text.
// Queries are compared with that text, so the English name finds nothing here while the first two
// characters of 收件箱 do.
TEST(SpaceSelectorDirectoryRows, ChineseLabelsAreWhatQueriesMatch) {
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh"));
    const auto rows = buildSpaceSelectorDirectoryRows(nullptr);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].label, QStringLiteral("全部笔记"));
    EXPECT_EQ(rows[1].label, QStringLiteral("收件箱"));
    EXPECT_EQ(rows[2].label, QStringLiteral("回收站"));
    EXPECT_TRUE(filterSpaceSelectorDirectoryRows(rows, QStringLiteral("Inbox")).isEmpty());
    EXPECT_EQ(filterSpaceSelectorDirectoryRows(rows, QStringLiteral("收件")).size(), 1);
}

// The box is centred across, and 32.5% of the free height lies above it. For 1200 × 800 the left
// edge is (1200 - 580) / 2 = 310 and the top is 0.325 × (800 - 480) = 104.
TEST(SpaceSelectorOverlayGeometry, PanelIsBoundedAndSitsAboveTheMiddle) {
    struct Case {
        QSize window;
        QRect box;
    };
    const std::vector<Case> cases{
        // 0.6 × 800 = 480 high; 580 wide at most.
        {QSize(1200, 800), QRect(310, 104, 580, 480)},
        // 0.6 × 1000 = 600, bounded by 520.
        {QSize(1200, 1000), QRect(310, 156, 580, 520)},
        {QSize(600, 500), QRect(10, 65, 580, 300)},
        // Narrower than 580: the whole width.
        {QSize(560, 500), QRect(0, 65, 560, 300)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpaceSelectorOverlay::panelBox(c.window), c.box) << c.window.height();
        // The visible panel is the box less 24 pixels on each side: a box of 580 × 480 at (310,
        // 104) gives a panel of 532 × 432 at (334, 128).
        EXPECT_EQ(SpaceSelectorOverlay::panelRect(c.window), c.box.adjusted(24, 24, -24, -24));
    }
    // The limit itself belongs to the overlay: 600 is wide enough and 599 is not.
    EXPECT_TRUE(SpaceSelectorOverlay::usesOverlay(600));
    EXPECT_FALSE(SpaceSelectorOverlay::usesOverlay(599));
}

TEST_F(SpaceSelectorTest, KeyboardWalksFromTheDirectoriesIntoTheTagsAndStopsAtTheEnds) {
    show();
    ASSERT_TRUE(waitUntil([&] { return tagsLoaded(); }));
    // All Notes is the current view, so it has the first focus.
    EXPECT_EQ(content->focusedIndex(), 0);
    // Three fixed directories and the two seeded spaces.
    EXPECT_EQ(content->directoryRows().size(), 5);
    QStringList walked{focusedLabel()};
    // Starts at 1 because the first label was taken before any key. One step per remaining row
    // ends exactly on the last one.
    for (int i = 1; i < content->totalSelectableCount(); ++i) {
        key(Qt::Key_Down);
        walked << focusedLabel();
    }
    const QStringList expectedStart{"All Notes", "Inbox", "Trash", "Work", "家庭"};
    EXPECT_EQ(walked.mid(0, 5), expectedStart);
    // The tags follow the last space in one focus order, parents before children.
    const QStringList tags = walked.mid(5);
    EXPECT_TRUE(tags.contains(QStringLiteral("proj/alpha"))) << tags.join(u',').toStdString();
    EXPECT_TRUE(tags.contains(QStringLiteral("errand")));
    EXPECT_LT(tags.indexOf(QStringLiteral("proj")), tags.indexOf(QStringLiteral("proj/alpha")));

    const int last = content->totalSelectableCount() - 1;
    // One step beyond either end leaves the focus where it is; the list does not wrap round.
    key(Qt::Key_Down);
    EXPECT_EQ(content->focusedIndex(), last);
    key(Qt::Key_Home);
    EXPECT_EQ(content->focusedIndex(), 0);
    key(Qt::Key_Up);
    EXPECT_EQ(content->focusedIndex(), 0);
    // With Ctrl the arrows jump to the ends, as Home and End do.
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(content->focusedIndex(), last);
    key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(content->focusedIndex(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(content->focusedIndex(), last);
    // Up from the first tag row goes back to the last space.
    for (int i = last; i > 5; --i)
        key(Qt::Key_Up);
    // The loop stopped on index 5, the first row after the five directories, so this single step
    // crosses from the tags back into the directories.
    key(Qt::Key_Up);
    EXPECT_EQ(focusedLabel(), QStringLiteral("家庭"));
    // Only a screenful of row widgets exists, however long the list.
    EXPECT_LE(content->list()->liveRowWidgets(),
              content->list()->height() / content->list()->rowHeight() + 2);
}

// Deleting the alpha note leaves it as the only note in the trash, so the list holds its tag and
// that tag's parent. The tags proj/beta and errand belong to living notes and must not appear.
TEST_F(SpaceSelectorTest, OpenedFromTheTrashItListsAndFindsTheTrashsTags) {
    runTask(testing_support::realCore().noteDelete({inWorkAlpha}));
    filter().setFilter(QStringLiteral("trash"));
    show();
    ASSERT_TRUE(waitUntil([&] { return tagsLoaded(); }));
    QStringList tags;
    // Tag rows share one index range with the directories, so the first tag sits at the number of
    // directory rows.
    for (int i = content->directoryRows().size(); i < content->totalSelectableCount(); ++i)
        tags << content->labelAt(i);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("proj"), QStringLiteral("proj/alpha")}));
    // No directory label contains "alp", so the first match, and with it the focus, is a tag.
    QTest::keyClicks(content->filterField(), QStringLiteral("alp"));
    EXPECT_EQ(focusedLabel(), QStringLiteral("proj/alpha"));
}

TEST_F(SpaceSelectorTest, WhileTheSpacesLoadATurningRingStandsInForTheList) {
    show();
    // Started without waiting for it, so the loading state can be seen before the reply is
    // handled. Running the refresh to its end would skip the very state under test.
    fireAndForget(spaces().refresh(), QStringLiteral("test reload"));
    ASSERT_TRUE(spaces().state().isLoading());
    auto* loading = content->findChild<QWidget*>(QStringLiteral("spaceSelectorLoading"));
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->isVisible());
    auto* ring = loading->findChild<ProgressRing*>();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_TRUE(ring->isTurning());
    // The ring stands alone while loading; a message text at the same time would tell the user two
    // things.
    EXPECT_TRUE(content->messageText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return spaces().state().hasValue(); }));
    EXPECT_FALSE(loading->isVisible());
    EXPECT_FALSE(ring->isTurning());
    EXPECT_TRUE(content->list()->isVisible());
    EXPECT_EQ(content->labelAt(3), QStringLiteral("Work"));
}

// Work is both the applied space and the first focused row. Moving the focus down one row
// separates the two reasons for the colour: 家庭 has it for the focus, Work keeps it for being
// applied.
TEST_F(SpaceSelectorTest, DirectoryIconsTakeThePrimaryColourWhileChosenOrFocused) {
    filter().setSpaceFilter(work);
    show();
    ASSERT_TRUE(waitUntil([&] { return tagsLoaded(); }));
    // The ink of the icon of the row at `position`: its most opaque pixel.
    const auto iconInk = [&](int position) {
        // Row widgets are reused, so a hidden one may still carry an old index; only a visible row
        // with the wanted index counts.
        for (auto* row : content->findChildren<DesktopOverlayPickerRow*>(
                 QStringLiteral("spaceSelectorRow"))) {
            if (!row->isVisible() || row->index() != position)
                continue;
            auto* icon = row->findChild<QLabel*>(QStringLiteral("spaceSelectorRowIcon"));
            if (!icon)
                return QColor();
            // The edges of an icon are blended by antialiasing, and its most opaque pixel comes
            // closest to the colour it was drawn in.
            return testing_support::mostOpaquePixel(icon->pixmap().toImage());
        }
        return QColor();
    };
    const QColor primary = AppTheme::current().colors.primary;
    // Each channel may be off by up to 7, which leaves room for rounding when ink is drawn through
    // alpha. An invalid colour, from a row or icon that was not found, never counts as primary.
    const auto isPrimary = [&](const QColor& c) {
        return c.isValid() && std::abs(c.red() - primary.red()) < 8 &&
               std::abs(c.green() - primary.green()) < 8 &&
               std::abs(c.blue() - primary.blue()) < 8;
    };
    ASSERT_EQ(focusedLabel(), QStringLiteral("Work"));
    EXPECT_TRUE(isPrimary(iconInk(3))) << "the shown space, focused";
    EXPECT_FALSE(isPrimary(iconInk(0))) << "All Notes, neither";
    EXPECT_FALSE(isPrimary(iconInk(4))) << "the other space, neither";
    key(Qt::Key_Down);
    ASSERT_EQ(focusedLabel(), QStringLiteral("家庭"));
    EXPECT_TRUE(isPrimary(iconInk(4))) << "focused";
    EXPECT_TRUE(isPrimary(iconInk(3))) << "still the shown space";
    EXPECT_FALSE(isPrimary(iconInk(2))) << "Trash, neither";
}

TEST_F(SpaceSelectorTest, ATagOnlyQueryFocusesThatTagAndEnterAppliesIt) {
    filter().setSpaceFilter(work);
    show();
    ASSERT_TRUE(waitUntil([&] { return tagsLoaded(); }));
    QTest::keyClicks(content->filterField(), QStringLiteral("alpha"));
    // With no directory left, the tags move up to start at index 0, which is why the focus there
    // is on a tag.
    EXPECT_TRUE(content->directoryRows().isEmpty());
    EXPECT_EQ(content->focusedIndex(), 0);
    EXPECT_EQ(focusedLabel(), QStringLiteral("proj/alpha"));
    key(Qt::Key_Return);
    ASSERT_EQ(dismissals.size(), 1u);
    EXPECT_EQ(dismissals.front(), Reason::activate);
    // Choosing a tag narrows the space already shown and does not replace it.
    EXPECT_EQ(filter().state().spaceId, work);
    ASSERT_TRUE(filter().state().tagFullPath);
    // Stored paths may or may not end in a slash; the normalized form has one, so the comparison
    // does not depend on how the row wrote it.
    EXPECT_EQ(TagUtils::normalizeFullPath(filter().state().tagFullPath),
              QStringLiteral("proj/alpha/"));
    // The note list follows the new filter.
    settleNoteList();
    const auto& items = container->read(noteListProvider).state().items;
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().id, inWorkAlpha);
}

// Each case sets a starting filter, activates one row by its label and compares the filter
// afterwards. Choosing what is already applied takes a space or a tag off again, but leaves the
// inbox as it is.
TEST_F(SpaceSelectorTest, ChoicesChangeTheFilterAsTheRowsPromise) {
    const QString tag = QStringLiteral("proj/");
    struct Case {
        const char* name;
        FilterState start;
        QString row;
        std::optional<QString> spaceId;
        std::optional<QString> tag;
    };
    // In the space field no value means no space filter, an empty string the inbox, and "all" and
    // "trash" are words of their own. Leaving a shown space gives no value, whereas the All Notes
    // row sets "all", so the two are expected separately.
    const std::vector<Case> cases{
        {"a space drops the tag", {std::nullopt, tag}, "Work", work, std::nullopt},
        {"the shown space goes back to all", {work, std::nullopt}, "Work", std::nullopt,
         std::nullopt},
        {"inbox keeps the tag", {std::nullopt, tag}, "Inbox", QString(""), tag},
        {"the shown inbox changes nothing", {QString(""), tag}, "Inbox", QString(""), tag},
        {"all keeps the tag", {work, tag}, "All Notes", QStringLiteral("all"), tag},
        {"trash", {std::nullopt, std::nullopt}, "Trash", QStringLiteral("trash"), std::nullopt},
        {"the applied tag is removed, the space stays", {work, tag}, "proj", work, std::nullopt},
        {"another tag replaces it", {work, tag}, "proj/beta", work, QStringLiteral("proj/beta/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The notifier is shared by all cases, so each one begins from a cleared filter. The tag
        // is set last, so that setting the space cannot disturb it.
        filter().resetToAll();
        filter().setFilter(c.start.spaceId);
        filter().setTagFilter(c.start.tagFullPath);
        dismissals.clear();
        show();
        ASSERT_TRUE(waitUntil([&] { return tagsLoaded(); }));
        // Positions depend on which tags the starting filter lists, so the row is looked up by
        // label each time. The -1 makes a missing row fail the assertion below before it is
        // activated.
        int position = -1;
        for (int i = 0; i < content->totalSelectableCount(); ++i) {
            if (content->labelAt(i) == c.row)
                position = i;
        }
        ASSERT_GE(position, 0);
        content->activateAt(position);
        EXPECT_EQ(filter().state().spaceId, c.spaceId);
        // Both sides are normalized, so an absent tag compares equal to an absent tag and a
        // missing slash at the end makes no difference.
        EXPECT_EQ(TagUtils::normalizeFullPath(filter().state().tagFullPath),
                  TagUtils::normalizeFullPath(c.tag));
        ASSERT_EQ(dismissals.size(), 1u);
        EXPECT_EQ(dismissals.front(), Reason::activate);
    }
}

TEST_F(SpaceSelectorTest, CancelTagButtonShowsOnlyWithATagAndRemovesIt) {
    show();
    EXPECT_FALSE(content->cancelTagButton()->isVisible());
    filter().setSpaceFilter(work);
    filter().setTagFilter(QStringLiteral("proj/"));
    show();
    ASSERT_TRUE(content->cancelTagButton()->isVisible());
    content->cancelTagButton()->click();
    EXPECT_EQ(filter().state().spaceId, work);
    EXPECT_FALSE(filter().state().tagFullPath);
    // Exactly one, from the click: replacing the first window with show() records no dismissal.
    ASSERT_EQ(dismissals.size(), 1u);
}

TEST_F(SpaceSelectorTest, AltUpAndDownRecallQueriesOfEarlierOpenings) {
    show();
    QTest::keyClicks(content->filterField(), QStringLiteral("alpha"));
    // Escape only records a dismissal in this fixture, so the text stays in the field until the
    // window is replaced.
    key(Qt::Key_Escape);
    ASSERT_EQ(dismissals.back(), Reason::escape);
    show(); // the first content goes with its window and commits its text
    QTest::keyClicks(content->filterField(), QStringLiteral("wor"));
    // Replacing the second window commits "wor" although nothing dismissed it. The history is now
    // "alpha", then "wor", and the new field starts empty.
    show();
    EXPECT_TRUE(content->filterField()->text().isEmpty());
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(content->filterField()->text(), QStringLiteral("wor"));
    // The cursor is behind the last of the three letters, so further typing extends the recalled
    // query.
    EXPECT_EQ(content->filterField()->cursorPosition(), 3);
    // The recalled query filters as typed text does.
    EXPECT_EQ(content->directoryRows().size(), 1);
    // Each Alt+Up goes one query further back and Alt+Down comes forward again.
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(content->filterField()->text(), QStringLiteral("alpha"));
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(content->filterField()->text(), QStringLiteral("wor"));
    // Typing ends the walk: the next Alt+Up starts from the newest again.
    QTest::keyClicks(content->filterField(), QStringLiteral("k"));
    // The field held "work" by now. Without the restart this key would have gone on to the older
    // "alpha" instead of back to "wor".
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(content->filterField()->text(), QStringLiteral("wor"));
}

// The applied tag is on the second page. Both pages are held back by completers, so the focus can
// be checked before, between and after their arrival.
TEST_F(SpaceSelectorTest, FocusMovesToTheAppliedTagOnceItsPageArrives) {
    filter().setSpaceFilter(work);
    filter().setTagFilter(QStringLiteral("late/"));
    std::vector<Completer<TagFlatListOut>> pages;
    show(PickerInteractionProfile::desktopOverlay,
         [&pages](std::optional<QString>, bool, quint32) {
             pages.emplace_back();
             return awaitPage(pages.back());
         });
    // One request is already out when show() returns; the second may follow only after the first
    // is answered.
    ASSERT_EQ(pages.size(), 1u);
    // The current space has the focus while the tag is not there yet.
    EXPECT_EQ(focusedLabel(), QStringLiteral("Work"));
    TagFlatListOut first;
    first.page = 1;
    // This alone makes the loader ask for the next page; the test does nothing to request it.
    first.hasMore = true;
    first.items = {{"1", "", "early", "early/", false, 1}};
    pages.back().complete(first);
    ASSERT_TRUE(waitUntil([&] { return pages.size() == 2; }));
    // The first page does not hold the applied tag, so its arrival must not pull the focus off the
    // space.
    EXPECT_EQ(focusedLabel(), QStringLiteral("Work"));
    TagFlatListOut second;
    second.page = 2;
    second.hasMore = false;
    second.items = {{"2", "", "late", "late/", false, 1}};
    pages.back().complete(second);
    ASSERT_TRUE(waitUntil([&] { return !content->tagController().loader().isLoading(); }));
    EXPECT_EQ(focusedLabel(), QStringLiteral("late"));
}

// The selector opens, or refilters, under a mouse resting on some row: the keyboard's row (the
// applied tag) keeps the focus until the pointer really moves.
TEST_F(SpaceSelectorTest, AMouseRestingOverARowTakesTheFocusOnlyOnceItMoves) {
    filter().setSpaceFilter(work);
    filter().setTagFilter(QStringLiteral("proj/alpha/"));
    show();
    // The applied tag has the keyboard's focus.
    ASSERT_TRUE(waitUntil([&] {
        return tagsLoaded() && content->focusedIndex() &&
               *content->focusedIndex() >= int(content->directoryRows().size());
    }));
    const QString applied = focusedLabel();
    auto rowAt = [&](int index) -> DesktopOverlayPickerRow* {
        for (auto* row : content->findChildren<DesktopOverlayPickerRow*>()) {
            if (row->isVisible() && row->index() == index)
                return row;
        }
        return nullptr;
    };
    // The pointer rests on the Inbox row.
    DesktopOverlayPickerRow* under = rowAt(1);
    ASSERT_NE(under, nullptr);
    const QPointF local = QRectF(under->rect()).center();
    const QPointF global = under->mapToGlobal(local);
    // Sends an enter and a move event straight to the row, both at the same offset from its
    // centre, so the result does not depend on where the machine's real cursor is.
    auto pointer = [&](QPointF offset) {
        QEnterEvent enter(local + offset, local + offset, global + offset);
        QApplication::sendEvent(under, &enter);
        QMouseEvent move(QEvent::MouseMove, local + offset, local + offset, global + offset,
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(under, &move);
    };
    pointer({});
    // Half a pixel is jitter, not a movement, and must not count as the user pointing at the row.
    pointer({0.5, 0});
    EXPECT_EQ(focusedLabel(), applied) << "opened under a resting pointer";
    // A refilter builds the rows again under the same resting pointer; its first row leads.
    QTest::keyClicks(content->filterField(), QStringLiteral("a"));
    // Typing a letter and removing it leaves the query empty again, so the list is the same but
    // the focus has gone to its first row.
    QTest::keyClick(content->filterField(), Qt::Key_Backspace);
    ASSERT_EQ(content->focusedIndex(), 0);
    // The refilter may have given index 1 to another widget, so the row is looked up again. The
    // stored positions still fit, as the row is in the same place.
    under = rowAt(1);
    ASSERT_NE(under, nullptr);
    pointer({});
    pointer({0.5, 0});
    EXPECT_EQ(content->focusedIndex(), 0) << "refiltered under a resting pointer";
    // A real move hands the focus to the row under the pointer.
    pointer({12, 0});
    EXPECT_EQ(content->focusedIndex(), 1);
}

// The first page fails, the list offers a retry, and the click must send a new request whose
// answer clears the trailer. The completers let each of these states be seen in turn.
TEST_F(SpaceSelectorTest, AFailedTagPageShowsRetryWhichLoadsOn) {
    std::vector<Completer<TagFlatListOut>> pages;
    show(PickerInteractionProfile::touchSheet,
         [&pages](std::optional<QString>, bool, quint32) {
             pages.emplace_back();
             return awaitPage(pages.back());
         });
    // The sheet focuses no row until the keyboard is used.
    EXPECT_FALSE(content->focusedIndex());
    pages.back().fail(std::make_exception_ptr(std::runtime_error("gone")));
    ASSERT_TRUE(waitUntil(
        [&] { return content->list()->trailer() == SpaceSelectorList::Trailer::loadError; }));
    auto* retry = qobject_cast<QPushButton*>(content->list()->retryButton());
    ASSERT_NE(retry, nullptr);
    retry->click();
    // The click asks again at once, without a turn of the event loop.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(waitUntil(
        [&] { return content->list()->trailer() == SpaceSelectorList::Trailer::loading; }));
    TagFlatListOut page;
    page.page = 1;
    page.items = {{"1", "", "t", "t/", false, std::nullopt}};
    pages.back().complete(page);
    // No trailer remains, as the page brought no sign of a further one.
    ASSERT_TRUE(waitUntil(
        [&] { return content->list()->trailer() == SpaceSelectorList::Trailer::none; }));
    EXPECT_EQ(content->tagController().selectableCount(), 1);
}

namespace {

// A window with the root navigator, as the application has.
struct NavigatorWindow {
    // The margins are zero so that the navigator gets the full width of the window; otherwise a
    // window of 600 would fall under the overlay's limit. Events are processed at the end so that
    // the sizes are real before a test opens something.
    explicit NavigatorWindow(QSize size) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(window.get());
        layout->addWidget(navigator);
        page = new QWidget;
        navigator->push(page, "/");
        window->resize(size);
        window->show();
        QApplication::processEvents();
    }
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    QWidget* page = nullptr;
};

} // namespace

// Runs the whole opening on both sides of the limit: the coordinator names the surface, a choice
// closes it, and afterwards no dialog and no open surface may be left.
TEST_F(SpaceSelectorTest, OpensAsOverlayFrom600WideAndAsSheetBelow) {
    struct Case {
        int width;
        AppModalSurfaceId surface;
    };
    const std::vector<Case> cases{{600, AppModalSurfaceId::spaceSelectorOverlay},
                                  {599, AppModalSurfaceId::spaceSelectorSheet}};
    auto& layer = container->read(appModalLayerCoordinatorProvider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        NavigatorWindow host(QSize(c.width, 700));
        auto closed = std::make_shared<int>(0);
        auto running = openAndCount(host.page, container.get(), closed);
        ASSERT_TRUE(waitUntil([&] { return layer.state().openSurface == c.surface; }));
        ASSERT_TRUE(waitUntil([&] { return host.window->findChild<SpaceSelectorContent*>(); }));
        auto* shown = host.window->findChild<SpaceSelectorContent*>();
        // The rows arrive later than the widget, and activating a position needs a row there.
        ASSERT_TRUE(waitUntil([&] { return shown->totalSelectableCount() > 0; }));
        if (c.surface == AppModalSurfaceId::spaceSelectorSheet) {
            // The sheet opens at half the height (its handle above the selector).
            EXPECT_LE(shown->height(), 350);
            // Half of the 700 pixel window is 350. The handle takes a little of that, so the
            // selector is slightly lower but still above 300.
            EXPECT_GT(shown->height(), 300);
        }
        shown->activateAt(1); // Inbox
        ASSERT_TRUE(waitUntil([&] { return *closed == 1; }));
        EXPECT_EQ(host.navigator->dialogCount(), 0);
        EXPECT_FALSE(layer.state().openSurface);
        EXPECT_EQ(filter().state().spaceId, QString(""));
        filter().resetToAll();
        // Objects released with deleteLater go only with their DeferredDelete event, which
        // processEvents does not deliver from a test body, so it is sent by hand on every poll.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !host.window->findChild<SpaceSelectorContent*>();
        }));
    }
}

// The three ways of closing share one window and one coordinator, so anything left over from one
// round would show in the next.
TEST_F(SpaceSelectorTest, EscapeAndTheDimmingLayerCloseTheOverlayOnce) {
    NavigatorWindow host(QSize(1000, 800));
    auto& layer = container->read(appModalLayerCoordinatorProvider);
    for (const char* how : {"escape", "barrier", "close button"}) {
        SCOPED_TRACE(how);
        auto closedCount = std::make_shared<int>(0);
        auto running = openAndCount(host.page, container.get(), closedCount);
        ASSERT_TRUE(waitUntil([&] { return host.window->findChild<SpaceSelectorContent*>(); }));
        auto* shown = host.window->findChild<SpaceSelectorContent*>();
        // The content sits in the panel and the panel in the overlay, hence two steps up. A change
        // in that nesting has to be followed here.
        QWidget* overlay = shown->parentWidget()->parentWidget();
        if (QByteArray(how) == "escape") {
            // Both the content and the overlay's own handler see Escape; it closes once.
            QTest::keyClick(shown->filterField(), Qt::Key_Escape);
            // The overlay still exists at this point because its deletion is deferred, so this
            // second key really reaches its handler.
            QTest::keyClick(overlay, Qt::Key_Escape);
        } else if (QByteArray(how) == "barrier") {
            // In a window of 1000 × 800 the panel's box begins at (210, 104), so this point lies
            // well outside it, on the dimming layer.
            QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            auto* bar = shown->findChild<PickerFilterBar*>();
            ASSERT_NE(bar, nullptr);
            ASSERT_NE(bar->closeButton(), nullptr);
            QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return *closedCount == 1; }));
        EXPECT_EQ(host.navigator->dialogCount(), 0);
        EXPECT_FALSE(layer.state().openSurface);
        // The closed overlay goes away before the next opening.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !host.window->findChild<SpaceSelectorContent*>();
        }));
        // Counted again after the overlay is gone, to catch a second closing that came late.
        EXPECT_EQ(*closedCount, 1);
    }
}

// No key or click reaches the selector here: another surface's request to the coordinator must be
// enough to close it, and that surface must then open.
TEST_F(SpaceSelectorTest, AnotherModalSurfaceOpeningClosesTheSelector) {
    NavigatorWindow host(QSize(1000, 800));
    auto closed = std::make_shared<int>(0);
    auto running = openAndCount(host.page, container.get(), closed);
    auto& layer = container->read(appModalLayerCoordinatorProvider);
    ASSERT_TRUE(waitUntil(
        [&] { return layer.state().openSurface == AppModalSurfaceId::spaceSelectorOverlay; }));
    auto otherOpened = std::make_shared<int>(0);
    // The lambda is no coroutine itself; it hands its shared count to one that keeps its own copy,
    // so the count stays valid even if the lambda is gone by then.
    auto other = layer.requestOpen(AppModalSurfaceId::commandPalette,
                                   [otherOpened] { return markOpened(otherOpened); });
    ASSERT_TRUE(waitUntil([&] { return *closed == 1; }));
    EXPECT_TRUE(waitUntil([&] { return *otherOpened == 1; }));
    EXPECT_EQ(host.navigator->dialogCount(), 0);
}

TEST_F(SpaceSelectorTest, SheetClosingAfterItsWindowAndContainerWentDoesNotTouchThem) {
    // Held by pointer so that the window can be destroyed in the middle of the test. A width of
    // 500 gives the sheet.
    auto host = std::make_unique<NavigatorWindow>(QSize(500, 700));
    auto closed = std::make_shared<int>(0);
    auto running = openAndCount(host->page, container.get(), closed);
    ASSERT_TRUE(waitUntil([&] {
        return container->read(appModalLayerCoordinatorProvider).state().openSurface ==
               AppModalSurfaceId::spaceSelectorSheet;
    }));
    // The application ends with the sheet open: the window goes, then the container; the
    // sheet's opening completes only afterwards.
    host.reset();
    container.reset();
    // The count is owned jointly by the test and the coroutine, so it can still be raised now.
    // Reaching one shows that the opening ran to its end without its window and container.
    EXPECT_TRUE(waitUntil([&] { return *closed == 1; }));
}

// A reused row widget must act on the index it shows now, not on the one it was first built for.
// Clicking the last row after a jump to the end tells the two apart.
TEST_F(SpaceSelectorTest, ATapOnAReusedRowChoosesWhatTheRowShowsNow) {
    // Enough tags that the list scrolls and its row widgets are reused.
    QStringList many;
    // The numbers are padded to two digits, so 7 becomes bulk/t07 and the tags keep their order as
    // text too.
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("bulk/t%1").arg(i, 2, 10, QLatin1Char('0'));
    runTask(createNote(std::nullopt, many));
    show();
    // Also waits for the pending redraw, because the search below needs row widgets that match the
    // loaded list.
    ASSERT_TRUE(waitUntil([&] { return tagsLoaded() && !content->isRedrawPending(); }));
    key(Qt::Key_End);
    const int last = content->totalSelectableCount() - 1;
    // Read before the click, since choosing the tag may change what the list shows.
    const QString lastLabel = content->labelAt(last);
    DesktopOverlayPickerRow* lastRow = nullptr;
    for (auto* row : content->list()->findChildren<DesktopOverlayPickerRow*>()) {
        if (row->isVisible() && row->index() == last)
            lastRow = row;
    }
    ASSERT_NE(lastRow, nullptr);
    QTest::mouseClick(lastRow, Qt::LeftButton);
    ASSERT_EQ(dismissals.size(), 1u);
    EXPECT_EQ(TagUtils::normalizeFullPath(filter().state().tagFullPath),
              TagUtils::normalizeFullPath(lastLabel));
}
