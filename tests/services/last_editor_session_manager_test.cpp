#include "services/last_editor_session_manager.h"

#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/last_editor_session_bootstrap.h"
#include "support/test_coro.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

using testing_support::runTask;

class LastEditorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().remove(LastEditorSessionManager::kPreferenceKey);
        appLog().setObserver([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                errors.append(line);
        });
    }
    void TearDown() override {
        appLog().setObserver({});
        QSettings().remove(LastEditorSessionManager::kPreferenceKey);
    }
    static void store(const QString& text) {
        QSettings().setValue(LastEditorSessionManager::kPreferenceKey, text);
    }
    static QString stored() {
        return QSettings().value(LastEditorSessionManager::kPreferenceKey).toString();
    }

    QStringList errors;
};

TEST_F(LastEditorSessionTest, LoadReadsOnlyAWholeSession) {
    struct Case {
        const char* stored;
        std::optional<LastEditorSession> expected;
        bool logs;
    } cases[] = {
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"[1]", std::nullopt, false},
        {"{}", std::nullopt, true},
        {R"({"noteId":"a"})", std::nullopt, true},
        {"{not json", std::nullopt, true},
        {R"({"noteId":"a","resumeOnLaunch":true})", LastEditorSession{QStringLiteral("a"), true},
         false},
        {R"({"noteId":null,"resumeOnLaunch":false})", LastEditorSession{std::nullopt, false},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        errors.clear();
        store(QString::fromUtf8(c.stored));
        EXPECT_EQ(runTask(LastEditorSessionManager().load()), c.expected);
        EXPECT_EQ(!errors.isEmpty(), c.logs);
        EXPECT_EQ(stored(), QString::fromUtf8(c.stored)); // never cleared by a load
    }
}

TEST_F(LastEditorSessionTest, SetStoresTheIdAsGivenAndClearRemovesIt) {
    runTask(LastEditorSessionManager().setLastEditor(QStringLiteral("   ")));
    EXPECT_EQ(stored().toStdString(), R"({"noteId":null,"resumeOnLaunch":true})");
    runTask(LastEditorSessionManager().setLastEditor(QStringLiteral(" a ")));
    EXPECT_EQ(stored().toStdString(), R"({"noteId":" a ","resumeOnLaunch":true})");
    runTask(LastEditorSessionManager().clear());
    EXPECT_FALSE(QSettings().contains(LastEditorSessionManager::kPreferenceKey));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(LastEditorSessionTest, StartUpResumesTheStoredNoteOrStartsBlank) {
    struct Case {
        const char* stored;
        std::optional<QString> openedNoteId;
        bool explicitBlank;
    } cases[] = {
        {"", std::nullopt, true},
        {R"({"noteId":"a","resumeOnLaunch":false})", std::nullopt, true},
        {R"({"noteId":"   ","resumeOnLaunch":true})", std::nullopt, true},
        {"not json", std::nullopt, true},
        {R"({"noteId":" a ","resumeOnLaunch":true})", QStringLiteral("a"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store(QString::fromUtf8(c.stored));
        ProviderContainer container;
        container.read(noteEditorExplicitBlankSessionProvider).enable();
        runTask(bootstrapDesktopLastEditorSession(container));
        EXPECT_EQ(container.read(openedNoteIdProvider).state(), c.openedNoteId);
        EXPECT_EQ(container.read(noteEditorExplicitBlankSessionProvider).state(), c.explicitBlank);
        // An unreadable record is left in place (load only logs it).
        EXPECT_EQ(stored(), QString::fromUtf8(c.stored));
    }
}

} // namespace
