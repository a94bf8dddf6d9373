#include "providers/editor_state_notifier.h"
#include "providers/note_editor_font_size_notifier.h"
#include "providers/search_index_rebuild_status_notifier.h"

#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/in_memory_note_core.h"
#include "support/stored_preference.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

using namespace testing_support;

TEST(NoteEditorFontSize, StoredTextIsClampedOrIgnored) {
    struct Case {
        const char* stored;
        int size;
    } cases[] = {{"25", 20},   {"9", 12}, {"16", 16}, {"abc", 15},
                 {"15.5", 15}, {"", 15},  {"-4", 12}, {"99999999999999999999999", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        QSettings().setValue(NoteEditorFontSize::kPreferenceKey, QString::fromUtf8(c.stored));
        ProviderContainer container;
        auto& fontSize = container.read(noteEditorFontSizeProvider);
        EXPECT_EQ(fontSize.state(), 15); // before the stored value is read
        ASSERT_TRUE(waitUntil([&] { return fontSize.state() == c.size; }));
    }
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
}

TEST(NoteEditorFontSize, SetClampsAppliesAndStores) {
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
    ProviderContainer container;
    auto& fontSize = container.read(noteEditorFontSizeProvider);
    fontSize.setFontSize(30);
    EXPECT_EQ(fontSize.state(), 20);
    EXPECT_EQ(storedPreference(NoteEditorFontSize::kPreferenceKey).toString(),
              QStringLiteral("20"));
    fontSize.setFontSize(3);
    EXPECT_EQ(fontSize.state(), 12);
    QSettings().remove(NoteEditorFontSize::kPreferenceKey);
}

TEST(EditorStateNotifier, EachScrollRequestIsSeenOnce) {
    ProviderContainer container;
    const NotifierProvider<EditorStateNotifier> provider; // one per editor screen
    QList<std::optional<int>> requests;
    container.listen(provider, nullptr, [&](const EditorStateData&, const EditorStateData& next) {
        if (next.dispatchScrollIntoView)
            requests.append(next.cursorOffset);
    });
    auto& editorState = container.read(provider);
    editorState.setCursorAndScroll(42);
    editorState.setCursorAndScroll(42);
    EXPECT_EQ(requests, (QList<std::optional<int>>{42, 42}));
    EXPECT_FALSE(editorState.state().dispatchScrollIntoView);
    EXPECT_EQ(editorState.state().cursorOffset, 42);

    editorState.updateViewportTopOffset(7);
    editorState.setPropertiesDrawerOpen(true);
    EXPECT_EQ(editorState.state().viewportTopOffset, 7);
    EXPECT_TRUE(editorState.state().isPropertiesDrawerOpen);

    // Another screen's holder is its own.
    const NotifierProvider<EditorStateNotifier> other;
    EXPECT_EQ(container.read(other).state(), EditorStateData{});
}

TEST(SearchIndexRebuildStatus, ChangesOnlyWhenTheAnswerChanges) {
    InMemoryNoteCore core;
    ProviderContainer container;
    useCore(container, core);
    int changes = 0;
    container.listen(searchIndexRebuildStatusProvider, nullptr,
                     [&](const auto&, const auto&) { ++changes; });
    auto& status = container.read(searchIndexRebuildStatusProvider);
    runTask(status.refreshFromCore());
    runTask(status.refreshFromCore());
    EXPECT_EQ(changes, 0);
    core.rebuildingIndex = true;
    runTask(status.refreshFromCore());
    runTask(status.refreshFromCore());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(status.state().isRebuilding);

    core.beforeReply = [](const InMemoryNoteCore::Sent&) {
        throw CoreCallError(QStringLiteral("busy"));
    };
    core.rebuildingIndex = false;
    runTask(status.refreshFromCore()); // logged, never thrown
    EXPECT_TRUE(status.state().isRebuilding);
}

} // namespace
