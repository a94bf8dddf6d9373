#include "widgets/editor/note_editor_search_indicator_notifier.h"

#include "platform/state_container.h"

#include <gtest/gtest.h>

namespace {

QList<MatchResult> matches(int count) {
    QList<MatchResult> list;
    for (int i = 0; i < count; ++i)
        list.append(MatchResult{i * 10, i * 10 + 3, QStringLiteral("abc")});
    return list;
}

TEST(NoteEditorSearchIndicatorNotifier, SessionKeepsOnlyAnIndexThatStillPointsIntoTheMatches) {
    NoteEditorSearchIndicatorNotifier indicator;
    EXPECT_TRUE(indicator.state().isEmpty());
    EXPECT_TRUE(indicator.state().ignoreCase);

    indicator.updateFindReplaceFormState(QStringLiteral("abc"), false, true, true,
                                         QStringLiteral("x"), true);
    indicator.updateSession(QStringLiteral("abc"), matches(5));
    indicator.setCurrentMatchIndex(4);
    EXPECT_EQ(indicator.state().currentMatchIndex, 4);
    // The form fields survive a new session result.
    EXPECT_TRUE(indicator.state().isReplaceMode);
    EXPECT_TRUE(indicator.state().useRegex);
    EXPECT_EQ(indicator.state().replaceText, QStringLiteral("x"));

    indicator.updateSession(QStringLiteral("abc"), matches(5));
    EXPECT_EQ(indicator.state().currentMatchIndex, 4);
    indicator.updateSession(QStringLiteral("abc"), matches(4));
    EXPECT_FALSE(indicator.state().currentMatchIndex.has_value());

    for (std::optional<int> bad : {std::optional<int>(-1), std::optional<int>(4),
                                   std::optional<int>()}) {
        indicator.setCurrentMatchIndex(1);
        indicator.setCurrentMatchIndex(bad);
        EXPECT_FALSE(indicator.state().currentMatchIndex.has_value());
    }

    // A blank keyword ends the session, form included.
    indicator.updateSession(QStringLiteral("   "), matches(2));
    EXPECT_TRUE(indicator.state().isEmpty());
}

TEST(NoteEditorSearchIndicatorNotifier, DismissedSessionKeepsTheFormUntilTheNextSearch) {
    NoteEditorSearchIndicatorNotifier indicator;
    indicator.updateFindReplaceFormState(QStringLiteral("abc"), false, true, true,
                                         QStringLiteral("x"), true);
    indicator.updateSession(QStringLiteral("abc"), matches(3));
    indicator.setCurrentMatchIndex(1);
    ASSERT_TRUE(indicator.state().isActive());

    indicator.dismissSession();
    EXPECT_FALSE(indicator.state().isActive());
    EXPECT_FALSE(indicator.state().isEmpty());
    EXPECT_TRUE(indicator.state().matches.isEmpty());
    EXPECT_FALSE(indicator.state().currentMatchIndex.has_value());
    EXPECT_EQ(indicator.state().keyword, QStringLiteral("abc"));
    EXPECT_EQ(indicator.state().replaceText, QStringLiteral("x"));
    EXPECT_FALSE(indicator.state().ignoreCase);

    // The next search shows again.
    indicator.updateSession(QStringLiteral("abc"), matches(2));
    EXPECT_TRUE(indicator.state().isActive());

    // Nothing to keep: the empty state.
    indicator.updateSession(QStringLiteral(" "), {});
    indicator.dismissSession();
    EXPECT_TRUE(indicator.state().isEmpty());
}

} // namespace
