#include "widgets/properties/note_editor_properties_panel.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_notifier.h"
#include "providers/open_note_test_support.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/space_list_notifier.h"
#include "providers/tag_tree_controller.h"
#include "support/core_bootstrap.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/tag_input_widget.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// The panel's space and tags over the real core and the application's own open-note session.
class NotePropertiesSpaceTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        documents = testing_support::startRealCore();
        container = std::make_unique<ProviderContainer>();
        testing_support::useRealCore(*container);
        testing_support::setCoreBootstrap(*container, CoreLibraryBootstrapState::ready(documents));
        const QString recent = testing_support::makeTempDir(QStringLiteral("recent"));
        container->overrideWith(recentOpenedNotesProvider, [recent](Ref&) {
            return std::make_unique<RecentOpenedNotesNotifier>(
                RecentOpenedNotesRepository(testing_support::recentNotesIn(recent)));
        });
    }
    void TearDown() override {
        bar.reset();
        container.reset();
    }
    NoteEditorNotifier& session() { return container->read(noteEditorProvider); }
    TagTreeController& tree() { return container->read(tagTreeStateProvider); }
    QStringList rootTags() {
        QStringList out;
        for (const TagNodeData& node : tree().state().getRootNodes())
            out.append(node.name + QStringLiteral("(") + QString::number(node.count.value_or(-1)) +
                       QStringLiteral(")"));
        return out;
    }
    QString openNewNote(const std::optional<QString>& spaceId, const QStringList& tags) {
        const NoteCreateOut out = runTask(testing_support::realCore().noteCreate(
            QString(), QStringLiteral("# note"), spaceId, tags, QStringLiteral("{}"),
            QStringLiteral("test-device")));
        EXPECT_TRUE(runTask(session().loadNote(out.id)));
        bar = std::make_unique<NoteEditorProperties>(*container);
        bar->show();
        return out.id;
    }

    QString documents;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<NoteEditorProperties> bar;
};

TEST_F(NotePropertiesSpaceTagsTest, TagsTypedInThePanelAreSavedAndTheTagTreeFollows) {
    openNewNote(std::nullopt, {QStringLiteral("old")});
    runTask(tree().loadRootTags());
    EXPECT_EQ(rootTags(), QStringList{"old(1)"});
    EXPECT_EQ(bar->tagInput()->tags(), QStringList{"old"});

    QLineEdit* field = bar->tagInput()->newTagField();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("proj/phase-1,"));
    EXPECT_EQ(session().state().tags, (QStringList{"old", "proj/phase-1"}));
    bar->tagInput()->removeTagAt(0);
    EXPECT_EQ(session().state().tags, QStringList{"proj/phase-1"});
    runTask(session().saveNow());
    // "old" is gone; the new path's root is there, counting the note below it.
    ASSERT_TRUE(waitUntil([&] { return rootTags() == QStringList{"proj(1)"}; }))
        << rootTags().join(',').toStdString();
    runTask(tree().loadChildren(tree().state().getRootNodes().first().id));
    const auto children = tree().state().getChildren(tree().state().getRootNodes().first().id);
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first().fullPath, QStringLiteral("proj/phase-1"));
    EXPECT_EQ(children.first().count, 1);
}

TEST_F(NotePropertiesSpaceTagsTest, MovingTheNoteFromTheSpaceFieldMovesItsCountsAndTags) {
    runTask(container->read(spaceListNotifierProvider).createSpace(QStringLiteral("Work")));
    const QString work = container->read(spaceListNotifierProvider).state().value()->spaces[0]
                             .space.id;
    openNewNote(std::nullopt, {QStringLiteral("t")});
    ASSERT_TRUE(waitUntil([&] { return bar->spaceField()->isVisibleTo(bar.get()); }));
    QStringList labels;
    for (const auto& entry : bar->spaceField()->entries())
        labels.append(entry.label);
    EXPECT_EQ(labels, (QStringList{"Inbox", "Work"}));
    EXPECT_EQ(bar->spaceField()->value().toString(), QString());

    bar->applyDirectoryChange(work);
    ASSERT_TRUE(waitUntil([&] {
        const auto* data = container->read(spaceListNotifierProvider).state().value();
        return data && data->spaces[0].count == 1 && data->inboxCount == 0;
    }));
    EXPECT_EQ(session().state().noteDetail->spaceId, work);
    EXPECT_EQ(bar->spaceField()->value().toString(), work);
    // The tag tree of the inbox no longer counts the note.
    container->read(filterStateProvider).setFilter(QString(""));
    ASSERT_TRUE(waitUntil([&] { return !tree().state().isLoading && rootTags().isEmpty(); }));
}

} // namespace
