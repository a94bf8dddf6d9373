#include "models/editor_ui_state.h"
#include "models/last_editor_session.h"

#include "platform/app_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

TEST(EditorUiState, ReadsWhatTheStoreHolds) {
    struct Case {
        const char* json;
        EditorUiState expected;
    } cases[] = {
        {R"({})", {}},
        {R"({"topLineIndex": 12.9, "cursorOffset": -3.7})", {12, 0, -3, std::nullopt}},
        {R"({"topLineIndex": null, "topLinePixelOffset": null, "isKeyboardVisible": null})", {}},
        {R"({"topLineIndex": 4, "topLinePixelOffset": 7, "cursorOffset": 100,
             "isKeyboardVisible": true, "extra": "ignored"})",
         {4, 7.0, 100, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(EditorUiState::fromJson(Json::parse(c.json)), c.expected);
    }
}

TEST(EditorUiState, RefusesMembersOfAnotherType) {
    const char* bad[] = {R"({"topLineIndex": "3"})", R"({"topLinePixelOffset": true})",
                         R"({"cursorOffset": [1]})", R"({"isKeyboardVisible": 1})", R"([])"};
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_THROW(EditorUiState::fromJson(Json::parse(json)), FormatError);
    }
}

TEST(EditorUiState, WritesAllMembersInOrderAndReadsBackEqual) {
    const EditorUiState empty;
    EXPECT_EQ(empty.toJson().dump(),
              R"({"topLineIndex":null,"topLinePixelOffset":0.0,"cursorOffset":null,)"
              R"("isKeyboardVisible":null})");
    const EditorUiState full{3, 12.5, 40, false};
    for (const EditorUiState& state : {empty, full})
        EXPECT_EQ(EditorUiState::fromJson(state.toJson()), state);
    EXPECT_EQ(toString(full).toStdString(),
              "EditorUiState(topLineIndex: 3, topLinePixelOffset: 12.5, cursorOffset: 40, "
              "isKeyboardVisible: false)");
    EXPECT_EQ(qHash(full), qHash(EditorUiState{3, 12.5, 40, false}));
}

TEST(LastEditorSession, NeedsAResumeFlag) {
    EXPECT_EQ(LastEditorSession::fromJson(Json::parse(R"({"noteId":"a","resumeOnLaunch":true})")),
              (LastEditorSession{QStringLiteral("a"), true}));
    EXPECT_EQ(LastEditorSession::fromJson(Json::parse(R"({"noteId":null,"resumeOnLaunch":false})")),
              (LastEditorSession{std::nullopt, false}));
    EXPECT_EQ(LastEditorSession::fromJson(Json::parse(R"({"resumeOnLaunch":true})")),
              (LastEditorSession{std::nullopt, true}));
    const char* bad[] = {R"({})", R"({"noteId":"a"})", R"({"noteId":"a","resumeOnLaunch":1})",
                         R"({"noteId":5,"resumeOnLaunch":true})"};
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_THROW(LastEditorSession::fromJson(Json::parse(json)), FormatError);
    }
    const LastEditorSession session{QStringLiteral("a"), true};
    EXPECT_EQ(session.toJson().dump(), R"({"noteId":"a","resumeOnLaunch":true})");
    const LastEditorSession blank{std::nullopt, true};
    EXPECT_EQ(toString(blank).toStdString(),
              "LastEditorSession(noteId: null, resumeOnLaunch: true)");
}

} // namespace
