#include "widgets/note_list/note_list_view.h"

#include "analytics/analytics_client.h"
#include "analytics/analytics_service.h"

#include "app/app_routes.h"
#include "app/feature_links.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "models/space_id.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/core_library_bootstrap_provider.h"
#include "providers/fake_note_core.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_focus_notifiers.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "providers/note_list_notifier.h"
#include "providers/note_selection_mode_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/space_list_notifier.h"
#include "services/last_editor_session_manager.h"
#include "services/recent_opened_notes_repository.h"
#include "support/core_bootstrap.h"
#include "support/image_ink.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/toast_host.h"
#include "widgets/note_list/left_fling_open_editor.h"
#include "widgets/note_list/note_list_model.h"
#include "widgets/note_list/note_list_rows_view.h"
#include "widgets/note_list/note_row_delegate.h"
#include "widgets/note_list/note_row_text.h"
#include "widgets/common/shortcut_focus_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QSet>
#include <QStackedLayout>
#include <QMenu>
#include <QPushButton>
#include <QPointingDevice>
#include <QTest>
#include <QWidgetAction>
#include <QTimer>
#include <QShortcut>
#include <QToolButton>

#include <cmath>
#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

QSet<QString> asSet(const QStringList& list) {
    return QSet<QString>(list.begin(), list.end());
}

// ---- the row text and geometry ------------------------------------------------------------------

TEST(NoteRowText, SummaryRunsMarkHitsOnlyInSearchSummaries) {
    struct Case {
        const char* name;
        QString summary;
        bool fromSearch;
        QList<SummaryRun> runs;
    };
    const QList<Case> cases = {
        {"plain text keeps tags and entities literally", QStringLiteral("a <b>x</b> &amp; y"),
         false, {{QStringLiteral("a <b>x</b> &amp; y"), false}}},
        {"hits between plain text", QStringLiteral("…the <b>plan</b> and <b>Plan</b>…"), true,
         {{QStringLiteral("…the "), false},
          {QStringLiteral("plan"), true},
          {QStringLiteral(" and "), false},
          {QStringLiteral("Plan"), true},
          {QStringLiteral("…"), false}}},
        {"escaped text is shown as typed", QStringLiteral("&lt;b&gt; <b>a&amp;b</b> &amp;lt;"),
         true,
         {{QStringLiteral("<b> "), false},
          {QStringLiteral("a&b"), true},
          {QStringLiteral(" &lt;"), false}}},
        {"unclosed marker stays as it is", QStringLiteral("x <b>tail"), true,
         {{QStringLiteral("x <b>tail"), false}}},
        {"stray close stays as it is", QStringLiteral("a</b>b"), true,
         {{QStringLiteral("a</b>b"), false}}},
        {"markers are case-sensitive", QStringLiteral("<B>x</B>"), true,
         {{QStringLiteral("<B>x</B>"), false}}},
        {"a pair across a line break is no hit", QStringLiteral("<b>a\nb</b>"), true,
         {{QStringLiteral("<b>a\nb</b>"), false}}},
        {"shortest pairs", QStringLiteral("<b>a</b> x <b>b</b>"), true,
         {{QStringLiteral("a"), true}, {QStringLiteral(" x "), false}, {QStringLiteral("b"), true}}},
        {"adjacent hits join", QStringLiteral("<b>a</b><b>b</b>"), true,
         {{QStringLiteral("ab"), true}}},
        {"empty", QString(), true, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summaryRuns(c.summary, c.fromSearch), c.runs) << c.name;
}

TEST(NoteRowText, OnlyASearchsOwnSummaryIsReadForHits) {
    struct Case {
        const char* name;
        QString summary;
        std::optional<QString> altSummary;
        bool fromSearch;
        QList<SummaryRun> runs;
    };
    const QString plain = QStringLiteral("a <b>x</b> &amp; y");
    const QList<Case> cases = {
        {"search snippet", QStringLiteral("<b>x</b> &amp;"), plain, true,
         {{QStringLiteral("x"), true}, {QStringLiteral(" &"), false}}},
        {"plain summary standing in for a snippet", QString(), plain, true, {{plain, false}}},
        {"plain summary outside a search", plain, std::nullopt, false, {{plain, false}}},
        {"no summary at all", QString(), std::nullopt, true, {}},
    };
    for (const Case& c : cases) {
        NoteItem note;
        note.summary = c.summary;
        note.altSummary = c.altSummary;
        EXPECT_EQ(noteSummaryRuns(note, c.fromSearch), c.runs) << c.name;
    }
}

TEST(NoteRowText, TimesShowTheClockTodayTheDayThisYearAndTheYearBefore) {
    const QDateTime now(QDate(2026, 6, 10), QTime(18, 0));
    const auto local = [](int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min, 7)).toUTC().toString(Qt::ISODateWithMs);
    };
    struct Case {
        QString time;
        QString shown;
    };
    const QList<Case> cases = {
        {local(2026, 6, 10, 9, 5), QStringLiteral("09:05")},
        {local(2026, 1, 2, 23, 59), QStringLiteral("01-02 23:59")},
        {local(2024, 12, 31, 8, 0), QStringLiteral("2024-12-31 08:00")},
        {QStringLiteral("not a time"), QStringLiteral("not a time")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(noteRowTime(c.time, now), c.shown) << c.time.toStdString();
}

TEST(NoteRowLayout, AtMostThreeTagChipsOfBoundedWidthInsideTheRow) {
    NoteItem note;
    note.id = QStringLiteral("n1");
    note.title = QStringLiteral("Title");
    note.summary = QStringLiteral("summary");
    note.updatedAt = QStringLiteral("2026-01-02T03:04:05.000Z");
    note.spaceName = QStringLiteral("Work");
    note.tags = {QStringLiteral("a-very-long-tag-name-that-cannot-fit-in-a-chip"),
                 QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                 QStringLiteral("e")};
    const QFont font = QApplication::font();
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T00:00:00Z"), Qt::ISODate);
    const auto tagChips = [](const NoteRowLayout& layout) {
        QList<NoteRowLayout::Chip> tags;
        for (const auto& chip : layout.chips) {
            if (!chip.isSpace)
                tags.append(chip);
        }
        return tags;
    };

    for (const int width : {600, 300, 160}) {
        const QRect row(0, 0, width, kNoteRowHeight);
        const NoteRowLayout layout = layoutNoteRow(row, note, font, now);
        for (const auto& chip : layout.chips) {
            EXPECT_TRUE(row.contains(chip.rect)) << width;
            // On the metadata line, under the summary.
            EXPECT_GT(chip.rect.top(), layout.summary.bottom()) << width;
            EXPECT_EQ(chip.rect.center().y() / 4, layout.time.center().y() / 4) << width;
        }
        const auto tags = tagChips(layout);
        EXPECT_LE(tags.size(), kNoteRowMaxTagChips) << width;
        for (const auto& chip : tags)
            EXPECT_LE(chip.rect.width(), kNoteRowTagChipMaxWidth) << width;
        if (!layout.more.isEmpty())
            EXPECT_TRUE(row.contains(layout.more)) << width;
        EXPECT_TRUE(layout.pin.isEmpty());
    }

    // Wide enough for everything: the space, three tags as stored, then "...".
    const NoteRowLayout wide = layoutNoteRow(QRect(0, 0, 600, kNoteRowHeight), note, font, now);
    ASSERT_EQ(wide.chips.size(), 4);
    EXPECT_TRUE(wide.chips[0].isSpace);
    EXPECT_EQ(wide.chips[0].text, QStringLiteral("Work"));
    EXPECT_EQ(wide.separators.size(), 2) << "before the space and before the tags";
    EXPECT_EQ(wide.chips[1].text, note.tags[0]);
    EXPECT_EQ(wide.chips[1].rect.width(), kNoteRowTagChipMaxWidth);
    EXPECT_TRUE(wide.chips[1].clipped);
    EXPECT_EQ(wide.chips[2].text, QStringLiteral("b"));
    EXPECT_FALSE(wide.chips[2].clipped);
    EXPECT_FALSE(wide.more.isEmpty());
    EXPECT_GT(wide.more.left(), wide.chips[3].rect.right());

    struct Case {
        const char* name;
        std::function<void(NoteItem&, NoteRowContext&)> change;
        std::function<void(const NoteRowLayout&)> check;
    };
    const QList<Case> cases = {
        {"pin follows the title",
         [](NoteItem& n, NoteRowContext&) { n.pinned = 1; },
         [](const NoteRowLayout& l) {
             ASSERT_FALSE(l.pin.isEmpty());
             EXPECT_EQ(l.pin.left(), l.title.right() + 1 + kNoteRowPinGap);
             EXPECT_EQ(l.pin.width(), kNoteRowPinSize);
         }},
        {"three tags or fewer have no more mark",
         [](NoteItem& n, NoteRowContext&) { n.tags = n.tags.mid(1, 3); },
         [](const NoteRowLayout& l) { EXPECT_TRUE(l.more.isEmpty()); }},
        {"no tags, no separator for them",
         [](NoteItem& n, NoteRowContext&) { n.tags.clear(); },
         [](const NoteRowLayout& l) {
             EXPECT_EQ(l.separators.size(), 1);
             EXPECT_TRUE(l.more.isEmpty());
         }},
        {"tag filter with a trailing slash makes the same chip active",
         [](NoteItem&, NoteRowContext& c) { c.activeTagPath = QStringLiteral("b/"); },
         [](const NoteRowLayout& l) {
             for (const auto& chip : l.chips)
                 EXPECT_EQ(chip.active, chip.text == QStringLiteral("b")) << chip.text.toStdString();
         }},
        {"empty summary without an alternative has no section",
         [](NoteItem& n, NoteRowContext&) { n.summary.clear(); },
         [](const NoteRowLayout& l) { EXPECT_FALSE(l.hasSummary); }},
        {"empty summary with an empty alternative keeps the section",
         [](NoteItem& n, NoteRowContext&) {
             n.summary.clear();
             n.altSummary = QString();
         },
         [](const NoteRowLayout& l) { EXPECT_TRUE(l.hasSummary); }},
        {"trash shows when it was deleted, after a bin",
         [](NoteItem& n, NoteRowContext& c) {
             c.trashView = true;
             n.deletedAt = QStringLiteral("2025-03-04T05:06:07.000Z");
         },
         [](const NoteRowLayout& l) {
             EXPECT_FALSE(l.binIcon.isEmpty());
             EXPECT_TRUE(l.timeText.startsWith(QStringLiteral("2025-03-0"))) << l.timeText.toStdString();
         }},
        {"trash without a deletion time shows the change time alone",
         [](NoteItem&, NoteRowContext& c) { c.trashView = true; },
         [](const NoteRowLayout& l) {
             EXPECT_TRUE(l.binIcon.isEmpty());
             EXPECT_TRUE(l.timeText.startsWith(QStringLiteral("01-0"))) << l.timeText.toStdString();
         }},
        {"selection mode puts the check box at the right end",
         [](NoteItem&, NoteRowContext& c) { c.selectionMode = true; },
         [](const NoteRowLayout& l) {
             ASSERT_FALSE(l.checkBox.isEmpty());
             EXPECT_GE(l.checkBox.right(), 600 - 12 - 1);
             for (const auto& chip : l.chips)
                 EXPECT_LT(chip.rect.right(), l.checkBox.left());
             EXPECT_LT(l.summary.right(), l.checkBox.left());
         }},
    };
    for (const Case& c : cases) {
        NoteItem changed = note;
        NoteRowContext context;
        c.change(changed, context);
        SCOPED_TRACE(c.name);
        c.check(layoutNoteRow(QRect(0, 0, 600, kNoteRowHeight), changed, font, now, context));
    }
}

NoteItem modelRow(const char* id, const char* title = "t") {
    NoteItem row;
    row.id = QString::fromLatin1(id);
    row.title = QString::fromLatin1(title);
    return row;
}

TEST(NoteListModelUpdates, PagesAndRemovalsChangeRowsInPlaceAnythingElseResets) {
    struct Case {
        const char* name;
        QList<NoteItem> before;
        QList<NoteItem> after;
        int inserted, removed, changed, resets;
    };
    const auto a = modelRow("a"), b = modelRow("b"), c = modelRow("c"), d = modelRow("d");
    const QList<Case> cases = {
        {"page appended", {a, b}, {a, b, c, d}, 1, 0, 0, 0},
        {"rows removed", {a, b, c, d}, {a, d}, 0, 2, 0, 0},
        {"row edited", {a, b}, {a, modelRow("b", "edited")}, 0, 0, 1, 0},
        {"removed and edited", {a, b, c}, {a, modelRow("c", "edited")}, 0, 1, 1, 0},
        {"reordered", {a, b}, {b, a}, 0, 0, 0, 1},
        {"row added on top", {a, b}, {c, a, b}, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        NoteListModel model;
        model.setRows(c.before, false);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(c.after, false);
        EXPECT_EQ(model.rows(), c.after) << c.name;
        EXPECT_EQ(inserted.size(), c.inserted) << c.name;
        EXPECT_EQ(removed.size(), c.removed) << c.name;
        EXPECT_EQ(changed.size(), c.changed) << c.name;
        EXPECT_EQ(resets.size(), c.resets) << c.name;
    }
}

// ---- the view over the real core ----------------------------------------------------------------

class NoteListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        provideAppRoutes(*container);
        provideFeatureLinks(*container);
        testing_support::useCore(*container, core);
        testing_support::setCoreBootstrap(*container, CoreLibraryBootstrapState::ready(documents));
        const QString folder = testing_support::makeTempDir(QStringLiteral("recent-notes"));
        container->overrideWith(recentOpenedNotesProvider, [folder](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(RecentOpenedNotesRepository(
                {[folder] { return folder; }, [folder] { return folder + QStringLiteral("/old"); },
                 [] { return QDateTime::currentMSecsSinceEpoch(); }}));
        });
    }
    void TearDown() override {
        view.reset();
        container.reset();
    }

    QString create(const QString& content) {
        return runTask(core.noteCreate(QString(), content, std::nullopt, {}, QStringLiteral("{}"),
                                       QStringLiteral("test-device")))
            .id;
    }
    void show(int height = 600, int width = 360) {
        view = std::make_unique<NoteListView>(*container, true, false);
        view->resize(width, height);
        view->show();
        runTask(notes().refresh(FilterState{}));
    }
    NoteListNotifier& notes() { return container->read(noteListProvider); }
    const NoteListState& state() { return notes().state(); }
    bool idle() { return waitUntil([&] { return !state().isLoading; }); }
    QStringList shownIds() {
        QStringList out;
        for (const NoteItem& row : view->model()->rows())
            out.append(row.id);
        return out;
    }

    CoreLibApi& core = testing_support::realCore();
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<NoteListView> view;
};

TEST_F(NoteListViewTest, ScrollingPagesToTheEndWithoutRepeatsOrGapsWhileNotesChange) {
    QStringList created;
    for (int i = 0; i < 320; ++i)
        created.append(create(QStringLiteral("# Note %1\n\nbody %1").arg(i)));
    show();
    ASSERT_TRUE(idle());
    // A page of 50 fills the view, so nothing more is asked for until the user scrolls.
    EXPECT_EQ(state().items.size(), 50);

    int step = 0;
    while (!state().isLoadCompleted && step < 40) {
        ++step;
        if (step == 2) {
            // The editor saves a note not loaded yet: it jumps to the top of the core's order.
            const QString late = created[10];
            NoteUpdateOut saved = runTask(core.noteUpdate(
                late, QStringLiteral("Edited"), QStringLiteral("# Edited\n\nnew"), std::nullopt,
                {}, QStringLiteral("{}"), QStringLiteral("test-device"), QString(), std::nullopt,
                std::nullopt));
            Q_UNUSED(saved);
            NoteListEditorPatch patch;
            patch.noteId = late;
            patch.title = QStringLiteral("Edited");
            patch.summary = QStringLiteral("new");
            patch.updatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            notes().patchOrUpsertFromEditor(patch);
        }
        if (step == 3) {
            // A shown note is deleted: the offset must not skip the row after the loaded ones.
            runTask(notes().deleteNotes({state().items[5].id}, false));
        }
        const qsizetype before = state().items.size();
        QScrollBar* bar = view->listView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        ASSERT_TRUE(waitUntil([&] {
            return state().items.size() > before || state().isLoadCompleted;
        })) << "no page asked for at step " << step;
        ASSERT_TRUE(idle());
        ASSERT_FALSE(state().loadError) << state().loadErrorText().toStdString();
    }
    ASSERT_TRUE(state().isLoadCompleted);

    const QStringList shown = shownIds();
    const QSet<QString> unique(shown.begin(), shown.end());
    EXPECT_EQ(unique.size(), shown.size()) << "a row is shown twice";
    const QStringList stored = [&] {
        QStringList ids;
        NoteListOut page;
        std::optional<QString> cursor;
        do {
            page = runTask(core.noteList(SpaceId::kAll, std::nullopt, cursor, std::nullopt,
                                         std::nullopt));
            for (const NoteItem& row : page.items)
                ids.append(row.id);
            cursor = QString::number(ids.size());
        } while (!page.items.isEmpty());
        return ids;
    }();
    EXPECT_EQ(stored.size(), 319);
    const QSet<QString> inStore(stored.begin(), stored.end());
    EXPECT_EQ(QStringList((inStore - unique).values()).join(u',').toStdString(), "")
        << "stored notes never shown";
    EXPECT_EQ(QStringList((unique - inStore).values()).join(u',').toStdString(), "")
        << "shown notes not stored";
}

TEST_F(NoteListViewTest, FirstPageShorterThanTheViewLoadsTheNextWithoutScrolling) {
    for (int i = 0; i < 120; ++i)
        create(QStringLiteral("# Short %1").arg(i));
    show(300);
    ASSERT_TRUE(idle());
    EXPECT_EQ(state().items.size(), 50);
    // Growing the view past the loaded rows asks for pages until they fill it or run out.
    const int rowHeight = view->listView()->visualRect(view->model()->index(0)).height();
    ASSERT_GT(rowHeight, 0);
    view->resize(360, 130 * rowHeight);
    ASSERT_TRUE(waitUntil([&] { return state().items.size() == 120 && state().isLoadCompleted; }))
        << state().items.size();
}

TEST_F(NoteListViewTest, SearchAsYouTypeShowsOnlyTheNewestQuerysRows) {
    for (int i = 0; i < 60; ++i)
        create(QStringLiteral("# Apple %1\n\nfruit").arg(i));
    for (int i = 0; i < 60; ++i)
        create(QStringLiteral("# Banana %1\n\nyellow").arg(i));
    show();
    ASSERT_TRUE(idle());

    QLineEdit* field = view->searchField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("apple"));
    // Nothing is searched while typing goes on.
    EXPECT_FALSE(state().hasSearchQuery());
    // The first query is sent; before it answers the user types on and presses Enter.
    ASSERT_TRUE(waitUntil([&] { return state().searchQuery == QStringLiteral("apple"); }));
    field->clear();
    QTest::keyClicks(field, QStringLiteral("banana"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(state().searchQuery, QStringLiteral("banana"));

    // From here on every row the list shows belongs to the newest query.
    bool sawApple = false;
    const auto check = [&] {
        for (const NoteItem& row : view->model()->rows())
            sawApple = sawApple || (row.title + row.summary).contains(QStringLiteral("Apple"));
    };
    QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, check);
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, check);
    QObject::connect(view->model(), &QAbstractItemModel::dataChanged, check);
    ASSERT_TRUE(idle());
    ASSERT_FALSE(view->model()->rows().isEmpty());
    QTest::qWait(700);
    EXPECT_FALSE(sawApple);
    EXPECT_TRUE(view->model()->fromSearch());
    for (const NoteItem& row : view->model()->rows())
        EXPECT_TRUE((row.title + row.summary).contains(QStringLiteral("Banana")))
            << row.title.toStdString() << " | " << row.summary.toStdString();

    // The search goes on in another view; the trash is not searched and the field says so.
    container->read(filterStateProvider).setFilter(QStringLiteral("inbox"));
    EXPECT_EQ(field->text(), QStringLiteral("banana"));
    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    EXPECT_TRUE(field->text().isEmpty());

    // The field takes 50 characters at most.
    field->clear();
    QTest::keyClicks(field, QString(60, u'x'));
    EXPECT_EQ(field->text().size(), NoteListView::kSearchMaxLength);
}

// The wide and the narrow layout each have a list over the same rows. Switching between them
// with a search applied, cleared, or typed a moment before, leaves the field and the rows
// agreeing in the list that takes over.
TEST_F(NoteListViewTest, SearchFieldAndRowsAgreeAcrossALayoutSwitch) {
    for (int i = 0; i < 3; ++i)
        create(QStringLiteral("# Apple %1\n\nfruit").arg(i));
    create(QStringLiteral("# Banana\n\nyellow"));
    show(600, 900); // the wide layout's list
    ASSERT_TRUE(idle());
    auto narrow = std::make_unique<NoteListView>(*container, false, false);
    narrow->resize(360, 600);
    auto switchTo = [](NoteListView* shown, NoteListView* hidden) {
        hidden->hide();
        shown->show();
    };
    auto rowsMatch = [&](const QString& query) {
        if (!idle())
            return false;
        for (const NoteItem& row : narrow->model()->rows())
            if (!query.isEmpty() && !(row.title + row.summary).contains(query, Qt::CaseInsensitive))
                return false;
        return !narrow->model()->rows().isEmpty();
    };

    // Searched in the wide list, then switched: the narrow field shows the query.
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("apple"));
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    ASSERT_TRUE(idle());
    switchTo(narrow.get(), view.get());
    EXPECT_EQ(narrow->searchField()->text(), QStringLiteral("apple"));
    EXPECT_TRUE(rowsMatch(QStringLiteral("apple")));

    // Cleared in the narrow list, then switched back: the wide field is empty too.
    narrow->searchField()->setFocus();
    QTest::keyClick(narrow->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !state().hasSearchQuery(); }));
    ASSERT_TRUE(idle());
    narrow->searchField()->clearFocus();
    switchTo(view.get(), narrow.get());
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_FALSE(state().hasSearchQuery());

    // Typed in the wide list and switched before the search ran: the query goes with it.
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("banana"));
    switchTo(narrow.get(), view.get());
    EXPECT_EQ(state().searchQuery, QStringLiteral("banana"));
    EXPECT_EQ(narrow->searchField()->text(), QStringLiteral("banana"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(narrow->model()->rows().size(), 1);
    QTest::qWait(NoteListView::kSearchDebounceMs + 100);
    EXPECT_EQ(state().searchQuery, QStringLiteral("banana"));
    narrow.reset();
}

// A note without a title of its own is stored as "无标题文档" by the title rule; the English
// interface shows it as "Untitled", the Chinese one as it is stored. A title given as such is
// no different: the stored title stays.
TEST_F(NoteListViewTest, TheUntitledNameReadsInTheInterfaceLanguage) {
    const QString id = create(QStringLiteral("# Only a heading\n"));
    create(QStringLiteral("Plain words"));
    show();
    ASSERT_TRUE(idle());
    const auto shownTitle = [&](const QString& noteId) {
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex at = view->model()->index(row);
            if (at.data(NoteListModel::idRole).toString() != noteId)
                continue;
            const NoteItem note = at.data(NoteListModel::noteRole).value<NoteItem>();
            EXPECT_EQ(note.title, QStringLiteral("无标题文档")) << "the stored title stays";
            const QString painted =
                layoutNoteRow(QRect(0, 0, 400, 120), note, view->font(), {}).titleText;
            EXPECT_EQ(painted, at.data(Qt::DisplayRole).toString());
            return painted;
        }
        return QStringLiteral("<missing>");
    };
    {
        testing_support::ScopedAppLanguage english(QStringLiteral("en"));
        EXPECT_EQ(shownTitle(id), QStringLiteral("Untitled"));
    }
    {
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh"));
        EXPECT_EQ(shownTitle(id), QStringLiteral("无标题文档"));
    }
}

// A row already on show reads the untitled name in the language switched to, not in the one
// it was first painted in.
TEST_F(NoteListViewTest, AShownRowReadsTheUntitledNameInTheLanguageSwitchedTo) {
    create(QStringLiteral("# Only a heading\n"));
    testing_support::ScopedAppLanguage english(QStringLiteral("en"));
    show();
    ASSERT_TRUE(idle());
    QListView* rows = view->listView();
    const QModelIndex first = view->model()->index(0);
    ASSERT_EQ(first.data(NoteListModel::noteRole).value<NoteItem>().title,
              QStringLiteral("无标题文档"));
    // The band of the row's title line, as painted.
    const auto titleLine = [&] {
        const QRect row = rows->visualRect(first);
        auto* delegate = static_cast<NoteRowDelegate*>(rows->itemDelegate());
        const QRect title =
            delegate
                ->layoutFor(row, first.data(NoteListModel::noteRole).value<NoteItem>(),
                            rows->font())
                .title;
        return rows->viewport()
            ->grab(QRect(row.left(), title.top(), row.width(), title.height()))
            .toImage();
    };
    const QImage untitled = titleLine();
    testing_support::switchAppLanguage(QStringLiteral("zh"));
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), QStringLiteral("无标题文档"));
    EXPECT_NE(titleLine(), untitled);
    testing_support::switchAppLanguage(QStringLiteral("en"));
    EXPECT_EQ(titleLine(), untitled);
}

TEST_F(NoteListViewTest, EitherEnterKeySearchesAtOnceWithoutALineBreak) {
    create(QStringLiteral("# Alpha"));
    create(QStringLiteral("# Beta"));
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString query;
    };
    const QList<Case> cases = {
        {"return", Qt::Key_Return, Qt::NoModifier, QStringLiteral("alpha")},
        {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("beta")},
    };
    show();
    ASSERT_TRUE(idle());
    for (const Case& c : cases) {
        QLineEdit* field = view->searchField();
        field->clear();
        QTest::keyClicks(field, c.query);
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(state().searchQuery, c.query) << c.name;
        EXPECT_EQ(field->text(), c.query) << c.name;
        ASSERT_TRUE(idle());
        ASSERT_EQ(state().items.size(), 1) << c.name;
    }
}

TEST_F(NoteListViewTest, ClickingARowOpensItsNote) {
    for (int i = 0; i < 5; ++i)
        create(QStringLiteral("# Row %1").arg(i));
    show();
    ASSERT_TRUE(idle());
    ASSERT_EQ(view->model()->rowCount(), 5);
    const QModelIndex third = view->model()->index(2);
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, {},
                      view->listView()->visualRect(third).center());
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), state().items[2].id);
}

TEST_F(NoteListViewTest, EmptyViewSaysSoAndRowsPaintHitsOnYellow) {
    show();
    ASSERT_TRUE(idle());
    auto* status = view->findChild<QLabel*>(QStringLiteral("noteListStatus"));
    auto* detail = view->findChild<QLabel*>(QStringLiteral("noteListStatusDetail"));
    ASSERT_TRUE(status && detail);
    // The title, then the smaller line under it.
    const auto statusText = [&] { return status->text() + u'\n' + detail->text(); };
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(statusText(), QStringLiteral("No notes\nCreate your first note"));
    struct Case {
        const char* space;
        QString text;
    } empties[] = {
        {"inbox", QStringLiteral("Inbox is empty\nNew notes will appear here")},
        {"trash", QStringLiteral("Trash is empty\nDeleted notes will appear here")},
    };
    for (const Case& c : empties) {
        container->read(filterStateProvider).setFilter(QString::fromUtf8(c.space));
        runTask(notes().refresh(container->read(filterStateProvider).state()));
        EXPECT_EQ(statusText(), c.text) << c.space;
    }
    container->read(filterStateProvider).resetToAll();
    runTask(notes().refresh(FilterState{}, QStringLiteral("nothing like this")));
    EXPECT_EQ(statusText(), QStringLiteral("No notes found\nTry searching with different keywords"));
    runTask(notes().refresh(FilterState{}));

    const QString work = runTask(core.spaceCreate(QStringLiteral("Work"))).id;
    const QString id =
        runTask(core.noteCreate(QString(), QStringLiteral("# Pinned plan\n\nthe plan for the plant"),
                                work,
                                {QStringLiteral("projects/garden-renovation-2027"),
                                 QStringLiteral("home"), QStringLiteral("q3"),
                                 QStringLiteral("hidden")},
                                QStringLiteral("{}"), QStringLiteral("test-device")))
            .id;
    runTask(core.noteMaskAsPinned(id, true));
    runTask(notes().refresh(FilterState{}, QStringLiteral("plan")));
    ASSERT_TRUE(idle());
    ASSERT_EQ(view->model()->rowCount(), 1);
    EXPECT_FALSE(status->isVisible());

    // An offscreen grab of the row: the hit's yellow is painted behind the summary.
    const QRect rowRect = view->listView()->visualRect(view->model()->index(0));
    const QImage grab = view->listView()->viewport()->grab(rowRect).toImage();
    const QColor yellow = NoteRowDelegate::hitBackground();
    int yellowPixels = 0;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            if (grab.pixelColor(x, y) == yellow)
                ++yellowPixels;
        }
    }
    EXPECT_GT(yellowPixels, 50);
    if (!qEnvironmentVariableIsEmpty("TULM_NOTE_LIST_GRAB"))
        grab.save(qEnvironmentVariable("TULM_NOTE_LIST_GRAB"));
}

TEST_F(NoteListViewTest, EndLineFollowsTheLastRowInBothLanguagesWithoutResizingTheRows) {
    for (int i = 0; i < 60; ++i)
        create(QStringLiteral("# End %1").arg(i));
    show(600);
    ASSERT_TRUE(idle());
    NoteListRowsView* rows = view->rowsView();
    const int viewportHeight = rows->viewport()->height();
    EXPECT_EQ(rows->footer(), NoteListRowsView::Footer::none) << "more pages may follow";

    QScrollBar* bar = rows->verticalScrollBar();
    const auto scrollToTheEnd = [&] {
        for (int step = 0; step < 5 && !state().isLoadCompleted; ++step) {
            const qsizetype before = state().items.size();
            bar->setValue(bar->maximum());
            waitUntil([&] {
                return (state().items.size() > before || state().isLoadCompleted) &&
                       !state().isLoading;
            });
        }
        return state().isLoadCompleted;
    };
    ASSERT_TRUE(scrollToTheEnd());
    ASSERT_EQ(state().items.size(), 60);
    EXPECT_EQ(rows->footer(), NoteListRowsView::Footer::end);
    EXPECT_EQ(rows->footerText(), QStringLiteral("Loaded 60 notes, no more to show"));

    // Scrolled to the end, the line sits under the last row, wholly in view.
    QApplication::processEvents();
    bar->setValue(bar->maximum());
    const QRect last = rows->visualRect(view->model()->index(59));
    const QRect line = rows->footerRect();
    EXPECT_EQ(line.top(), last.bottom() + 1);
    EXPECT_TRUE(rows->viewport()->rect().contains(line))
        << line.top() << ".." << line.bottom() << " in " << rows->viewport()->height();
    EXPECT_EQ(rows->viewport()->height(), viewportHeight) << "the rows kept their height";
    const QImage grab = rows->viewport()->grab(line).toImage();
    const QColor background = grab.pixelColor(1, 1);
    bool painted = false;
    for (int x = 0; x < grab.width() && !painted; ++x)
        painted = grab.pixelColor(x, grab.height() / 2) != background;
    EXPECT_TRUE(painted) << "the end line is drawn";

    // Once complete the list asks for nothing more, however often the view lays out.
    int published = 0;
    QObject counter;
    container->listen(noteListProvider, &counter,
                      [&](const NoteListState&, const NoteListState&) { ++published; });
    view->resize(360, 601);
    view->resize(360, 600);
    QTest::qWait(200);
    EXPECT_EQ(published, 0);

    // The same line in Chinese, counting the rows of a search.
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh"));
    runTask(notes().refresh(FilterState{}, QStringLiteral("End")));
    ASSERT_TRUE(scrollToTheEnd());
    const qsizetype found = state().items.size();
    ASSERT_GT(found, 0);
    EXPECT_EQ(rows->footerText(), QStringLiteral("已加载 %1，没有更多了~").arg(found));
}

// At a large interface text the end line is wider than a narrow list: it stays inside the
// list's edges, and where two lines hold it, it is shown whole.
TEST(NoteListRowsViewFooter, ALongEndLineStaysInsideTheListAtLargeText) {
    struct Case {
        const char* name;
        QString text;
        int pixels;
    } cases[] = {
        {"English at 17 px", QStringLiteral("Loaded 1234 notes, no more to show"), 17},
        {"English at 18 px", QStringLiteral("Loaded 1234 notes, no more to show"), 18},
        {"Chinese at 18 px", QStringLiteral("已加载 1234 条笔记，没有更多了~"), 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteListRowsView rows;
        QFont font = rows.font();
        font.setPixelSize(c.pixels);
        rows.setFont(font);
        rows.resize(200, 300);
        rows.setFooter(NoteListRowsView::Footer::end, c.text);
        rows.show();
        QApplication::processEvents();
        const QRect line = rows.footerRect();
        ASSERT_FALSE(line.isEmpty());
        const QImage grab = rows.viewport()->grab(line).toImage();
        const QColor background = grab.pixelColor(grab.width() / 2, 0);
        const auto inkInColumns = [&](int from, int to) {
            for (int x = from; x < to; ++x)
                for (int y = 0; y < grab.height(); ++y)
                    if (grab.pixelColor(x, y) != background)
                        return true;
            return false;
        };
        EXPECT_FALSE(inkInColumns(0, 4)) << "cut at the left edge";
        EXPECT_FALSE(inkInColumns(grab.width() - 4, grab.width())) << "cut at the right edge";
        EXPECT_TRUE(inkInColumns(4, grab.width() - 4)) << "the line is drawn";
    }
}

TEST(NoteListViewStates, FirstPageShowsASpinnerRowAndAFailureTakesTheRowsPlaceUntilRetried) {
    testing_support::FakeNoteCore core;
    ProviderContainer container;
    provideAppRoutes(container);
    provideFeatureLinks(container);
    testing_support::useCore(container, core);
    testing_support::setCoreBootstrap(container,
                                      CoreLibraryBootstrapState::ready(QStringLiteral("/tmp")));
    NoteListView view(container, true, false);
    view.resize(360, 600);
    view.show();
    NoteListNotifier& notes = container.read(noteListProvider);
    auto* stack = view.findChild<QStackedLayout*>();
    ASSERT_NE(stack, nullptr);
    auto* status = view.findChild<QLabel*>(QStringLiteral("noteListStatus"));
    auto* detail = view.findChild<QLabel*>(QStringLiteral("noteListStatusDetail"));
    auto* retry = view.findChild<QPushButton*>(QStringLiteral("noteListRetry"));
    ASSERT_TRUE(status && detail && retry);

    // While the first page is on its way the rows show a spinner, not "No notes".
    core.holdReplies = true;
    {
        auto loading = notes.refresh(FilterState{});
        ASSERT_TRUE(waitUntil([&] { return core.heldCount() == 1; }));
        EXPECT_EQ(stack->currentWidget(), view.listView());
        EXPECT_EQ(view.rowsView()->footer(), NoteListRowsView::Footer::loading);
        EXPECT_FALSE(status->isVisible());
        core.holdReplies = false;
        core.failCallsStartingWith(QStringLiteral("noteList"), QStringLiteral("disk is gone"));
        core.releaseAll();
        runTask(std::move(loading));
    }
    ASSERT_TRUE(notes.state().loadError);
    EXPECT_NE(stack->currentWidget(), view.listView());
    EXPECT_EQ(status->text(), QStringLiteral("Failed to load note"));
    EXPECT_EQ(detail->text(), QStringLiteral("CoreCallError(disk is gone)"));
    EXPECT_TRUE(retry->isVisible());
    EXPECT_EQ(view.rowsView()->footer(), NoteListRowsView::Footer::none);

    core.beforeReply = nullptr;
    core.pages = {testing_support::notePage(0, 3)};
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return notes.state().isLoadCompleted; }));
    EXPECT_EQ(stack->currentWidget(), view.listView());
    EXPECT_EQ(view.model()->rowCount(), 3);
    EXPECT_EQ(view.rowsView()->footerText(), QStringLiteral("Loaded 3 notes, no more to show"));
}

TEST_F(NoteListViewTest, EscapeInTheSearchFieldIsTakenClearsAndReloadsUnsearched) {
    create(QStringLiteral("# Lemon"));
    create(QStringLiteral("# Lime"));
    show(600, 700);
    ASSERT_TRUE(idle());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // Something behind the list that would also like Escape.
    int stolen = 0;
    auto* behind = new QShortcut(QKeySequence(Qt::Key_Escape), view.get());
    behind->setContext(Qt::WindowShortcut);
    QObject::connect(behind, &QShortcut::activated, [&] { ++stolen; });
    QLineEdit* field = view->searchField();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));

    struct Case {
        const char* name;
        QString typed;
    };
    const QList<Case> cases = {
        {"with a query", QStringLiteral("lemon")},
        {"with text not searched yet", QStringLiteral("li")},
        {"already empty", QString()},
    };
    for (const Case& c : cases) {
        if (c.typed == QStringLiteral("lemon")) {
            QTest::keyClicks(field, c.typed);
            QTest::keyClick(field, Qt::Key_Return);
            ASSERT_TRUE(idle());
            ASSERT_EQ(state().items.size(), 1) << c.name;
        } else {
            QTest::keyClicks(field, c.typed);
        }
        QTest::keyClick(field, Qt::Key_Down);
        int refreshes = 0;
        QObject counter;
        container->listen(noteListProvider, &counter,
                          [&](const NoteListState& before, const NoteListState& after) {
                              if (!before.isLoading && after.isLoading && after.items.isEmpty())
                                  ++refreshes;
                          });
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(stolen, 0) << c.name;
        EXPECT_TRUE(field->text().isEmpty()) << c.name;
        EXPECT_TRUE(field->hasFocus()) << c.name;
        EXPECT_EQ(view->highlightedRow(), -1) << c.name;
        EXPECT_EQ(refreshes, 1) << c.name << ": the list reloads unsearched";
        ASSERT_TRUE(idle());
        EXPECT_FALSE(state().hasSearchQuery()) << c.name;
        EXPECT_EQ(state().items.size(), 2) << c.name;
        // The pending debounce of the typed text does not search again afterwards.
        QTest::qWait(NoteListView::kSearchDebounceMs + 100);
        EXPECT_FALSE(state().hasSearchQuery()) << c.name;
    }
}

TEST_F(NoteListViewTest, ClearButtonShowsOnlyWhileAQueryIsAppliedAndReloadsUnsearched) {
    create(QStringLiteral("# Olive"));
    create(QStringLiteral("# Onion"));
    show(600, 700);
    ASSERT_TRUE(idle());
    QLineEdit* field = view->searchField();
    QAction* clear = view->clearSearchAction();
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isVisible());
    QTest::keyClicks(field, QStringLiteral("olive"));
    EXPECT_FALSE(clear->isVisible()) << "typed, not yet searched";
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(idle());
    ASSERT_EQ(state().items.size(), 1);
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(state().hasSearchQuery());
    EXPECT_EQ(state().items.size(), 2);
    EXPECT_FALSE(clear->isVisible());
    QTest::qWait(NoteListView::kSearchDebounceMs + 100);
    EXPECT_FALSE(state().hasSearchQuery()) << "no late search of the old text";
}

TEST_F(NoteListViewTest, RefreshFromTheMenusAndF5ReloadsAndSaysSoWhenNothingIsThere) {
    show(600, 700);
    ASSERT_TRUE(idle());
    ToastHost toasts(view.get());
    const auto refreshAction = [](QMenu* menu) -> QAction* {
        return menu ? menu->findChild<QAction*>(QStringLiteral("noteListRefreshAction")) : nullptr;
    };
    const auto toastTexts = [&] {
        QStringList texts;
        for (const ToastHost::ToastInfo& toast : toasts.visibleToasts())
            texts.append(toast.message);
        return texts;
    };

    // The empty list's own menu offers Refresh; an empty reload says so.
    QMenu* menu = view->showContextMenu({}, QPoint(10, 10));
    QAction* refresh = refreshAction(menu);
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh"));
    refresh->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return !toastTexts().isEmpty(); }));
    EXPECT_EQ(toastTexts(), QStringList{QStringLiteral("List refreshed. No notes yet.")});

    // A row's menu ends with Refresh; the reload finds the note created meanwhile.
    create(QStringLiteral("# Later"));
    runTask(notes().refresh(FilterState{}));
    create(QStringLiteral("# Later still"));
    menu = view->showContextMenu(view->model()->index(0), QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().last(), refreshAction(menu));
    refreshAction(menu)->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return state().items.size() == 2 && !state().isLoading; }));
    EXPECT_EQ(toastTexts().size(), 1) << "a list with notes is reloaded silently";

    // Picking notes: no Refresh anywhere, and F5 leaves the rows being picked alone.
    container->read(noteSelectionModeProvider).enable();
    EXPECT_EQ(view->showContextMenu({}, QPoint(10, 10)), nullptr);
    menu = view->showContextMenu(view->model()->index(0), QPoint(10, 10));
    EXPECT_EQ(refreshAction(menu), nullptr);
    menu->close();
    create(QStringLiteral("# Not yet"));
    view->listView()->setFocus();
    QTest::keyClick(view->listView(), Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return state().items.size() == 2; }));
}

TEST_F(NoteListViewTest, RowTintsFollowTheOpenNoteAndHighlightAndChipClicksFilterWithoutOpening) {
    const QString work = runTask(core.spaceCreate(QStringLiteral("Work"))).id;
    const QString pinnedId =
        runTask(core.noteCreate(QString(), QStringLiteral("# Pinned plan\n\nbody"), work,
                                {QStringLiteral("garden"), QStringLiteral("home")},
                                QStringLiteral("{}"), QStringLiteral("test-device")))
            .id;
    runTask(core.noteMaskAsPinned(pinnedId, true));
    create(QStringLiteral("# Other"));
    show(600, 700);
    ASSERT_TRUE(idle());
    ASSERT_EQ(state().items[0].id, pinnedId);
    QListView* list = view->listView();
    const QRect rowRect = list->visualRect(view->model()->index(0));
    const auto cornerColour = [&] {
        return list->viewport()->grab(rowRect).toImage().pixelColor(3, 3);
    };
    const AppColorScheme& colors = AppTheme::current().colors;
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) <
               60;
    };
    const NoteRowLayout layout =
        view->rowDelegate()->layoutFor(rowRect, state().items[0], list->font());
    const auto titleInPrimary = [&] {
        const QImage title = list->viewport()->grab(layout.title).toImage();
        for (int y = 0; y < title.height(); ++y) {
            for (int x = 0; x < title.width(); ++x) {
                if (near(title.pixelColor(x, y), colors.primary))
                    return true;
            }
        }
        return false;
    };

    // Pinned notes are titled in the primary colour outside a search.
    EXPECT_TRUE(titleInPrimary());
    const QColor plain = cornerColour();
    container->read(openedNoteIdProvider).setState(pinnedId);
    const QColor opened = cornerColour();
    EXPECT_NE(opened, plain) << "the open note's row is tinted";
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(view->highlightedRow(), 0);
    EXPECT_NE(cornerColour(), opened) << "the keyboard highlight wins over the open tint";

    // A tag chip filters by its tag, the space chip by its space; neither opens the row.
    container->read(openedNoteIdProvider).setState(std::nullopt);
    const auto chipCentre = [&](bool space, const QString& text) {
        for (const NoteRowLayout::Chip& chip : layout.chips) {
            if (chip.isSpace == space && chip.text == text)
                return chip.rect.center();
        }
        ADD_FAILURE() << "no chip " << text.toStdString();
        return QPoint();
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      chipCentre(false, QStringLiteral("home")));
    EXPECT_EQ(container->read(filterStateProvider).state().tagFullPath, QStringLiteral("home"));
    EXPECT_FALSE(container->read(openedNoteIdProvider).state());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      chipCentre(true, QStringLiteral("Work")));
    EXPECT_EQ(container->read(filterStateProvider).state().spaceId, work);
    EXPECT_FALSE(container->read(openedNoteIdProvider).state());

    // In search results the pinned title is in the normal colour.
    container->read(filterStateProvider).resetToAll();
    runTask(notes().refresh(FilterState{}, QStringLiteral("pinned")));
    ASSERT_TRUE(idle());
    ASSERT_EQ(state().items.size(), 1);
    EXPECT_FALSE(titleInPrimary());
}

// ---- keyboard ----------------------------------------------------------------------------------

TEST_F(NoteListViewTest, ArrowKeysMoveAHighlightApartFromTheSelectionAndEnterOpens) {
    for (int i = 0; i < 120; ++i)
        create(QStringLiteral("# Key %1").arg(i));
    show(600, 700);
    ASSERT_TRUE(idle());
    QListView* list = view->listView();
    const auto id = [&](int row) { return state().items[row].id; };

    // Without a highlight Down starts at the first row in view, Up at the last one.
    QTest::keyClick(list, Qt::Key_Up);
    const int lastVisible = view->highlightedRow();
    EXPECT_EQ(lastVisible, list->indexAt(list->viewport()->rect().bottomLeft() + QPoint(1, -1)).row());
    EXPECT_GT(lastVisible, 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(view->highlightedRow(), lastVisible + 1);
    // Moving the highlight opens and selects nothing.
    EXPECT_FALSE(container->read(openedNoteIdProvider).state());
    EXPECT_TRUE(container->read(selectedNoteIdsProvider).state().isEmpty());

    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), id(lastVisible + 1));
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{id(lastVisible + 1)});
    EXPECT_EQ(view->highlightedRow(), lastVisible + 1);

    // Ctrl+Down lands on the last loaded row; Down from there asks for the next page and the
    // highlight stays on its note, then goes on into the new rows.
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view->highlightedRow(), 49);
    const QString last = id(49);
    QTest::keyClick(list, Qt::Key_Down);
    // The scroll to the end may ask for a page of its own as well.
    ASSERT_TRUE(waitUntil([&] { return state().items.size() >= 100 && !state().isLoading; }));
    EXPECT_EQ(id(view->highlightedRow()), last);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(view->highlightedRow(), 50);
    QTest::keyClick(list, Qt::Key_Up, Qt::MetaModifier);
    EXPECT_EQ(view->highlightedRow(), 0);

    // A new list drops it.
    runTask(notes().refresh(FilterState{}, QStringLiteral("key")));
    EXPECT_EQ(view->highlightedRow(), -1);
}

TEST_F(NoteListViewTest, TabBetweenTheListAndTheSearchFieldDropsTheHighlight) {
    for (int i = 0; i < 5; ++i)
        create(QStringLiteral("# Tab %1").arg(i));
    show(600, 700);
    ASSERT_TRUE(idle());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QWidget* list = view->listView();
    QWidget* search = view->searchField();
    struct Case {
        const char* name;
        QWidget* from;
        QWidget* to;
    } cases[] = {{"list to search field", list, search}, {"search field to list", search, list}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.from->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return c.from->hasFocus(); }));
        QTest::keyClick(c.from, Qt::Key_Down);
        ASSERT_GE(view->highlightedRow(), 0);
        c.to->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return c.to->hasFocus(); }));
        EXPECT_EQ(view->highlightedRow(), -1);
    }
}

TEST_F(NoteListViewTest, ListKeysWaitForAWideWindowAndNoSelectionModeButTheSearchFieldsDoNot) {
    for (int i = 0; i < 5; ++i)
        create(QStringLiteral("# Nav %1").arg(i));
    struct Case {
        const char* name;
        int width;
        bool selectionMode;
        bool fromSearchField;
        int highlightAfterDown;
    };
    const QList<Case> cases = {
        {"wide list", 700, false, false, 0},
        {"narrow list", 400, false, false, -1},
        {"selection mode", 700, true, false, -1},
        {"narrow search field", 400, false, true, 0},
    };
    for (const Case& c : cases) {
        if (c.selectionMode)
            container->read(noteSelectionModeProvider).enable();
        show(600, c.width);
        ASSERT_TRUE(idle());
        QWidget* target = c.fromSearchField ? static_cast<QWidget*>(view->searchField())
                                            : view->listView();
        QTest::keyClick(target, Qt::Key_Down);
        EXPECT_EQ(view->highlightedRow(), c.highlightAfterDown) << c.name;
        container->read(noteSelectionModeProvider).disable();
    }

    // Enter in the search field opens the highlighted row and leaves the query alone.
    QTest::keyClick(view->searchField(), Qt::Key_Down);
    ASSERT_EQ(view->highlightedRow(), 1);
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), state().items[1].id);
    EXPECT_EQ(view->highlightedRow(), 1);
    EXPECT_FALSE(state().hasSearchQuery());
    // The narrow window shows it on the note page.
    EXPECT_EQ(container->read(routerProvider).state().location,
              Routes::noteDetail(state().items[1].id).location);
}

TEST_F(NoteListViewTest, FocusRequestsSelectTheSearchTextAndTheFocusIsReportedForShortcuts) {
    create(QStringLiteral("# Focus"));
    show();
    ASSERT_TRUE(idle());
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto& focused = container->read(noteListKeyboardFocusProvider);
    // The window's shortcuts tell the list's scope by the list's mark.
    for (QWidget* part : std::initializer_list<QWidget*>{view->searchField(), view->listView()}) {
        EXPECT_TRUE(isInShortcutFocusArea(part, ShortcutFocusArea::noteList));
        EXPECT_FALSE(isInShortcutFocusArea(part, ShortcutFocusArea::editor));
    }
    view->searchField()->setText(QStringLiteral("half typed"));
    view->listView()->setFocus();
    EXPECT_TRUE(waitUntil([&] { return focused.state(); })) << "the rows count as the list";

    container->read(noteListSearchFocusRequestProvider).requestFocus();
    EXPECT_TRUE(waitUntil([&] {
        return view->searchField()->hasFocus() &&
               view->searchField()->selectedText() == QStringLiteral("half typed");
    }));
    EXPECT_TRUE(focused.state());
    // Every request counts, also one for a field that already has the focus.
    view->searchField()->deselect();
    container->read(noteListSearchFocusRequestProvider).requestFocus();
    EXPECT_TRUE(waitUntil([&] { return view->searchField()->hasSelectedText(); }));

    view->searchField()->clearFocus();
    EXPECT_TRUE(waitUntil([&] { return !focused.state(); }));

    // Picking notes disables the search; a focus request then does nothing.
    container->read(noteSelectionModeProvider).enable();
    EXPECT_FALSE(view->searchField()->isEnabled());
    container->read(noteListSearchFocusRequestProvider).requestFocus();
    QApplication::processEvents();
    EXPECT_FALSE(view->searchField()->hasFocus());
    container->read(noteSelectionModeProvider).disable();
    EXPECT_TRUE(view->searchField()->isEnabled());
}

TEST_F(NoteListViewTest, WideSelectionHeaderCountsSelectsAllLoadedAndCloses) {
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("# Pick %1").arg(i));
    show(600, 700);
    ASSERT_TRUE(idle());
    QWidget* header = view->header();
    QWidget* selectionHeader = view->selectionHeader();
    EXPECT_TRUE(header->isVisible());
    EXPECT_FALSE(selectionHeader->isVisible());

    container->read(noteSelectionModeProvider).enable();
    EXPECT_FALSE(header->isVisible());
    ASSERT_TRUE(selectionHeader->isVisible());
    auto* count = selectionHeader->findChild<QLabel*>(QStringLiteral("noteListSelectionCount"));
    auto* selectAll = selectionHeader->findChild<QToolButton*>(QStringLiteral("noteListSelectAll"));
    auto* close = selectionHeader->findChild<QToolButton*>(QStringLiteral("noteListSelectionClose"));
    ASSERT_TRUE(count && selectAll && close);
    EXPECT_EQ(count->text(), QStringLiteral("0"));
    EXPECT_EQ(selectAll->text(), QStringLiteral("Select all"));

    container->read(selectedNoteIdsProvider).add(state().items[2].id);
    EXPECT_EQ(count->text(), QStringLiteral("1"));
    selectAll->click();
    QStringList all;
    for (const NoteItem& item : state().items)
        all << item.id;
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), all) << "in list order";
    EXPECT_EQ(count->text(), QStringLiteral("4"));
    EXPECT_EQ(selectAll->text(), QStringLiteral("Clear selection"));
    selectAll->click();
    EXPECT_TRUE(container->read(selectedNoteIdsProvider).state().isEmpty());
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state()) << "still picking";

    container->read(selectedNoteIdsProvider).add(all[0]);
    close->click();
    EXPECT_FALSE(container->read(noteSelectionModeProvider).state());
    EXPECT_TRUE(container->read(selectedNoteIdsProvider).state().isEmpty());
    EXPECT_TRUE(header->isVisible());

    // The narrow window's app bar carries both; the list shows neither.
    view->resize(400, 600);
    container->read(noteSelectionModeProvider).enable();
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(selectionHeader->isVisible());
}

TEST_F(NoteListViewTest, HeaderTitleSwitchesTheViewPlusStartsANoteAndTheTrashHasNeither) {
    show(600, 700);
    ASSERT_TRUE(idle());
    auto* title = view->header()->findChild<QLabel*>(QStringLiteral("noteListTitle"));
    auto* plus = view->header()->findChild<QToolButton*>(QStringLiteral("noteListNewNote"));
    ASSERT_TRUE(title && plus);
    QStringList dispatched;
    container->read(commandPaletteBusProvider)
        .registerHandler(QStringLiteral("test"), [&](const CommandExecuteRequest& request) {
            dispatched << request.commandId;
            return true;
        });
    QTest::mouseClick(title, Qt::LeftButton);
    plus->click();
    EXPECT_EQ(dispatched,
              (QStringList{AppCommandPaletteBus::kSwitchSpace, "app.cmd.create_note"}));
    EXPECT_EQ(view->searchField()->placeholderText(), QStringLiteral("Search notes..."));

    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    EXPECT_FALSE(view->searchField()->isVisible());
    EXPECT_FALSE(plus->isVisible());
    container->read(filterStateProvider).resetToAll();
    EXPECT_TRUE(view->searchField()->isVisible());
    EXPECT_TRUE(plus->isVisible());
}

// The header's drawn icons take the colours of a theme chosen while the list is shown.
TEST_F(NoteListViewTest, HeaderIconsFollowAThemeChange) {
    show(600, 700);
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    const auto image = [](const QIcon& icon) { return icon.pixmap(20, 20).toImage(); };
    auto* toggle =
        view->header()->findChild<QToolButton*>(QStringLiteral("noteListNavigationToggle"));
    auto* plus = view->header()->findChild<QToolButton*>(QStringLiteral("noteListNewNote"));
    ASSERT_TRUE(toggle && plus);
    for (const AppBrightness brightness : {AppBrightness::Dark, AppBrightness::Light}) {
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        QApplication::processEvents();
        const QColor muted = AppTheme::current().colors.onSurfaceVariant;
        EXPECT_EQ(image(toggle->icon()), image(appIcon(AppIconKind::menu, 20, muted)));
        EXPECT_EQ(image(plus->icon()), image(appIcon(AppIconKind::add, 20, muted)));
    }
}

TEST_F(NoteListViewTest, NarrowWindowsFloatAPlusOverTheRowsOutsideSelectionAndTheTrash) {
    for (int i = 0; i < 20; ++i)
        create(QStringLiteral("# Float %1").arg(i));
    QStringList dispatched;
    container->read(commandPaletteBusProvider)
        .registerHandler(QStringLiteral("test"), [&](const CommandExecuteRequest& request) {
            dispatched << request.commandId;
            return true;
        });
    struct Case {
        const char* name;
        int width;
        bool selectionMode;
        const char* filter;
        bool shown;
    };
    const QList<Case> cases = {
        {"narrow", 400, false, nullptr, true},
        {"wide has the header's plus instead", 700, false, nullptr, false},
        {"narrow while picking", 400, true, nullptr, false},
        {"narrow trash", 400, false, "trash", false},
    };
    for (const Case& c : cases) {
        if (c.filter)
            container->read(filterStateProvider).setFilter(QString::fromLatin1(c.filter));
        show(600, c.width);
        ASSERT_TRUE(idle());
        if (c.selectionMode)
            container->read(noteSelectionModeProvider).enable();
        QToolButton* fab = view->floatingNewNote();
        ASSERT_NE(fab, nullptr);
        EXPECT_EQ(fab->isVisible(), c.shown) << c.name;
        EXPECT_EQ(view->rowsView()->bottomSpace(), c.shown ? NoteListView::kFloatingButtonRoom : 0)
            << c.name;
        if (c.shown) {
            EXPECT_EQ(fab->toolTip(), QStringLiteral("New Note"));
            EXPECT_TRUE(view->rect().contains(fab->geometry())) << c.name;
            // Scrolled to the end, the last row clears the button.
            QScrollBar* bar = view->listView()->verticalScrollBar();
            QApplication::processEvents();
            bar->setValue(bar->maximum());
            ASSERT_TRUE(waitUntil([&] { return state().isLoadCompleted && !state().isLoading; }));
            QApplication::processEvents();
            bar->setValue(bar->maximum());
            QApplication::processEvents();
            const int lastRow = view->model()->rowCount() - 1;
            const QRect last = view->listView()->visualRect(view->model()->index(lastRow));
            const QPoint lastBottom =
                view->listView()->viewport()->mapTo(view.get(), last.bottomLeft());
            EXPECT_LT(lastBottom.y(), fab->geometry().top()) << c.name;
            fab->click();
            EXPECT_EQ(dispatched, QStringList{QStringLiteral("app.cmd.create_note")});
        }
        container->read(noteSelectionModeProvider).disable();
        container->read(filterStateProvider).resetToAll();
        view.reset();
    }
}

TEST_F(NoteListViewTest, SpaceTitleNamesTheSpaceOrTheFirstOneWhenItIsGone) {
    show(600, 700);
    ASSERT_TRUE(idle());
    auto* title = view->header()->findChild<QLabel*>(QStringLiteral("noteListTitle"));
    ASSERT_NE(title, nullptr);
    auto& spaceList = container->read(spaceListNotifierProvider);
    const auto spacesShown = [&] {
        const SpaceListWithCountOut* list = spaceList.state().value();
        return list ? list->spaces.size() : qsizetype(-1);
    };
    ASSERT_TRUE(waitUntil([&] { return spacesShown() == 0; }));
    container->read(filterStateProvider).setSpaceFilter(QStringLiteral("no-such-space"));
    EXPECT_EQ(title->text(), QStringLiteral("Space")) << "no spaces known yet";

    // Spaces made elsewhere arrive with the quiet reload after the note list settles: the list
    // goes from one value to the next without loading in between, and the title follows.
    const QString first = runTask(core.spaceCreate(QStringLiteral("Alpha"))).id;
    const QString second = runTask(core.spaceCreate(QStringLiteral("Beta"))).id;
    runTask(notes().refresh(container->read(filterStateProvider).state()));
    ASSERT_TRUE(waitUntil([&] { return spacesShown() == 2; }));
    const QString firstName = spaceList.state().value()->spaces.first().space.name;
    // A longer name is cut to the label's old width until the label has grown: wait for it.
    EXPECT_TRUE(waitUntil([&] { return title->text() == firstName; }))
        << title->text().toStdString() << ": a space that is gone names the first one";

    container->read(filterStateProvider).setSpaceFilter(second);
    EXPECT_TRUE(waitUntil([&] { return title->text() == QStringLiteral("Beta"); }))
        << title->text().toStdString();
    runTask(core.spaceUpdate(second, QStringLiteral("Gamma")));
    runTask(notes().refresh(container->read(filterStateProvider).state()));
    EXPECT_TRUE(waitUntil([&] { return title->text() == QStringLiteral("Gamma"); }))
        << title->text().toStdString();
    Q_UNUSED(first);
}

TEST_F(NoteListViewTest, TagPathShowsOnItsOwnLineUnderTheTitle) {
    show(600, 700);
    ASSERT_TRUE(idle());
    auto* title = view->header()->findChild<QLabel*>(QStringLiteral("noteListTitle"));
    auto* tagLine = view->header()->findChild<QLabel*>(QStringLiteral("noteListTagLine"));
    ASSERT_TRUE(title && tagLine);
    EXPECT_FALSE(tagLine->isVisible());
    container->read(filterStateProvider).setTagFilter(QStringLiteral("projects/garden/"));
    ASSERT_TRUE(waitUntil([&] { return tagLine->text() == QStringLiteral("#projects/garden"); }));
    EXPECT_TRUE(tagLine->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("All Notes"));
    EXPECT_GT(tagLine->geometry().top(), title->geometry().top());
    container->read(filterStateProvider).removeTagFilter();
    EXPECT_FALSE(tagLine->isVisible());
}

// A touchpad tap lets go a few milliseconds after it pressed; any click that does not move
// opens the note, however short.
TEST_F(NoteListViewTest, OnANarrowWindowAQuickClickOpensTheNote) {
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("# Tap %1").arg(i));
    show(600, 400);
    ASSERT_TRUE(idle());
    QListView* list = view->listView();
    for (const int heldMs : {1, 4, 60}) {
        SCOPED_TRACE(heldMs);
        container->read(routerProvider).go(Routes::home());
        const int row = 1 + heldMs % 3;
        const QPoint at = list->visualRect(view->model()->index(row)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at, heldMs);
        EXPECT_EQ(container->read(openedNoteIdProvider).state(), state().items[row].id);
        EXPECT_EQ(container->read(routerProvider).state().location,
                  Routes::noteDetail(state().items[row].id).location);
    }
}

TEST_F(NoteListViewTest, OnANarrowWindowAFingerDragLeftOpensTheNoteBeingEdited) {
    for (int i = 0; i < 3; ++i)
        create(QStringLiteral("# Drag %1").arg(i));
    show(600, 400);
    ASSERT_TRUE(idle());
    const QString opened = state().items[1].id;
    container->read(openedNoteIdProvider).setState(opened);
    ASSERT_NE(view->openGesture(), nullptr);
    EXPECT_EQ(view->openGesture()->panelLabel(), QStringLiteral("Continue editing"));

    static QPointingDevice* touch = QTest::createTouchDevice();
    QListView* list = view->listView();
    const QPoint start = list->viewport()->mapTo(view.get(), QPoint(350, 20));
    QTest::touchEvent(view.get(), touch).press(0, start, view.get());
    QTest::touchEvent(view.get(), touch).move(0, start - QPoint(30, 0), view.get());
    QTest::touchEvent(view.get(), touch).move(0, start - QPoint(200, 4), view.get());
    EXPECT_GT(view->openGesture()->reveal(), LeftFlingOpenEditorWrapper::kOpenThreshold);
    QTest::touchEvent(view.get(), touch).release(0, start - QPoint(200, 4), view.get());
    EXPECT_TRUE(waitUntil([&] {
        return container->read(routerProvider).state().location ==
               Routes::noteDetail(opened).location;
    }));
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{opened});
}

TEST_F(NoteListViewTest, AFingerPullingTheNarrowListDownFromItsTopReloadsIt) {
    struct Case {
        const char* name;
        int width;
        bool picking;
        int pullBy;
        bool finger;
        bool reloads;
    };
    const std::vector<Case> cases{
        {"a long pull on a narrow window", 360, false, 160, true, true},
        {"a short pull slides back", 360, false, 40, true, false},
        {"a wide window has no pull", 700, false, 160, true, false},
        {"not while picking notes", 360, true, 160, true, false},
        {"a mouse drag is no pull", 360, false, 160, false, false},
    };
    static QPointingDevice* touch = QTest::createTouchDevice();
    for (const Case& c : cases) {
        create(QStringLiteral("# Before"));
        show(600, c.width);
        ASSERT_TRUE(idle()) << c.name;
        if (c.picking)
            container->read(noteSelectionModeProvider).enable();
        const qsizetype before = state().items.size();
        create(QStringLiteral("# Meanwhile"));
        QListView* list = view->listView();
        const QPoint start = list->viewport()->mapTo(view.get(), QPoint(150, 30));
        const QPoint end = start + QPoint(4, c.pullBy);
        QWidget* ring = nullptr;
        if (c.finger) {
            QTest::touchEvent(view.get(), touch).press(0, start, view.get());
            QTest::touchEvent(view.get(), touch).move(0, start + QPoint(0, 12), view.get());
            QTest::touchEvent(view.get(), touch).move(0, end, view.get());
            ring = view->findChild<QWidget*>(QStringLiteral("noteListPullRefresh"));
            if (c.reloads) {
                ASSERT_NE(ring, nullptr) << c.name;
                EXPECT_TRUE(ring->isVisible()) << "the ring follows the finger: " << c.name;
            }
            QTest::touchEvent(view.get(), touch).release(0, end, view.get());
        } else {
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, start);
            QTest::mouseMove(list->viewport(), end);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, end);
        }
        if (c.reloads) {
            EXPECT_TRUE(waitUntil([&] {
                return state().items.size() == before + 1 && !state().isLoading;
            })) << c.name;
            EXPECT_TRUE(waitUntil([&] { return !ring->isVisible(); })) << c.name;
        } else {
            QTest::qWait(150);
            EXPECT_EQ(state().items.size(), before) << c.name;
            if (ring)
                EXPECT_FALSE(ring->isVisible()) << c.name;
        }
        container->read(noteSelectionModeProvider).disable();
        runTask(notes().refresh(FilterState{}));
    }
}

TEST_F(NoteListViewTest, PullingAnEmptyListReloadsItAndSaysSoWhenNothingIsThere) {
    show(600, 360);
    ASSERT_TRUE(idle());
    ToastHost toasts(view.get());
    QLineEdit* search = view->findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    search->setFocus();
    static QPointingDevice* touch = QTest::createTouchDevice();
    const auto pull = [&] {
        const QPoint start = view->listView()->mapTo(view.get(), QPoint(150, 40));
        QTest::touchEvent(view.get(), touch).press(0, start, view.get());
        QTest::touchEvent(view.get(), touch).move(0, start + QPoint(0, 20), view.get());
        QTest::touchEvent(view.get(), touch).move(0, start + QPoint(0, 200), view.get());
        QTest::touchEvent(view.get(), touch).release(0, start + QPoint(0, 200), view.get());
    };
    // The empty state stands where the rows would be, and pulls all the same.
    pull();
    ASSERT_TRUE(waitUntil([&] { return !toasts.visibleToasts().isEmpty(); }));
    EXPECT_EQ(toasts.visibleToasts().first().message,
              QStringLiteral("List refreshed. No notes yet."));
    EXPECT_FALSE(search->hasFocus());
    create(QStringLiteral("# Found by the pull"));
    pull();
    EXPECT_TRUE(waitUntil([&] { return state().items.size() == 1 && !state().isLoading; }));
}

TEST_F(NoteListViewTest, AFingerHeldOnARowPicksItAndAHeldMouseStillOpens) {
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("# Hold %1").arg(i));
    show(600, 400);
    ASSERT_TRUE(idle());
    QListView* list = view->listView();
    const auto at = [&](int row) {
        return list->viewport()->mapTo(view.get(), list->visualRect(view->model()->index(row)).center());
    };
    const auto id = [&](int row) { return state().items[row].id; };
    // The finger lifts once the hold has been recognised, however late a busy machine runs it.
    auto* longPress = view->findChild<QTimer*>(QStringLiteral("noteListLongPressTimer"));
    ASSERT_NE(longPress, nullptr);
    QSignalSpy recognised(longPress, &QTimer::timeout);
    static QPointingDevice* touch = QTest::createTouchDevice();
    const auto hold = [&](int row) {
        recognised.clear();
        QTest::touchEvent(view.get(), touch).press(0, at(row), view.get());
        ASSERT_TRUE(waitUntil([&] { return recognised.size() == 1; }));
        QTest::touchEvent(view.get(), touch).release(0, at(row), view.get());
        QApplication::processEvents();
    };

    hold(1);
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{id(1)})
        << "lifting the finger does not also toggle it";
    EXPECT_FALSE(container->read(openedNoteIdProvider).state());
    hold(3);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(1), id(3)}));
    hold(3);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(1), id(3)}))
        << "holding a picked note keeps it";

    container->read(noteSelectionModeProvider).disable();
    container->read(selectedNoteIdsProvider).clear();
    const QPoint local = list->visualRect(view->model()->index(2)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, local);
    // However long the mouse is held, no hold is being timed.
    EXPECT_FALSE(longPress->isActive());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, local);
    EXPECT_FALSE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), id(2));
}

TEST_F(NoteListViewTest, ClicksInSelectionModePickNotesInsteadOfOpening) {
    for (int i = 0; i < 3; ++i)
        create(QStringLiteral("# Pick %1").arg(i));
    show(600, 700);
    ASSERT_TRUE(idle());
    container->read(noteSelectionModeProvider).enable();
    QWidget* viewport = view->listView()->viewport();
    const auto click = [&](int row) {
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          view->listView()->visualRect(view->model()->index(row)).center());
    };
    click(0);
    click(2);
    click(0);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{state().items[2].id});
    EXPECT_FALSE(container->read(openedNoteIdProvider).state());
}

// ---- selection -----------------------------------------------------------------------------------

TEST_F(NoteListViewTest, CtrlClickStartsASelectionOfThatNoteAndEachShiftClickRangesFromTheLast) {
    for (int i = 0; i < 8; ++i)
        create(QStringLiteral("# Range %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    QWidget* viewport = view->listView()->viewport();
    const auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(viewport, Qt::LeftButton, mods,
                          view->listView()->visualRect(view->model()->index(row)).center());
    };
    const auto id = [&](int row) { return state().items[row].id; };

    click(1, Qt::NoModifier);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), id(1));
    EXPECT_FALSE(container->read(noteSelectionModeProvider).state());
    // The open note does not join: only the clicked one is picked.
    click(3, Qt::ControlModifier);
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{id(3)});
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(3), id(4), id(5)}));
    // The next range starts at the row the last Shift-click picked.
    click(2, Qt::ShiftModifier);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(),
              (QStringList{id(2), id(3), id(4), id(5)}));
    click(6, Qt::ControlModifier);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(),
              (QStringList{id(2), id(3), id(4), id(5), id(6)}));
    EXPECT_TRUE(view->selectionToolbar()->isVisible());
}

// Records what the list reports: only opening a note with the keyboard counts as an open.
class OpenRecordingClient final : public AnalyticsClient {
public:
    QCoro::Task<bool> sendEvent(QString name, QVariantMap) override {
        sent << name;
        co_return true;
    }
    QCoro::Task<bool> sendPageView(QString url, QString) override {
        sent << QStringLiteral("page:") + url;
        co_return true;
    }
    QStringList sent;
};

TEST_F(NoteListViewTest, EnterOpensLikeAClickDoesAndOnlyTheKeyboardOpenIsReported) {
    for (int i = 0; i < 8; ++i)
        create(QStringLiteral("# Enter %1").arg(i));
    auto analytics = std::make_shared<OpenRecordingClient>();
    container->read(analyticsServiceProvider).setClient(analytics);
    show(600, 900);
    ASSERT_TRUE(idle());
    QListView* list = view->listView();
    const auto id = [&](int row) { return state().items[row].id; };
    const auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods,
                          list->visualRect(view->model()->index(row)).center());
    };

    click(4, Qt::NoModifier);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), id(4));
    // From row 4 up to row 2, opened with Enter: row 2 is the anchor now.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(container->read(openedNoteIdProvider).state(), id(2));
    // Another note is opened elsewhere (the switcher, say); the range still starts at the anchor.
    container->read(openedNoteIdProvider).setState(id(6));
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(0), id(1), id(2)}));

    // The keyboard open's report arriving shows that the click before it would have been seen.
    ASSERT_TRUE(waitUntil([&] { return analytics->sent.size() >= 2; }));
    EXPECT_EQ(analytics->sent, (QStringList{QStringLiteral("page:/note"), QStringLiteral("note_open")}));
}

TEST_F(NoteListViewTest, ShiftClickWithoutAnAnchorRangesFromTheNoteOpenElsewhere) {
    for (int i = 0; i < 6; ++i)
        create(QStringLiteral("# Opened %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    const auto id = [&](int row) { return state().items[row].id; };
    // Opened by the switcher, say, not by a click on the list.
    container->read(openedNoteIdProvider).setState(id(4));
    QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      view->listView()->visualRect(view->model()->index(2)).center());
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(2), id(3), id(4)}));
}

TEST_F(NoteListViewTest, ShiftClickWithNothingToRangeFromPicksOnlyThatNoteInsteadOfOpeningIt) {
    for (int i = 0; i < 5; ++i)
        create(QStringLiteral("# Alone %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    const auto id = [&](int row) { return state().items[row].id; };
    const auto shiftClick = [&](int row) {
        QTest::mouseClick(view->listView()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          view->listView()->visualRect(view->model()->index(row)).center());
    };
    shiftClick(3);
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{id(3)});
    EXPECT_FALSE(container->read(openedNoteIdProvider).state());
    // It is the anchor of the next range.
    shiftClick(1);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(1), id(2), id(3)}));
}

TEST_F(NoteListViewTest, ChangingTheViewEndsThePickSoNoBulkActionReachesHiddenNotes) {
    for (int i = 0; i < 3; ++i)
        create(QStringLiteral("# Picked %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    container->read(noteSelectionModeProvider).enable();
    container->read(selectedNoteIdsProvider).add(state().items[0].id);
    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    EXPECT_FALSE(container->read(noteSelectionModeProvider).state());
    EXPECT_TRUE(container->read(selectedNoteIdsProvider).state().isEmpty());
    EXPECT_FALSE(view->selectionToolbar()->isVisible());
}

// Without a confirmer of its own the view asks with a card inside its window.
TEST_F(NoteListViewTest, DeletingAsksWithACardInsideTheWindow) {
    const QString id = create(QStringLiteral("# Card"));
    show(900, 700);
    ASSERT_TRUE(idle());
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        container->read(noteSelectionModeProvider).enable();
        container->read(selectedNoteIdsProvider).add(id);
        view->selectionToolbar()
            ->findChild<QToolButton*>(QStringLiteral("noteListDeleteSelected"))
            ->click();
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = nullptr;
            for (QWidget* found : view->findChildren<QWidget*>(QStringLiteral("noteListDeleteConfirm")))
                if (found->isVisible())
                    card = found;
            return card != nullptr;
        }));
        EXPECT_EQ(card->window(), view.get());
        card->findChild<QPushButton*>(yes ? QStringLiteral("confirmButton")
                                          : QStringLiteral("cancelButton"))
            ->click();
        if (yes) {
            EXPECT_TRUE(waitUntil([&] {
                return !state().isLoading && view->model()->rows().isEmpty();
            }));
        } else {
            QApplication::processEvents();
            EXPECT_EQ(shownIds(), QStringList{id});
            container->read(noteSelectionModeProvider).disable();
        }
    }
}

TEST_F(NoteListViewTest, ToolbarPinsDeletesAfterConfirmingAndRestoresInTheTrash) {
    for (int i = 0; i < 6; ++i)
        create(QStringLiteral("# Bulk %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    QStringList asked;
    bool answer = false;
    view->setDeleteConfirmer([&](const QString&, const QString& message,
                                 std::function<void(bool)> reply) {
        asked.append(message);
        reply(answer);
    });
    const auto button = [&](const char* name) {
        return view->selectionToolbar()->findChild<QToolButton*>(QString::fromLatin1(name));
    };
    const auto select = [&](const QStringList& ids) {
        container->read(noteSelectionModeProvider).enable();
        for (const QString& id : ids)
            container->read(selectedNoteIdsProvider).add(id);
    };
    const auto ids = [&] {
        QStringList out;
        for (const NoteItem& row : state().items)
            out.append(row.id);
        return out;
    };
    const auto settle = [&] {
        return waitUntil([&] {
            return !container->read(noteSelectionModeProvider).state() && !state().isLoading;
        });
    };

    // With nothing selected every button is off.
    container->read(noteSelectionModeProvider).enable();
    EXPECT_FALSE(button("noteListPinSelected")->isEnabled());
    EXPECT_FALSE(button("noteListRestoreSelected")->isVisible());

    const QString a = state().items[4].id;
    const QString b = state().items[5].id;
    select({a, b});
    button("noteListPinSelected")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(asSet({state().items[0].id, state().items[1].id}), asSet({a, b}));
    EXPECT_GE(state().items[0].pinned, 1);
    EXPECT_TRUE(container->read(selectedNoteIdsProvider).state().isEmpty());

    // Cancelling the confirmation deletes nothing and keeps the selection.
    container->read(openedNoteIdProvider).setState(a);
    select({a});
    button("noteListDeleteSelected")->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringLiteral("Are you sure you want to delete 1 note?"));
    EXPECT_TRUE(ids().contains(a));
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{a});

    answer = true;
    select({b});
    button("noteListDeleteSelected")->click();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(ids().contains(a));
    EXPECT_FALSE(ids().contains(b));
    EXPECT_EQ(ids().size(), 4);
    EXPECT_NE(container->read(openedNoteIdProvider).state(), std::optional<QString>(a));

    // The trash offers restore and deletes for good.
    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    runTask(notes().refresh(container->read(filterStateProvider).state()));
    ASSERT_EQ(asSet(ids()), asSet({a, b}));
    container->read(noteSelectionModeProvider).enable();
    EXPECT_FALSE(button("noteListPinSelected")->isVisible());
    EXPECT_TRUE(button("noteListRestoreSelected")->isVisible());
    select({a});
    button("noteListRestoreSelected")->click();
    ASSERT_TRUE(settle());
    EXPECT_EQ(ids(), QStringList{b});
    select({b});
    button("noteListDeleteSelected")->click();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(asked.last().contains(QStringLiteral("permanently delete 1 note?")));
    EXPECT_TRUE(ids().isEmpty());

    container->read(filterStateProvider).resetToAll();
    runTask(notes().refresh(FilterState{}));
    EXPECT_TRUE(ids().contains(a));
    EXPECT_FALSE(ids().contains(b));
    EXPECT_EQ(ids().size(), 5);
}

TEST_F(NoteListViewTest, SelectionToolbarShowsTintedIconsWithTheActionsAsTooltips) {
    create(QStringLiteral("# Icons"));
    show(600, 700);
    ASSERT_TRUE(idle());
    container->read(noteSelectionModeProvider).enable();
    // The most opaque pixel of a drawn icon: its colour and how opaque it is.
    const auto ink = [](const QIcon& icon, QIcon::Mode mode) {
        return testing_support::mostOpaquePixel(icon.pixmap(QSize(24, 24), 1.0, mode).toImage());
    };
    // How much ink an icon puts down: the sum of its pixels' opacity.
    const auto coverage = [](const QIcon& icon, QIcon::Mode mode) {
        return testing_support::inkCoverage(icon.pixmap(QSize(24, 24), 1.0, mode).toImage());
    };
    struct Case {
        const char* name;
        bool trash;
        QString tooltip;
        QColor AppColorScheme::*color;
    };
    const std::vector<Case> cases{
        {"noteListPinSelected", false, QStringLiteral("Pin"), &AppColorScheme::onSurfaceVariant},
        {"noteListUnpinSelected", false, QStringLiteral("Unpin"),
         &AppColorScheme::onSurfaceVariant},
        {"noteListDeleteSelected", false, QStringLiteral("Delete"), &AppColorScheme::error},
        {"noteListRestoreSelected", true, QStringLiteral("Restore"), &AppColorScheme::primary},
    };
    for (const Case& c : cases) {
        if (c.trash)
            container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
        container->read(noteSelectionModeProvider).enable();
        auto* b = view->findChild<QToolButton*>(QString::fromLatin1(c.name));
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_TRUE(b->isVisible()) << c.name;
        EXPECT_EQ(b->toolTip(), c.tooltip) << c.name;
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << c.name;
        ASSERT_FALSE(b->icon().isNull()) << "an icon, not a word: " << c.name;
        const QColor expected = AppTheme::current().colors.*c.color;
        const QColor drawn = ink(b->icon(), QIcon::Normal);
        EXPECT_NEAR(drawn.red(), expected.red(), 8) << c.name;
        EXPECT_NEAR(drawn.green(), expected.green(), 8) << c.name;
        EXPECT_NEAR(drawn.blue(), expected.blue(), 8) << c.name;
        // Nothing is selected, so the button is off and its icon faded.
        EXPECT_FALSE(b->isEnabled()) << c.name;
        EXPECT_LE(coverage(b->icon(), QIcon::Disabled), 0.5 * coverage(b->icon(), QIcon::Normal))
            << c.name;
    }
}

TEST_F(NoteListViewTest, SelectionToolbarStandsInForTheTabBarOnTheSurfaceUnderAHairline) {
    create(QStringLiteral("# Bar"));
    for (const int width : {700, 360}) {
        SCOPED_TRACE(width);
        show(600, width);
        ASSERT_TRUE(idle());
        container->read(noteSelectionModeProvider).enable();
        auto* bar = view->findChild<QWidget*>(QStringLiteral("noteListSelectionToolbar"));
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->height(), int(std::lround(DesktopCompactContext::listTabBarHeight())));
        const QImage image = bar->grab().toImage();
        const AppColorScheme& colors = AppTheme::current().colors;
        const int x = 2;
        EXPECT_EQ(image.pixelColor(x, image.height() / 2).rgb(), colors.surface.rgb());
        EXPECT_NE(image.pixelColor(x, 0).rgb(), colors.surface.rgb()) << "a line along the top";
        EXPECT_EQ(image.pixelColor(x, 2).rgb(), colors.surface.rgb()) << "a hairline only";
        container->read(noteSelectionModeProvider).disable();
    }
}

TEST_F(NoteListViewTest, SelectionToolbarCastsAShadowOverTheBottomOfTheListInBothThemes) {
    create(QStringLiteral("# Shadow"));
    show(600, 360);
    ASSERT_TRUE(idle());
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    container->read(noteSelectionModeProvider).enable();
    auto* bar = view->findChild<QWidget*>(QStringLiteral("noteListSelectionToolbar"));
    ASSERT_NE(bar, nullptr);
    for (const AppBrightness brightness : {AppBrightness::Light, AppBrightness::Dark}) {
        SCOPED_TRACE(brightness == AppBrightness::Light ? "light" : "dark");
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        QApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        // Far below the one row, the list is bare: just above the bar it is darker than a
        // little further up, and the shade fades with the distance.
        const QImage image = view->grab().toImage();
        const int x = 4; // in the bar's margin, clear of its buttons
        const int top = bar->geometry().top();
        const auto lightness = [&](int y) { return image.pixelColor(x, y).lightnessF(); };
        EXPECT_LT(lightness(top - 2), 0.95 * lightness(top - 14));
        EXPECT_LT(lightness(top - 2), lightness(top - 6));
        EXPECT_EQ(image.pixelColor(x, top + bar->height() / 2).rgb(),
                  AppTheme::current().colors.surface.rgb())
            << "the bar itself stays on the surface colour";
    }
    container->read(noteSelectionModeProvider).disable();
}

TEST_F(NoteListViewTest, RowMenuEntriesCarryTheirIconsInTheirColours) {
    for (int i = 0; i < 2; ++i)
        create(QStringLiteral("# Menu icon %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    runTask(notes().setPinnedForNotes({state().items[1].id}, true));
    ASSERT_TRUE(idle());
    // The most opaque pixel of an icon, and how much ink it puts down.
    const auto ink = [](const QIcon& icon) {
        return testing_support::mostOpaquePixel(icon.pixmap(QSize(24, 24), 1.0).toImage());
    };
    const auto coverage = [](const QIcon& icon) {
        return testing_support::inkCoverage(icon.pixmap(QSize(24, 24), 1.0).toImage());
    };
    const auto action = [](QMenu* menu, const char* name) {
        return menu ? menu->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    };
    const AppColorScheme& colors = AppTheme::current().colors;
    const auto sameColour = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
               std::abs(a.blue() - b.blue()) < 8;
    };

    QMenu* menu = view->showContextMenu(view->model()->index(1), QPoint(10, 10));
    QAction* pin = action(menu, "noteListPinAction");
    QAction* remove = action(menu, "noteListDeleteAction");
    ASSERT_NE(pin, nullptr);
    ASSERT_NE(remove, nullptr);
    // The kit's rounded surface menu with its icon-and-text rows.
    EXPECT_TRUE(menu->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(menu->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_NE(qobject_cast<QWidgetAction*>(pin), nullptr);
    EXPECT_NE(qobject_cast<QWidgetAction*>(remove), nullptr);
    ASSERT_FALSE(pin->icon().isNull());
    ASSERT_FALSE(remove->icon().isNull());
    EXPECT_TRUE(sameColour(ink(pin->icon()), colors.onSurface));
    EXPECT_TRUE(sameColour(ink(remove->icon()), colors.error));
    const double outlined = coverage(pin->icon());
    menu->close();

    menu = view->showContextMenu(view->model()->index(0), QPoint(10, 10));
    QAction* unpin = action(menu, "noteListUnpinAction");
    ASSERT_NE(unpin, nullptr);
    ASSERT_FALSE(unpin->icon().isNull());
    EXPECT_GT(coverage(unpin->icon()), 1.3 * outlined) << "Unpin shows the pin filled";
    menu->close();

    runTask(notes().deleteNotes({state().items[0].id}, false));
    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    runTask(notes().refresh(container->read(filterStateProvider).state()));
    ASSERT_EQ(view->model()->rowCount(), 1);
    menu = view->showContextMenu(view->model()->index(0), QPoint(10, 10));
    QAction* restore = action(menu, "noteListRestoreAction");
    ASSERT_NE(restore, nullptr);
    ASSERT_FALSE(restore->icon().isNull());
    EXPECT_TRUE(sameColour(ink(restore->icon()), colors.primary));
    menu->close();
}

TEST_F(NoteListViewTest, RightClickOutsideTheSelectionActsOnThatRowAndKeepsTheSelection) {
    for (int i = 0; i < 4; ++i)
        create(QStringLiteral("# Menu %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    view->setDeleteConfirmer([](const QString&, const QString&, std::function<void(bool)> reply) {
        reply(true);
    });
    const QString kept0 = state().items[0].id;
    const QString kept1 = state().items[1].id;
    const QString other = state().items[3].id;
    container->read(noteSelectionModeProvider).enable();
    container->read(selectedNoteIdsProvider).add(kept0);
    container->read(selectedNoteIdsProvider).add(kept1);

    const auto trigger = [&](int row, const QString& text) {
        QMenu* menu = view->showContextMenu(view->model()->index(row), QPoint(10, 10));
        ASSERT_NE(menu, nullptr);
        QStringList entries;
        for (QAction* action : menu->actions())
            entries.append(action->text());
        // None of the notes is pinned: pinning is all there is to offer.
        EXPECT_EQ(entries, (QStringList{QStringLiteral("Pin"), QStringLiteral("Delete")}));
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                action->trigger();
        }
        menu->close();
    };
    trigger(3, QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return state().items.size() == 3 && !state().isLoading; }));
    EXPECT_FALSE(std::any_of(state().items.begin(), state().items.end(),
                             [&](const NoteItem& row) { return row.id == other; }));
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{kept0, kept1}));

    // On a selected row the menu acts on the whole selection, which then ends.
    trigger(1, QStringLiteral("Pin"));
    ASSERT_TRUE(waitUntil([&] { return !container->read(noteSelectionModeProvider).state(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(asSet({state().items[0].id, state().items[1].id}), asSet({kept0, kept1}));
    EXPECT_GE(state().items[1].pinned, 1);
}

// The entries of a row menu, separators left out.
QStringList menuEntries(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            entries.append(action->text());
    return entries;
}

TEST_F(NoteListViewTest, TheRowMenuOffersPinOrUnpinByStateAndOutlinesItsRowWhileOpen) {
    for (int i = 0; i < 3; ++i)
        create(QStringLiteral("# State %1").arg(i));
    show(900, 700);
    ASSERT_TRUE(idle());
    runTask(notes().setPinnedForNotes({state().items[2].id}, true));
    ASSERT_TRUE(idle());
    ASSERT_GE(state().items[0].pinned, 1);
    const QString pinned = state().items[0].id;
    const QString loose = state().items[1].id;
    const QString refresh = QStringLiteral("Refresh");

    struct Case {
        const char* name;
        QStringList selection; // in selection mode when not empty
        int row;
        QStringList entries;
    } cases[] = {
        {"a note not pinned", {}, 1, {QStringLiteral("Pin"), QStringLiteral("Delete"), refresh}},
        {"a pinned note", {}, 0, {QStringLiteral("Unpin"), QStringLiteral("Delete"), refresh}},
        {"a selection of both",
         {pinned, loose},
         0,
         {QStringLiteral("Pin"), QStringLiteral("Unpin"), QStringLiteral("Delete")}},
    };
    QListView* list = view->listView();
    const QColor outline = AppTheme::current().colors.primary;
    const auto edgeOf = [&](int row) {
        const QRect rect = list->visualRect(view->model()->index(row));
        return list->viewport()->grab().toImage().pixelColor(rect.left() + 1, rect.center().y());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container->read(selectedNoteIdsProvider).clear();
        container->read(noteSelectionModeProvider).disable();
        if (!c.selection.isEmpty()) {
            container->read(noteSelectionModeProvider).enable();
            for (const QString& id : c.selection)
                container->read(selectedNoteIdsProvider).add(id);
        }
        EXPECT_NE(edgeOf(c.row), outline);
        QMenu* menu = view->showContextMenu(view->model()->index(c.row), QPoint(10, 10));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menuEntries(menu), c.entries);
        EXPECT_EQ(edgeOf(c.row), outline) << "the row the menu is for is marked";
        EXPECT_NE(edgeOf(c.row == 0 ? 1 : 0), outline);
        menu->close();
        QApplication::processEvents();
        EXPECT_NE(edgeOf(c.row), outline) << "the mark goes with the menu";
    }
}

TEST_F(NoteListViewTest, InTheTrashClicksWithModifiersPickNotesAndTheRowMenuRestores) {
    QStringList created;
    for (int i = 0; i < 4; ++i)
        created.append(create(QStringLiteral("# Binned %1").arg(i)));
    runTask(core.noteDelete(created));
    show(900, 700);
    container->read(filterStateProvider).setFilter(QStringLiteral("trash"));
    runTask(notes().refresh(container->read(filterStateProvider).state()));
    ASSERT_EQ(state().items.size(), 4);
    const auto id = [&](int row) { return state().items[row].id; };
    QWidget* viewport = view->listView()->viewport();
    const auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(viewport, Qt::LeftButton, mods,
                          view->listView()->visualRect(view->model()->index(row)).center());
    };

    click(1, Qt::ControlModifier);
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), QStringList{id(1)});
    click(3, Qt::ShiftModifier);
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state(), (QStringList{id(1), id(2), id(3)}));
    const auto button = [&](const char* name) {
        return view->selectionToolbar()->findChild<QToolButton*>(QString::fromLatin1(name));
    };
    EXPECT_TRUE(button("noteListRestoreSelected")->isVisible());
    EXPECT_TRUE(button("noteListRestoreSelected")->isEnabled());

    // The row outside the selection is restored alone; the selection stays.
    const QString first = id(0);
    QMenu* menu = view->showContextMenu(view->model()->index(0), QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menuEntries(menu),
              (QStringList{QStringLiteral("Restore"), QStringLiteral("Delete")}));
    menu->findChild<QAction*>(QStringLiteral("noteListRestoreAction"))->trigger();
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return state().items.size() == 3 && !state().isLoading; }));
    EXPECT_FALSE(shownIds().contains(first));
    EXPECT_EQ(container->read(selectedNoteIdsProvider).state().size(), 3);
    EXPECT_TRUE(container->read(noteSelectionModeProvider).state());
}

TEST_F(NoteListViewTest, DeletingTheOpenNoteEmptiesTheEditorBesideTheListOnlyOnAWideWindow) {
    struct Case {
        int width;
        bool emptied;
    } cases[] = {{900, true}, {400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const QString note = create(QStringLiteral("# Open %1").arg(c.width));
        show(700, c.width);
        ASSERT_TRUE(idle());
        view->setDeleteConfirmer(
            [](const QString&, const QString&, std::function<void(bool)> reply) { reply(true); });
        container->read(openedNoteIdProvider).setState(note);
        const LastEditorSessionManager& session = container->read(lastEditorSessionProvider);
        runTask(session.setLastEditor(note));
        const int row = int(shownIds().indexOf(note));
        ASSERT_GE(row, 0);
        QMenu* menu = view->showContextMenu(view->model()->index(row), QPoint(10, 10));
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction*>(QStringLiteral("noteListDeleteAction"))->trigger();
        menu->close();
        ASSERT_TRUE(waitUntil([&] { return !shownIds().contains(note) && !state().isLoading; }));
        if (c.emptied)
            EXPECT_TRUE(waitUntil([&] { return !container->read(openedNoteIdProvider).state(); }));
        else
            EXPECT_EQ(container->read(openedNoteIdProvider).state(), std::optional<QString>(note));
        // A deleted note is never reopened at the next start, wherever the editor stands.
        const std::optional<LastEditorSession> last = runTask(session.load());
        EXPECT_FALSE(last && last->noteId == note);
    }
}

TEST_F(NoteListViewTest, TheTitleIsMeasuredAgainWhenTheInterfaceTextGrows) {
    show(600, 360);
    ASSERT_TRUE(idle());
    auto* title = view->findChild<QLabel*>(QStringLiteral("noteListTitle"));
    ASSERT_NE(title, nullptr);
    ASSERT_EQ(title->text(), QStringLiteral("All Notes"));
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    for (const int pixels : {17, 18, 20}) {
        SCOPED_TRACE(pixels);
        QFont larger = before;
        larger.setPixelSize(pixels);
        QApplication::setFont(larger);
        // The header is laid out again after the font change.
        EXPECT_TRUE(waitUntil([&] { return title->text() == QStringLiteral("All Notes"); }))
            << title->text().toStdString();
        // Drawn whole, not cut at the label's old width.
        EXPECT_GE(title->contentsRect().width(),
                  title->fontMetrics().horizontalAdvance(title->text()));
    }
}

TEST_F(NoteListViewTest, F5ReloadsTheListKeepingTheSearch) {
    create(QStringLiteral("# Fresh one"));
    show(600, 700);
    ASSERT_TRUE(idle());
    runTask(notes().refresh(FilterState{}, QStringLiteral("fresh")));
    ASSERT_EQ(state().items.size(), 1);
    // A note the list has not heard of appears after the reload.
    create(QStringLiteral("# Fresh two"));
    view->listView()->setFocus();
    QTest::keyClick(view->listView(), Qt::Key_F5);
    ASSERT_TRUE(waitUntil([&] { return state().items.size() == 2 && !state().isLoading; }));
    EXPECT_EQ(state().searchQuery, QStringLiteral("fresh"));
}

TEST_F(NoteListViewTest, AltArrowsWalkTheBoundedSearchHistoryAndSearchAtOnce) {
    create(QStringLiteral("# Apple"));
    create(QStringLiteral("# Pear"));
    show(600, 700);
    ASSERT_TRUE(idle());
    QLineEdit* field = view->searchField();
    const auto enter = [&](const QString& query) {
        field->clear();
        QTest::keyClicks(field, query);
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        ASSERT_TRUE(idle());
    };
    enter(QStringLiteral("apple"));
    enter(QStringLiteral("pear"));
    field->clear();

    QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("pear"));
    EXPECT_EQ(state().searchQuery, QStringLiteral("pear"));
    QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), QStringLiteral("apple"));
    EXPECT_EQ(state().searchQuery, QStringLiteral("apple"));
    // Past the oldest query the field keeps its text.
    QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("apple"));
    // Typing ends the walk: the next step starts at the newest query again.
    QTest::keyClicks(field, QStringLiteral("s"));
    QTest::keyClick(field, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(field->text(), QStringLiteral("pear"));

    PickerSearchQueryHistory& history = container->read(noteListSearchHistoryProvider);
    for (int i = 0; i < PickerSearchQueryHistory::kMaxEntries + 20; ++i)
        history.commit(QStringLiteral("q%1").arg(i));
    EXPECT_EQ(history.history().size(), PickerSearchQueryHistory::kMaxEntries);
}

} // namespace

namespace {

NoteItem paintedNote(const QString& id, const QString& title) {
    NoteItem note;
    note.id = id;
    note.title = title;
    note.summary = QStringLiteral("a summary long enough to wrap onto its second line and then go "
                                  "on past it, so that the second line is cut short and elided");
    note.updatedAt = QStringLiteral("2026-03-02T11:30:00.000Z");
    note.createdAt = note.updatedAt;
    note.tags = {QStringLiteral("home")};
    return note;
}

} // namespace

// Rows are laid out once and kept; a change of the note or of the context still shows.
TEST(NoteRowDelegateCache, KeptRowsFollowTheirNoteAndTheContext) {
    NoteListModel model;
    QListView view;
    auto* delegate = new NoteRowDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.setUniformItemSizes(true);
    view.resize(360, 400);
    view.show();
    const auto rowImage = [&] {
        QApplication::processEvents();
        return view.viewport()->grab(view.visualRect(model.index(0))).toImage();
    };
    model.setRows({paintedNote(QStringLiteral("n1"), QStringLiteral("First title"))}, false);
    const QImage first = rowImage();
    EXPECT_EQ(rowImage(), first) << "the same row paints the same from what is kept";

    model.setRows({paintedNote(QStringLiteral("n1"), QStringLiteral("Another title"))}, false);
    const QImage retitled = rowImage();
    EXPECT_NE(retitled, first);

    delegate->setSelectionMode(true);
    view.viewport()->update();
    EXPECT_NE(rowImage(), retitled);
    delegate->setSelectionMode(false);
    view.viewport()->update();
    EXPECT_EQ(rowImage(), retitled);

    // A new list of the same notes paints them as they were.
    model.setRows({paintedNote(QStringLiteral("n1"), QStringLiteral("Another title"))}, false);
    EXPECT_EQ(rowImage(), retitled);
}

// A font that differs from the one a row was shaped with only in the faces after its first (a
// Chinese interface falls back to the Simplified Chinese face) shapes the row again: the row
// paints as a row shaped with that font from the start.
TEST(NoteRowDelegateCache, AnotherFallbackFaceShapesTheRowAgain) {
    NoteItem note = paintedNote(QStringLiteral("n1"), QString::fromUtf8("标点：中文"));
    note.summary = QString::fromUtf8("mixed 中文：text，标点：中文");
    const QString simplified = QStringLiteral("Noto Sans CJK SC");
    ASSERT_TRUE(QFontDatabase::hasFamily(simplified));
    QFont latin;
    latin.setFamilies({QStringLiteral("DejaVu Sans")});
    latin.setPixelSize(14);
    QFont chinese = latin;
    chinese.setFamilies({QStringLiteral("DejaVu Sans"), simplified});
    const auto paint = [&](QListView& view, NoteListModel& model) {
        model.setRows({note}, false);
        QApplication::processEvents();
        return view.viewport()->grab(view.visualRect(model.index(0))).toImage();
    };
    const auto makeView = [](QListView& view, NoteListModel& model, const QFont& font) {
        view.setModel(&model);
        view.setItemDelegate(new NoteRowDelegate(&view));
        view.setFont(font);
        view.resize(360, 400);
        view.show();
    };
    NoteListModel model;
    QListView view;
    makeView(view, model, latin);
    const QImage before = paint(view, model);
    view.setFont(chinese);
    const QImage after = paint(view, model);

    NoteListModel freshModel;
    QListView fresh;
    makeView(fresh, freshModel, chinese);
    EXPECT_EQ(after, paint(fresh, freshModel));
    EXPECT_NE(after, before);
}

// A row without a summary is only as tall as its title and metadata line: no empty band where
// the summary would be. An empty alternative summary (a search that found no snippet) keeps
// the section.
TEST(NoteRowDelegateSize, ARowWithoutASummaryEndsBelowItsMetadataLine) {
    NoteListModel model;
    QListView view;
    auto* delegate = new NoteRowDelegate(&view);
    view.setModel(&model);
    view.setItemDelegate(delegate);
    view.resize(360, 600);
    view.show();
    NoteItem withSummary = paintedNote(QStringLiteral("n1"), QStringLiteral("With"));
    NoteItem without = paintedNote(QStringLiteral("n2"), QStringLiteral("Without"));
    without.summary.clear();
    NoteItem emptyAlt = without;
    emptyAlt.id = QStringLiteral("n3");
    emptyAlt.altSummary = QString();
    model.setRows({withSummary, without, emptyAlt}, false);
    QApplication::processEvents();
    const QRect full = view.visualRect(model.index(0));
    const QRect bare = view.visualRect(model.index(1));
    const QRect kept = view.visualRect(model.index(2));
    const QFontMetrics metrics(view.font());
    EXPECT_GE(full.height() - bare.height(), metrics.lineSpacing() * 2) << "the summary's room is gone";
    EXPECT_EQ(kept.height(), full.height());
    EXPECT_EQ(bare.top(), full.bottom() + 1) << "the rows follow one another";
    const NoteRowLayout layout =
        layoutNoteRow(bare, without, view.font(), QDateTime::currentDateTime());
    EXPECT_LE(bare.bottom() - layout.time.bottom(), 20) << "no band below the metadata line";
}
