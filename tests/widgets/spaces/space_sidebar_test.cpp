#include "widgets/spaces/space_sidebar.h"

#include "app/feature_links.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_tree_controller.h"
#include "providers/tag_utils.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/spaces/sidebar_entry.h"
#include "widgets/spaces/tag_tree_widget.h"
#include "providers/fake_note_core.h"
#include "support/app_update_test_support.h"
#include "update/update_reminder_prefs.h"
#include "widgets/common/drawer/drawer_helper.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/desktop_ui_tokens.h"
#include "widgets/update/optional_discovery_banner.h"
#include "widgets/common/desktop_sidebar_list_item.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The real core, with every tag level request recorded on its way through.
class RecordingCore final : public CoreLibApiUnimplemented {
public:
    struct TagCall {
        std::optional<QString> parentId;
        std::optional<QString> spaceId;
        bool isDeleted = false;
    };

    QCoro::Task<TagListWithNoteCountOut> tagListWithNoteCount(const std::optional<QString>& parentId,
                                                              const std::optional<QString>& spaceId,
                                                              bool isDeleted) override {
        tagCalls.push_back({parentId, spaceId, isDeleted});
        return testing_support::realCore().tagListWithNoteCount(parentId, spaceId, isDeleted);
    }
    QCoro::Task<SpaceListOut> spaceList() override {
        return testing_support::realCore().spaceList();
    }
    QCoro::Task<NoteCount> noteCount() override {
        return testing_support::realCore().noteCount();
    }
    QCoro::Task<SpaceCreateOut> spaceCreate(const QString& name) override {
        return testing_support::realCore().spaceCreate(name);
    }
    QCoro::Task<void> spaceDelete(const QString& id) override {
        return testing_support::realCore().spaceDelete(id);
    }
    QCoro::Task<NoteListOut> noteList(const std::optional<QString>& spaceId,
                                      const std::optional<QStringList>& tags,
                                      const std::optional<QString>& cursor,
                                      const std::optional<QString>& tag,
                                      const std::optional<QString>& keyword) override {
        return testing_support::realCore().noteList(spaceId, tags, cursor, tag, keyword);
    }
    QCoro::Task<NoteListOut> noteListDeleted(const std::optional<QString>& cursor,
                                             const std::optional<QStringList>& filter) override {
        return testing_support::realCore().noteListDeleted(cursor, filter);
    }

    std::vector<TagCall> tagCalls;
};

QCoro::Task<QString> createNote(const std::optional<QString>& spaceId, const QStringList& tags) {
    const NoteCreateOut out = co_await testing_support::realCore().noteCreate(
        QString(), QStringLiteral("# note"), spaceId, tags, QStringLiteral("{}"),
        QStringLiteral("test-device"));
    co_return out.id;
}

class SidebarRealCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        testing_support::useCore(*container, core);
        testing_support::setCoreBootstrap(*container,
                                          CoreLibraryBootstrapState::ready(documents));
    }
    void TearDown() override {
        window.reset();
        container.reset();
    }

    SpaceSidebar& showSidebar(QSize size = QSize(280, 720)) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        sidebar = new SpaceSidebar(*container, [this] { ++choices; }, window.get());
        layout->addWidget(sidebar);
        window->resize(size);
        window->show();
        return *sidebar;
    }
    SpaceListNotifier& spaces() { return container->read(spaceListNotifierProvider); }
    FilterStateNotifier& filter() { return container->read(filterStateProvider); }
    SidebarEntry* spaceRow(const QString& name) {
        for (SidebarEntry* entry : sidebar->spaceEntries()) {
            if (entry->label() == name)
                return entry;
        }
        return nullptr;
    }
    QString spaceId(const QString& name) {
        for (const auto& entry : spaces().state().value()->spaces) {
            if (entry.space.name == name)
                return entry.space.id;
        }
        return QString();
    }
    void startAt(const FilterState& start) {
        filter().resetToAll();
        if (start.spaceId)
            filter().setFilter(start.spaceId);
        if (start.tagFullPath)
            filter().setTagFilter(start.tagFullPath);
    }
    // Lets the note list settle the way the home screen does after a note change.
    void settleNoteList() {
        runTask(container->read(noteListProvider).refresh(filter().state()));
    }

    RecordingCore core;
    QString documents;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    SpaceSidebar* sidebar = nullptr;
    int choices = 0;
};

TEST_F(SidebarRealCoreTest, CountsFollowCreatedNotes) {
    showSidebar();
    ASSERT_TRUE(waitUntil([&] { return spaces().state().hasValue(); }));
    EXPECT_EQ(sidebar->allNotesEntry()->countText(), QStringLiteral("(0)"));
    EXPECT_TRUE(sidebar->spaceEntries().isEmpty());

    runTask(spaces().createSpace(QStringLiteral("Work")));
    runTask(spaces().createSpace(QStringLiteral("仕事 한국어 Café")));
    ASSERT_TRUE(waitUntil([&] { return sidebar->spaceEntries().size() == 2; }));
    const QString work = spaceId(QStringLiteral("Work"));
    runTask(createNote(work, {}));
    runTask(createNote(work, {}));
    runTask(createNote(std::nullopt, {}));
    settleNoteList();

    ASSERT_TRUE(waitUntil(
        [&] { return sidebar->allNotesEntry()->countText() == QStringLiteral("(3)"); }));
    EXPECT_EQ(sidebar->inboxEntry()->countText(), QStringLiteral("(1)"));
    EXPECT_TRUE(sidebar->trashEntry()->countText().isEmpty());
    ASSERT_NE(spaceRow(QStringLiteral("Work")), nullptr);
    EXPECT_EQ(spaceRow(QStringLiteral("Work"))->countText(), QStringLiteral("(2)"));
    ASSERT_NE(spaceRow(QStringLiteral("仕事 한국어 Café")), nullptr);
    EXPECT_EQ(spaceRow(QStringLiteral("仕事 한국어 Café"))->countText(), QStringLiteral("(0)"));
}

TEST_F(SidebarRealCoreTest, RowsAreRefilledNotRecreatedWhenTheListChanges) {
    showSidebar();
    runTask(spaces().createSpace(QStringLiteral("A")));
    runTask(spaces().createSpace(QStringLiteral("B")));
    ASSERT_TRUE(waitUntil([&] { return sidebar->spaceEntries().size() == 2; }));
    const QList<SidebarEntry*> before = sidebar->spaceEntries();
    runTask(spaces().deleteSpace(spaceId(QStringLiteral("A"))));
    ASSERT_TRUE(waitUntil([&] { return sidebar->spaceEntries().size() == 1; }));
    EXPECT_EQ(sidebar->spaceEntries().first(), before.first());
    EXPECT_EQ(sidebar->spaceEntries().first()->label(), QStringLiteral("B"));
}

TEST_F(SidebarRealCoreTest, ChoosingAnEntryChangesTheFilterAndTheNoteListFollows) {
    showSidebar();
    runTask(spaces().createSpace(QStringLiteral("Work")));
    ASSERT_TRUE(waitUntil([&] { return sidebar->spaceEntries().size() == 1; }));
    const QString work = spaceId(QStringLiteral("Work"));
    const QString inWork = runTask(createNote(work, {}));
    runTask(createNote(std::nullopt, {}));

    enum class Row { All, Inbox, Trash, Work };
    struct Case {
        const char* name;
        FilterState start;
        Row tap;
        std::optional<QString> spaceId;
        std::optional<QString> tag;
    };
    const QString tag = QStringLiteral("x");
    const std::vector<Case> cases{
        {"work from all", {}, Row::Work, work, std::nullopt},
        {"the shown space again goes back to all", {work, std::nullopt}, Row::Work,
         std::nullopt, std::nullopt},
        {"a space drops the tag", {std::nullopt, tag}, Row::Work, work, std::nullopt},
        {"inbox keeps the tag", {std::nullopt, tag}, Row::Inbox, QString(""), tag},
        {"trash keeps the tag", {work, tag}, Row::Trash, QStringLiteral("trash"), tag},
        {"all from the inbox drops the tag", {QString(""), tag}, Row::All, std::nullopt,
         std::nullopt},
        {"all when shown keeps it as it is", {std::nullopt, tag}, Row::All, std::nullopt, tag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(c.start);
        const int before = choices;
        SidebarEntry* target = c.tap == Row::All     ? sidebar->allNotesEntry()
                               : c.tap == Row::Inbox ? sidebar->inboxEntry()
                               : c.tap == Row::Trash ? sidebar->trashEntry()
                                                     : spaceRow(QStringLiteral("Work"));
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_EQ(filter().state().spaceId, c.spaceId);
        EXPECT_EQ(filter().state().tagFullPath, c.tag);
        EXPECT_EQ(choices, before + 1);
    }

    // The marks follow the filter, and the note list shows the chosen space.
    startAt({});
    QTest::mouseClick(spaceRow(QStringLiteral("Work")), Qt::LeftButton);
    EXPECT_TRUE(spaceRow(QStringLiteral("Work"))->isSelected());
    EXPECT_FALSE(sidebar->allNotesEntry()->isSelected());
    settleNoteList();
    const auto& items = container->read(noteListProvider).state().items;
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().id, inWork);
    filter().setFilter(QString(""));
    EXPECT_TRUE(sidebar->inboxEntry()->isSelected());
    EXPECT_FALSE(spaceRow(QStringLiteral("Work"))->isSelected());
}

TEST_F(SidebarRealCoreTest, SpaceSectionTakesAtMostAQuarterOfTheWindowThenScrolls) {
    for (int i = 0; i < 30; ++i)
        runTask(testing_support::realCore().spaceCreate(QStringLiteral("Space %1").arg(i)));
    showSidebar(QSize(280, 600));
    ASSERT_TRUE(waitUntil([&] { return sidebar->spaceEntries().size() == 30; }));
    QCoreApplication::processEvents();
    EXPECT_LE(sidebar->spaceSection()->height(), 150);
    EXPECT_GT(sidebar->spaceSection()->verticalScrollBar()->maximum(), 0);

    window->resize(280, 1200);
    QCoreApplication::processEvents();
    EXPECT_LE(sidebar->spaceSection()->height(), 300);
    EXPECT_GT(sidebar->spaceSection()->height(), 150);
}

// The style reached the header after the list had been fitted: three spaces then scrolled.
TEST_F(SidebarRealCoreTest, SpaceSectionGrowsWithItsContentWithoutAScrollBar) {
    for (const char* name : {"Work", "Home", "Travel"})
        runTask(testing_support::realCore().spaceCreate(QString::fromUtf8(name)));
    showSidebar(QSize(280, 800));
    ASSERT_TRUE(waitUntil([&] { return sidebar->spaceEntries().size() == 3; }));
    QCoreApplication::processEvents();
    const QString before = qApp->styleSheet();
    for (const char* sheet : {"QToolButton { padding: 12px; }", ""}) {
        SCOPED_TRACE(sheet);
        qApp->setStyleSheet(QString::fromLatin1(sheet));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QScrollArea* section = sidebar->spaceSection();
        EXPECT_EQ(section->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(section->height(), section->widget()->sizeHint().height());
    }
    qApp->setStyleSheet(before);
}

TEST_F(SidebarRealCoreTest, TagHeaderShowsTheAppliedTagAndCancelsIt) {
    showSidebar();
    EXPECT_EQ(sidebar->tagTitle()->text(), QStringLiteral("Tags"));
    EXPECT_TRUE(sidebar->cancelTagButton()->isHidden());
    filter().setTagFilter(QStringLiteral("a/b/"));
    EXPECT_EQ(sidebar->tagTitle()->text(), QStringLiteral("#a/b"));
    ASSERT_FALSE(sidebar->cancelTagButton()->isHidden());
    QTest::mouseClick(sidebar->cancelTagButton(), Qt::LeftButton);
    EXPECT_EQ(filter().state().tagFullPath, std::nullopt);
    EXPECT_EQ(choices, 1);
}

// ---- the tag tree ------------------------------------------------------------------------------

QStringList shownPaths(TagTreeWidget* tree) {
    QStringList out;
    for (TagTreeRow* row : tree->visibleRows())
        out.append(TagUtils::formatTagPath(row->node().fullPath).value_or(QString()));
    return out;
}

TagTreeRow* rowFor(TagTreeWidget* tree, const QString& path) {
    for (TagTreeRow* row : tree->visibleRows()) {
        if (TagUtils::formatTagPath(row->node().fullPath) == path)
            return row;
    }
    return nullptr;
}

TEST_F(SidebarRealCoreTest, TagTreeLoadsEachLevelOnFirstExpansionOnly) {
    runTask(createNote(std::nullopt, {QStringLiteral("a/b/c"), QStringLiteral("e")}));
    runTask(createNote(std::nullopt, {QStringLiteral("a/d")}));
    showSidebar();
    TagTreeWidget* tree = sidebar->tagTree();
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 2; }));
    EXPECT_EQ(shownPaths(tree), (QStringList{"a", "e"}));
    ASSERT_EQ(core.tagCalls.size(), 1u);
    EXPECT_EQ(core.tagCalls[0].parentId, std::nullopt);
    EXPECT_TRUE(rowFor(tree, "e")->arrow()->isEnabled() == false);

    QTest::mouseClick(rowFor(tree, "a")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 4; }));
    EXPECT_EQ(shownPaths(tree), (QStringList{"a", "a/b", "a/d", "e"}));
    EXPECT_EQ(core.tagCalls.size(), 2u);

    // Collapsing and expanding a loaded level asks the core nothing.
    QTest::mouseClick(rowFor(tree, "a")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 2; }));
    QTest::mouseClick(rowFor(tree, "a")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 4; }));
    EXPECT_EQ(core.tagCalls.size(), 2u);

    // Applying a deep tag marks it and its ancestors without a core call.
    QTest::mouseClick(rowFor(tree, "a/b")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowFor(tree, "a/b/c") != nullptr; }));
    const size_t calls = core.tagCalls.size();
    QTest::mouseClick(rowFor(tree, "a/b/c")->entry(), Qt::LeftButton);
    EXPECT_EQ(TagUtils::normalizeFullPath(filter().state().tagFullPath), QStringLiteral("a/b/c/"));
    EXPECT_EQ(choices, 1);
    EXPECT_TRUE(rowFor(tree, "a/b/c")->node().isSelected);
    EXPECT_TRUE(rowFor(tree, "a")->node().isAncestorOfSelected);
    EXPECT_TRUE(rowFor(tree, "a/b")->node().isAncestorOfSelected);
    EXPECT_FALSE(rowFor(tree, "a/d")->node().isAncestorOfSelected);
    EXPECT_EQ(core.tagCalls.size(), calls);
}

TEST_F(SidebarRealCoreTest, TagTreeRefreshKeepsExpansionAndReloadsLoadedLevels) {
    runTask(createNote(std::nullopt, {QStringLiteral("a/b/c"), QStringLiteral("x/y")}));
    showSidebar();
    TagTreeWidget* tree = sidebar->tagTree();
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 2; }));
    QTest::mouseClick(rowFor(tree, "a")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowFor(tree, "a/b") != nullptr; }));
    QTest::mouseClick(rowFor(tree, "a/b")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowFor(tree, "a/b/c") != nullptr; }));
    // Loaded, then collapsed: refreshed too, still collapsed.
    QTest::mouseClick(rowFor(tree, "a/b")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rowFor(tree, "a/b/c") == nullptr; }));

    runTask(createNote(std::nullopt, {QStringLiteral("a/f"), QStringLiteral("a/b/g")}));
    core.tagCalls.clear();
    runTask(container->read(tagTreeStateProvider).refresh());

    EXPECT_EQ(shownPaths(tree), (QStringList{"a", "a/b", "a/f", "x"}));
    // Root, a and a/b again; x was never loaded and stays so.
    ASSERT_EQ(core.tagCalls.size(), 3u);
    const TagTreeState& state = container->read(tagTreeStateProvider).state();
    EXPECT_FALSE(state.isNodeLoaded(rowFor(tree, "x")->node().id));
    const QString ab = rowFor(tree, "a/b")->node().id;
    ASSERT_TRUE(state.isNodeLoaded(ab));
    EXPECT_EQ(state.getChildren(ab).size(), 2); // c and the new g
    EXPECT_FALSE(state.isLoading);
}

TEST_F(SidebarRealCoreTest, SwitchingDirectoryForgetsTheTreeAndAsksForTheTrash) {
    runTask(createNote(std::nullopt, {QStringLiteral("a/b")}));
    showSidebar();
    TagTreeWidget* tree = sidebar->tagTree();
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 1; }));
    QTest::mouseClick(rowFor(tree, "a")->arrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shownPaths(tree).size() == 2; }));

    QTest::mouseClick(sidebar->trashEntry(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return !container->read(tagTreeStateProvider).state().isLoading &&
               core.tagCalls.back().spaceId == QStringLiteral("trash");
    }));
    EXPECT_TRUE(core.tagCalls.back().isDeleted);
    EXPECT_EQ(core.tagCalls.back().parentId, std::nullopt);
    EXPECT_TRUE(container->read(tagTreeStateProvider).state().expandedNodeIds.isEmpty());
    EXPECT_TRUE(shownPaths(tree).isEmpty()); // nothing is deleted
}

TEST(TagTreeRowWidth, NarrowRowsKeepOnlyTheExpandSlot) {
    struct Case {
        int width;
        int arrow;
        bool label;
    };
    TagNodeData node;
    node.fullPath = QStringLiteral("a");
    node.name = QStringLiteral("a");
    node.hasChildren = true;
    for (const Case& c : std::vector<Case>{{20, 20, false}, {40, 28, false}, {67, 28, false},
                                           {68, 28, true}, {200, 28, true}}) {
        SCOPED_TRACE(c.width);
        TagTreeRow row;
        row.show(node, 0, false);
        // The width left beside the row's own left margin.
        const int margin =
            qRound(DesktopUiTokens::of(AppTheme::current()).tagTreeItemMargin(0).left());
        row.resize(margin + c.width, 32);
        EXPECT_EQ(row.arrow()->width(), c.arrow);
        EXPECT_EQ(!row.entry()->isHidden(), c.label);
    }
}

// Rows step in by the compact tokens (3 + 18 per level); a selected tag is drawn bolder than a
// selected space, and the counts of marked tags are softened like their labels.
TEST(TagTreeRowLook, IndentAndEmphasisFollowTheCompactTokens) {
    const AppTheme before = AppTheme::current();
    const auto restore = qScopeGuard([&] { AppTheme::applyToApplication(before); });
    AppTheme::applyToApplication(DesktopCompactThemeApply::applyIfNeeded(
        AppTheme::build(AppBrightness::Light, before.fontFamily), 14.0 / 12.88));
    TagNodeData node;
    node.fullPath = QStringLiteral("a/b/c");
    node.name = QStringLiteral("c");
    node.hasChildren = true;
    for (const auto& [depth, left] : std::vector<std::pair<int, int>>{{0, 3}, {1, 21}, {2, 39}}) {
        SCOPED_TRACE(depth);
        TagTreeRow row;
        row.show(node, depth, false);
        row.resize(240, 32);
        EXPECT_EQ(row.arrow()->x(), left);
        EXPECT_EQ(row.entry()->text(), QStringLiteral("c"));
    }

    using E = SidebarEntry::Emphasis;
    const AppColorScheme& colors = AppTheme::current().colors;
    struct Case {
        const char* name;
        E emphasis;
        bool tag;
        int weight;
        QColor label;
        QColor count;
    } cases[] = {
        {"selected tag", E::Selected, true, QFont::DemiBold, colors.onPrimaryContainer,
         withOpacity(colors.onPrimaryContainer, 0.7)},
        {"ancestor tag", E::Ancestor, true, QFont::Medium, colors.primary,
         withOpacity(colors.primary, 0.7)},
        {"other tag", E::Normal, true, QFont::Normal, colors.onSurfaceVariant,
         colors.onSurfaceVariant},
        {"selected space", E::Selected, false, QFont::Medium, colors.onPrimaryContainer,
         withOpacity(colors.onPrimaryContainer, 0.7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SidebarEntryLook look = sidebarEntryLook(c.emphasis, c.tag);
        EXPECT_EQ(look.labelWeight, c.weight);
        EXPECT_EQ(look.label, c.label);
        EXPECT_EQ(look.count, c.count);
    }
}

// Entries are the kit's sidebar entry around its item row and label row: the selection fades in
// on the entry's surface, tag rows sit closer to their glyph, and the count keeps its gap.
TEST(SidebarEntryKit, EntriesAreBuiltOfTheKitsSidebarRows) {
    struct Case {
        const char* name;
        bool tag;
        int gap;
    } cases[] = {{"space", false, 12}, {"tag", true, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarEntry entry(QIcon(), nullptr);
        entry.setTagGlyph(c.tag);
        entry.setLabel(QStringLiteral("Work"));
        entry.setCount(4);
        entry.resize(240, 36);
        entry.show();
        QApplication::processEvents();
        EXPECT_EQ(entry.itemRow()->gap(), c.gap);
        EXPECT_EQ(entry.labelRow()->text(), QStringLiteral("Work"));
        EXPECT_EQ(entry.labelRow()->trailingText(), std::optional<QString>(QStringLiteral("(4)")));
        EXPECT_FALSE(entry.listItem()->isSelected());
        entry.setEmphasis(SidebarEntry::Emphasis::Selected);
        EXPECT_TRUE(entry.listItem()->isSelected());
        entry.setCountBusy(true);
        EXPECT_TRUE(entry.labelRow()->isTrailingBusy());
        EXPECT_FALSE(entry.labelRow()->trailingText());
        // A click anywhere on the entry is the button's click.
        int clicks = 0;
        QObject::connect(&entry, &SidebarEntry::clicked, [&] { ++clicks; });
        QTest::mouseClick(entry.listItem(), Qt::LeftButton, {}, QPoint(120, 18));
        EXPECT_EQ(clicks, 1);
    }
}

// A sidebar over a core whose replies wait until released.
class SidebarHeldCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useCore(container, core);
        testing_support::setCoreBootstrap(
            container, CoreLibraryBootstrapState::ready(QStringLiteral("/documents")));
        provideFeatureLinks(container);
    }
    void TearDown() override {
        core.holdReplies = false;
        core.releaseAll();
        window.reset();
    }
    SpaceSidebar& show(bool insideDrawer) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        host = new QWidget(window.get());
        auto* hostLayout = new QVBoxLayout(host);
        sidebar = new SpaceSidebar(container, [this] { ++choices; }, host);
        hostLayout->addWidget(sidebar);
        layout->addWidget(host);
        if (insideDrawer)
            DrawerHelper::registerStartDrawer(host, [this] { ++drawerCloses; });
        window->resize(280, 720);
        window->show();
        return *sidebar;
    }

    testing_support::FakeNoteCore core;
    ProviderContainer container;
    std::unique_ptr<QWidget> window;
    QWidget* host = nullptr;
    SpaceSidebar* sidebar = nullptr;
    int choices = 0;
    int drawerCloses = 0;
};

TEST_F(SidebarHeldCoreTest, RingsWhileTheSpacesAndTheFirstTagLevelLoad) {
    core.holdReplies = true;
    show(false);
    QApplication::processEvents(); // the tag tree starts its first load after showing
    EXPECT_TRUE(sidebar->spaceLoading()->isVisible());
    EXPECT_TRUE(sidebar->allNotesEntry()->isCountBusy());
    EXPECT_TRUE(sidebar->tagTree()->loadingRing()->isVisible());
    EXPECT_FALSE(sidebar->tagTree()->message()->isVisible());
    core.holdReplies = false;
    core.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !sidebar->tagTree()->loadingRing()->isVisible(); }));
    EXPECT_FALSE(sidebar->spaceLoading()->isVisible());
    EXPECT_FALSE(sidebar->allNotesEntry()->isCountBusy());
    EXPECT_TRUE(sidebar->tagTree()->message()->isVisible());
    EXPECT_EQ(sidebar->tagTree()->message()->text(), QStringLiteral("No tags"));
}

TEST_F(SidebarHeldCoreTest, ChoicesCloseTheStartDrawerAfterTheTurnAndNothingElse) {
    for (const bool insideDrawer : {true, false}) {
        SCOPED_TRACE(insideDrawer);
        drawerCloses = 0;
        choices = 0;
        show(insideDrawer);
        QTest::mouseClick(sidebar->inboxEntry(), Qt::LeftButton);
        EXPECT_EQ(choices, 1);
        EXPECT_EQ(drawerCloses, 0); // not within the tap itself
        QApplication::processEvents();
        EXPECT_EQ(drawerCloses, insideDrawer ? 1 : 0);
        QTest::mouseClick(sidebar->findChild<QToolButton*>(QStringLiteral("sidebarSettingsButton")),
                          Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(drawerCloses, insideDrawer ? 2 : 0);
        EXPECT_EQ(DrawerHelper::isInsideStartDrawer(sidebar), insideDrawer);
    }
}

TEST_F(SidebarHeldCoreTest, UpdateBannerShowsOnlyWhileAnUpdateIsAnnounced) {
    auto& controller = testing_support::useSettableUpdateController(container);
    QSettings().remove(QLatin1String(UpdateReminderPrefs::kSnoozeDayKey));
    show(false);
    auto* view = static_cast<OptionalDiscoveryBanner*>(sidebar->updateBanner());
    EXPECT_FALSE(view->isVisible());

    controller.set(testing_support::bannerState());
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->textLabel()->text(), QStringLiteral("New version available"));
    EXPECT_EQ(view->closeButton()->toolTip(), QStringLiteral("Don't remind me today"));
    QTest::mouseClick(view->tapArea(), Qt::LeftButton);
    EXPECT_EQ(controller.state().phase, AppUpdatePhase::sideloadPrompt);
    EXPECT_FALSE(view->isVisible());

    controller.set(testing_support::bannerState());
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(controller.state().phase, AppUpdatePhase::idle);
    EXPECT_TRUE(QSettings().contains(QLatin1String(UpdateReminderPrefs::kSnoozeDayKey)));
    EXPECT_FALSE(view->isVisible());
}

} // namespace
