// Notes, spaces, tags and search through the real bridge and the real core, on a fresh documents
// folder per test.
#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "support/real_core.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSet>

using testing_support::realCore;
using testing_support::runTask;

namespace {

const QString kDevice = QStringLiteral("test-device");

// Keeps the order of the rows, so comparing the result checks the order as well as the content.
QStringList idsOf(const QList<NoteItem>& items) {
    QStringList ids;
    for (const auto& item : items)
        ids.append(item.id);
    return ids;
}

class NotesBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { documents = testing_support::startRealCore(); }

    // Without a space the note lands in the inbox, which the counts test relies on.
    NoteCreateOut create(const QString& content, std::optional<QString> space = std::nullopt,
                         QStringList tags = {}) {
        return runTask(
            realCore().noteCreate(QString(), content, space, tags, QStringLiteral("{}"), kDevice));
    }

    // The default space "all" puts no limit on the space, and no cursor means the first page. A
    // tag is passed on twice, as a list of one and by itself, so a caller of this helper cannot
    // make the two disagree.
    NoteListOut list(std::optional<QString> cursor = std::nullopt,
                     std::optional<QString> space = QStringLiteral("all"),
                     std::optional<QString> tag = std::nullopt) {
        std::optional<QStringList> tags;
        if (tag)
            tags = QStringList{*tag};
        return runTask(realCore().noteList(space, tags, cursor, tag, std::nullopt));
    }

    NoteListOut search(const QString& query, std::optional<QString> space = QStringLiteral("all"),
                       std::optional<QString> cursor = std::nullopt) {
        return runTask(realCore().noteSearch(space, std::nullopt, cursor, std::nullopt, query));
    }

    // How the note list pages: offsets up to 1,000 rows, then the last row's identifier; a
    // search always by offset.
    static std::optional<QString> nextCursor(qsizetype loadedBefore, bool offsetOnly,
                                             const QList<NoteItem>& page) {
        // Paging ends at an empty page, not at a short one, so reaching the end costs one more
        // request.
        if (page.isEmpty())
            return std::nullopt;
        const qsizetype total = loadedBefore + page.size();
        // With 950 rows loaded and a page of 50 the total is 1000, and the cursor is still the
        // offset "1000". After the next page the total is 1050, and the cursor becomes the last
        // row's identifier.
        if (offsetOnly || total <= 1000)
            return QString::number(total);
        return page.last().id;
    }

    QString documents;
};

TEST_F(NotesBridgeTest, ANoteGoesThroughItsWholeLife) {
    const auto space = runTask(realCore().spaceCreate(QStringLiteral("Projects"))).id;
    // The content opens with a heading, so the title comes from the line after it, and the summary
    // joins what is left: the heading's text without its mark, then the last line. The < and &
    // stay as typed, because the title is plain text and not markup.
    const auto created = create(QStringLiteral("# Launch\nShip the <beta> & celebrate\nwith cake"),
                                space, {QStringLiteral("work/launch")});
    EXPECT_EQ(created.title, QStringLiteral("Ship the <beta> & celebrate"));
    EXPECT_EQ(created.summary, QStringLiteral("Launch with cake"));
    EXPECT_FALSE(created.historyId.isEmpty());
    EXPECT_TRUE(QDateTime::fromString(created.createdAt, Qt::ISODate).isValid());
    bool allDigits = false;
    // An identifier made only of digits could be mistaken for an offset when it is used as a list
    // cursor.
    created.id.toULongLong(&allDigits);
    EXPECT_FALSE(allDigits);

    auto rows = list().items;
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, created.id);
    EXPECT_EQ(rows[0].title, created.title);
    EXPECT_EQ(rows[0].createdAt, created.createdAt);
    // Until the first save both times are the same.
    EXPECT_EQ(rows[0].updatedAt, created.createdAt);
    EXPECT_EQ(rows[0].spaceId, space);
    EXPECT_EQ(rows[0].spaceName, QStringLiteral("Projects"));
    EXPECT_EQ(rows[0].tags, QStringList{QStringLiteral("work/launch")});
    EXPECT_EQ(rows[0].pinned, 0);
    EXPECT_FALSE(rows[0].deletedAt.has_value());

    // Read first because the save below hands back the history identifier, branch, tags and
    // metadata it finds here.
    auto detail = runTask(realCore().noteDetailWithDevice(created.id, true, kDevice));
    EXPECT_EQ(detail.historyId, created.historyId);
    const auto saved = runTask(realCore().noteUpdate(
        created.id, QString(), QStringLiteral("Retro 复盘\n发布之后的总结 and lessons"), space,
        detail.tags, detail.metaJson, kDevice, detail.historyId, detail.branch, std::nullopt));
    // No heading this time, so the first line itself is the title and the second becomes the
    // summary.
    EXPECT_EQ(saved.title, QStringLiteral("Retro 复盘"));
    EXPECT_EQ(saved.summary, QStringLiteral("发布之后的总结 and lessons"));
    // Each save makes a new history entry, so its identifier must differ from the one the save was
    // based on.
    EXPECT_NE(saved.historyId, detail.historyId);
    EXPECT_FALSE(saved.historyId.isEmpty());
    EXPECT_TRUE(QDateTime::fromString(saved.updatedAt, Qt::ISODate).isValid());
    // Read again to show that the values returned by the save are the ones that were stored.
    detail = runTask(realCore().noteDetailWithDevice(created.id, true, kDevice));
    EXPECT_EQ(detail.content, QStringLiteral("Retro 复盘\n发布之后的总结 and lessons"));
    EXPECT_EQ(detail.historyId, saved.historyId);
    EXPECT_EQ(detail.updatedAt, saved.updatedAt);
    EXPECT_EQ(detail.spaceName, QStringLiteral("Projects"));

    const auto found = search(QStringLiteral("总结")).items;
    ASSERT_EQ(found.size(), 1);
    // The query matches two characters inside a run of Chinese text without spaces, and the
    // summary marks just those.
    EXPECT_EQ(found[0].summary, QStringLiteral("发布之后的<b>总结</b> and lessons"));

    runTask(realCore().noteDelete({created.id}));
    // A deleted note leaves both the list and the search, though it still exists and can be found
    // in the trash with the time of its deletion.
    EXPECT_TRUE(list().items.isEmpty());
    EXPECT_TRUE(search(QStringLiteral("lessons")).items.isEmpty());
    const auto trash = runTask(realCore().noteListDeleted(std::nullopt, std::nullopt)).items;
    ASSERT_EQ(trash.size(), 1);
    ASSERT_TRUE(trash[0].deletedAt.has_value());
    EXPECT_TRUE(QDateTime::fromString(*trash[0].deletedAt, Qt::ISODate).isValid());

    runTask(realCore().noteRestoreDelete({created.id}));
    EXPECT_EQ(idsOf(list().items), QStringList{created.id});
    EXPECT_TRUE(runTask(realCore().noteListDeleted(std::nullopt, std::nullopt)).items.isEmpty());

    // The note was restored just before, so permanent deletion has to work on a live note too, not
    // only on one in the trash.
    runTask(realCore().noteDeletePermanent({created.id}));
    EXPECT_TRUE(list().items.isEmpty());
    try {
        runTask(realCore().noteDetailWithDevice(created.id, true, kDevice));
        ADD_FAILURE() << "the note is still there";
    } catch (const CoreCallError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("note not found")));
    }
}

// 1080 notes make 21 full pages of 50 and one of 30. That leaves two pages beyond the thousandth
// row, so the list is both entered and continued with an identifier as the cursor.
TEST_F(NotesBridgeTest, PagingAcrossTheThousandRowBoundaryMissesAndRepeatsNothing) {
    QStringList created;
    for (int k = 0; k < 1080; ++k)
        created.append(create(QStringLiteral("Row %1").arg(k)).id);
    runTask(realCore().noteMaskAsPinned(created[3], true));
    // The pinned note comes first although it is one of the oldest; the others follow from newest
    // to oldest, with its place among them left out.
    QStringList expected{created[3]};
    for (qsizetype k = created.size() - 1; k >= 0; --k)
        if (k != 3)
            expected.append(created[k]);

    QStringList seen;
    QStringList cursors;
    std::optional<QString> cursor;
    for (;;) {
        const auto page = list(cursor).items;
        EXPECT_LE(page.size(), 50);
        // Called before the page is added to seen, since nextCursor adds the page's size itself.
        // The other way round each page would count twice and rows would be skipped.
        cursor = nextCursor(seen.size(), false, page);
        seen += idsOf(page);
        if (!cursor)
            break;
        cursors.append(*cursor);
    }
    // Comparing the whole list catches a missing, a repeated and a misplaced row alike.
    EXPECT_EQ(seen, expected);
    // Offsets up to exactly 1,000 rows, then identifiers.
    EXPECT_TRUE(cursors.contains(QStringLiteral("1000")));
    // The last cursor is the identifier of the very last row; asking for what follows it gives the
    // empty page that ends the loop.
    EXPECT_EQ(cursors.last(), expected.last());
    // Index 20 is the cursor after the 21st page, the first one past 1000 rows, so it names the
    // row at index 1049.
    EXPECT_EQ(cursors[20], expected[1049]);

    // The same list by offsets only gives the same rows.
    QStringList byOffset;
    // Offsets keep working beyond 1000 rows, and one that equals the number of rows gives an empty
    // page, not an error.
    while (true) {
        const auto page = list(QString::number(byOffset.size())).items;
        if (page.isEmpty())
            break;
        byOffset += idsOf(page);
    }
    EXPECT_EQ(byOffset, expected);
}

TEST_F(NotesBridgeTest, SpacesAndNoteCounts) {
    const auto a = runTask(realCore().spaceCreate(QStringLiteral("A"))).id;
    const auto b = runTask(realCore().spaceCreate(QStringLiteral("B"))).id;
    const auto c = runTask(realCore().spaceCreate(QStringLiteral("C"))).id;
    // Moves C to the front by naming its new neighbours: none before it and A after it. B is not
    // mentioned and stays last.
    runTask(realCore().spaceUpdateOrder(c, std::nullopt, a));
    runTask(realCore().spaceUpdate(b, QStringLiteral("Bee")));
    const auto spaces = runTask(realCore().spaceList()).items;
    ASSERT_EQ(spaces.size(), 3);
    EXPECT_EQ(spaces[0].id, c);
    EXPECT_EQ(spaces[1].id, a);
    EXPECT_EQ(spaces[2].name, QStringLiteral("Bee"));

    create(QStringLiteral("in a"), a);
    create(QStringLiteral("in a too"), a);
    create(QStringLiteral("in the inbox"));
    // The note is created and deleted in one statement, so B exists but has no live note to count.
    runTask(realCore().noteDelete({create(QStringLiteral("trashed"), b).id}));
    auto counts = runTask(realCore().noteCount()).counts;
    EXPECT_EQ(counts.value(QStringLiteral("inbox")), 1);
    EXPECT_EQ(counts.value(a), 2);
    // value() also gives 0 for a space that is not in the map, so this holds whether the core
    // lists an empty space or leaves it out.
    EXPECT_EQ(counts.value(b), 0);

    runTask(realCore().spaceDelete(a));
    counts = runTask(realCore().noteCount()).counts;
    // Deleting a space keeps its notes: the two from A join the one already in the inbox.
    EXPECT_EQ(counts.value(QStringLiteral("inbox")), 3);
    EXPECT_FALSE(counts.contains(a));
    // The space is already gone, and a second deletion is an error, not a quiet success.
    EXPECT_THROW(runTask(realCore().spaceDelete(a)), CoreCallError);
    // A name of nothing but blanks is refused.
    EXPECT_THROW(runTask(realCore().spaceCreate(QStringLiteral("   "))), CoreCallError);
}

TEST_F(NotesBridgeTest, TagTreeAndFlatListWithCounts) {
    const auto space = runTask(realCore().spaceCreate(QStringLiteral("S"))).id;
    create(QStringLiteral("1"), space, {QStringLiteral("lang/cpp"), QStringLiteral("todo")});
    // The trailing slash must not make a second tag; the count of 2 for "lang/cpp" further down
    // depends on it.
    create(QStringLiteral("2"), std::nullopt, {QStringLiteral("lang/cpp/")});
    create(QStringLiteral("3"), std::nullopt, {QStringLiteral("lang")});

    // Without a parent the call returns the top level only, so "lang/cpp" has to be asked for
    // through its parent's identifier.
    const auto roots =
        runTask(realCore().tagListWithNoteCount(std::nullopt, QStringLiteral("all"), false)).items;
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0].fullPath, QStringLiteral("lang"));
    EXPECT_TRUE(roots[0].hasChildren);
    // Its own note and the two below it.
    EXPECT_EQ(roots[0].noteCount, 3);
    EXPECT_EQ(roots[1].fullPath, QStringLiteral("todo"));
    const auto children =
        runTask(realCore().tagListWithNoteCount(roots[0].id, QStringLiteral("all"), false)).items;
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0].fullPath, QStringLiteral("lang/cpp"));
    EXPECT_EQ(children[0].noteCount, 2);
    EXPECT_FALSE(children[0].hasChildren);

    // The same parent seen from one space: of the two notes under "lang/cpp" only the first
    // belongs to it.
    const auto inSpace = runTask(realCore().tagListWithNoteCount(roots[0].id, space, false)).items;
    ASSERT_EQ(inSpace.size(), 1);
    EXPECT_EQ(inSpace[0].noteCount, 1);
    // Nothing has been deleted in this test, so the trash has no tags to show.
    EXPECT_TRUE(
        runTask(realCore().tagListWithNoteCount(std::nullopt, QStringLiteral("trash"), true))
            .items.isEmpty());

    const auto flat = runTask(realCore().tagFlatListWithNoteCount(QStringLiteral("all"), false, 1));
    EXPECT_EQ(flat.page, 1u);
    EXPECT_FALSE(flat.hasMore);
    ASSERT_EQ(flat.items.size(), 3);
    EXPECT_EQ(flat.items[1].fullPath, QStringLiteral("lang/cpp"));
    // The name is only the last part of the path, while fullPath carries all of it.
    EXPECT_EQ(flat.items[1].name, QStringLiteral("cpp"));
    EXPECT_EQ(flat.items[1].parentId, flat.items[0].id);

    // The list for a tag path, written with or without its trailing "/".
    EXPECT_EQ(list(std::nullopt, QStringLiteral("all"), QStringLiteral("lang/cpp/")).items.size(),
              2);
    EXPECT_EQ(list(std::nullopt, space, QStringLiteral("lang/cpp")).items.size(), 1);
}

TEST_F(NotesBridgeTest, ChineseAndPunctuationHeavyQueries) {
    const auto zh =
        create(QStringLiteral("周报\n本周完成了搜索功能的中文分词，下周继续优化性能。")).id;
    const auto en = create(QStringLiteral("Notes\nC++ templates & \"quoted\" text (see: NEAR)")).id;
    // Queries are taken as plain words, so quotes, brackets, "*", AND, OR and NEAR must neither
    // raise an error nor act as operators. Every word has to match: "templates OR" finds nothing
    // because no note has the word "or". A query of punctuation alone finds nothing, instead of
    // all notes. The characters of "词中" both occur in the first note but never next to each other
    // in that order, so it does not match.
    struct Case {
        QString query;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("分词"), {zh}},      {QStringLiteral("中文分词"), {zh}},
        {QStringLiteral("优化 性能"), {zh}}, {QStringLiteral("周报"), {zh}},
        {QStringLiteral("词中"), {}},        {QStringLiteral("C++"), {en}},
        {QStringLiteral("\"quoted"), {en}},  {QStringLiteral("NEAR("), {en}},
        {QStringLiteral("see: near"), {en}}, {QStringLiteral("\""), {}},
        {QStringLiteral("'"), {}},           {QStringLiteral("*"), {}},
        {QStringLiteral("AND"), {}},         {QStringLiteral("templates OR"), {}},
        {QStringLiteral("，。"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(idsOf(search(c.query).items), c.expected);
    }
    // at(0) relies on the search finding the note; the quotes around the word in the text must not
    // hide it.
    const auto row = search(QStringLiteral("quoted")).items.at(0);
    // A search summary is markup: the note's own & and quotes are escaped, and the <b> around the
    // match is the only tag. Without the escaping, text from a note could be taken for tags.
    EXPECT_EQ(row.summary,
              QStringLiteral("C++ templates &amp; &quot;<b>quoted</b>&quot; text (see: NEAR)"));
}

TEST_F(NotesBridgeTest, ReopeningTheStoreKeepsEverything) {
    const auto space = runTask(realCore().spaceCreate(QStringLiteral("Kept"))).id;
    const auto id = create(QStringLiteral("持久 durable"), space, {QStringLiteral("k")}).id;
    runTask(realCore().noteMaskAsPinned(id, true));

    // Another documents folder, then this one again: the core closes and reopens the store.
    testing_support::startRealCore();
    // An empty list proves that the core really moved to the other folder; otherwise the checks
    // after reopening would show nothing.
    EXPECT_TRUE(list().items.isEmpty());
    runTask(realCore().initLibrary(documents));

    const auto rows = list().items;
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].pinned, 1);
    EXPECT_EQ(rows[0].spaceName, QStringLiteral("Kept"));
    // The search has to work straight after reopening, without a call to rebuild the index.
    EXPECT_EQ(idsOf(search(QStringLiteral("持久")).items), QStringList{id});
    EXPECT_EQ(runTask(realCore().spaceList()).items.size(), 1);
}

TEST_F(NotesBridgeTest, SearchIndexRebuild) {
    for (int k = 0; k < 30; ++k)
        create(QStringLiteral("indexed words %1").arg(k));
    EXPECT_FALSE(runTask(realCore().searchIndexRebuildInProgress()));
    // The result is the number of notes indexed, and the task completes only once the rebuild is
    // over, so the search that follows sees the finished index.
    EXPECT_EQ(runTask(realCore().rebuildSearchIndex()), 30u);
    // All 30 rows fit on one page, so the size of a single page is the full number of matches.
    EXPECT_EQ(search(QStringLiteral("indexed")).items.size(), 30);
    EXPECT_FALSE(runTask(realCore().searchIndexRebuildInProgress()));
}

TEST_F(NotesBridgeTest, AMissingNoteAnswersNoteNotFound) {
    const QString missing = QStringLiteral("n-gone");
    // Wrapped as functions so that reading, saving, deleting and pinning all go through the same
    // check. The deletion takes a list, and one unknown identifier in it is enough to make it
    // fail.
    const std::function<void()> calls[] = {
        [&] { runTask(realCore().noteDetailWithDevice(missing, true, kDevice)); },
        [&] {
            runTask(realCore().noteUpdate(missing, QString(), QStringLiteral("x"), std::nullopt, {},
                                          QStringLiteral("{}"), kDevice, QStringLiteral("h"),
                                          std::nullopt, std::nullopt));
        },
        [&] { runTask(realCore().noteDelete({missing})); },
        [&] { runTask(realCore().noteMaskAsPinned(missing, true)); },
    };
    for (const auto& call : calls) {
        try {
            call();
            // Records the failure without leaving the test, so the calls after it are still tried.
            ADD_FAILURE() << "no error";
        } catch (const CoreCallError& error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("note not found")))
                << error.message().toStdString();
        }
    }
}

} // namespace
