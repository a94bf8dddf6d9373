// The deploy settings page over credentials in memory and a core that counts validations.
#include "widgets/publish/deploy_settings_screen.h"

#include "core_bridge/core_errors.h"
#include "core_bridge_generated.h"
#include "providers/publish/deploy_settings_notifier.h"
#include "support/memory_credential_store.h"
#include "support/real_core.h"
#include "support/test_coro.h"
#include "support/test_support.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedAppLanguage;

using testing_support::MemoryCredentialStore;
using testing_support::MemoryPreferences;
using testing_support::runTask;
using testing_support::waitUntil;
using K = DeployPlatformKind;

class ValidatingCore final : public CoreLibApiUnimplemented {
public:
    QCoro::Task<quint32> deployValidate(const DeployParams& params) override {
        seen.push_back(params);
        if (params.token == QStringLiteral("bad"))
            throw CoreCallError(QStringLiteral("Vercel answered 401: Not authorized"));
        co_return quint32(3);
    }
    std::vector<DeployParams> seen;
};

class DeploySettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useCore(container, core);
        container.overrideWith(deploySettingsRepositoryProvider, [this](Ref&) { return repository; });
        store->entries[DeploySettingsRepository::entryKey(K::edgeoneGlobal)] =
            QStringLiteral(R"({"token":"stored-eo","secretId":"sid","secretKey":"skey"})");
        screen = std::make_unique<DeploySettingsScreen>(container, true);
        ASSERT_TRUE(waitUntil([&] { return container.read(deploySettingsProvider).state().hasValue(); }));
    }
    void TearDown() override { DeploySettingsScreen::leaveAnswerForTests() = {}; }

    DeployPlatformSection& section(K kind) { return *screen->section(kind); }

    ValidatingCore core;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<DeploySettingsRepository> repository =
        std::make_shared<DeploySettingsRepository>(store, std::make_shared<MemoryPreferences>());
    ProviderContainer container;
    std::unique_ptr<DeploySettingsScreen> screen;
};

TEST_F(DeploySettingsScreenTest, EditsAreDirtyAtOnceAndCleanOnlyWhenTheyMatchAgain) {
    DeployPlatformSection& vercel = section(K::vercel);
    DeployPlatformSection& eo = section(K::edgeoneGlobal);
    EXPECT_EQ(eo.tokenField()->text(), QStringLiteral("stored-eo"));
    EXPECT_FALSE(vercel.saveButton()->isEnabled());
    EXPECT_FALSE(vercel.validateButton()->isEnabled());

    vercel.tokenField()->setText(QStringLiteral("tok"));
    EXPECT_TRUE(vercel.saveButton()->isEnabled());
    EXPECT_TRUE(screen->hasUnsavedChanges());
    vercel.tokenField()->clear();
    // Clean again only after the field has matched for a moment.
    EXPECT_TRUE(vercel.saveButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !vercel.saveButton()->isEnabled(); }));
    EXPECT_FALSE(screen->hasUnsavedChanges());

    // Blanks around the stored token change nothing.
    eo.tokenField()->setText(QStringLiteral("  stored-eo "));
    EXPECT_FALSE(eo.isDirty());
}

TEST_F(DeploySettingsScreenTest, ValidateChecksWhatIsTypedAndSavesNothing) {
    DeployPlatformSection& vercel = section(K::vercel);
    vercel.validateButton()->setEnabled(true);
    vercel.validateButton()->click();
    EXPECT_EQ(vercel.statusLabel()->text(), QStringLiteral("Please fill in required fields"));
    EXPECT_TRUE(core.seen.empty());

    vercel.tokenField()->setText(QStringLiteral(" typed "));
    // Turning dirty cleared the message.
    EXPECT_TRUE(vercel.statusLabel()->isHidden());
    vercel.validateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !vercel.statusLabel()->isHidden(); }));
    EXPECT_EQ(vercel.statusLabel()->text(), QStringLiteral("Validated · 3 sites"));
    ASSERT_EQ(core.seen.size(), 1u);
    EXPECT_EQ(core.seen[0].platform, QStringLiteral("vercel"));
    EXPECT_EQ(core.seen[0].token, QStringLiteral("typed"));
    EXPECT_FALSE(store->entries.count(DeploySettingsRepository::entryKey(K::vercel)));

    vercel.tokenField()->setText(QStringLiteral("bad"));
    vercel.validateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !vercel.statusLabel()->isHidden(); }));
    // A sentence, not the core's wrapper and status line.
    EXPECT_EQ(vercel.statusLabel()->text(),
              QStringLiteral("Vercel did not accept the token. Check the token in Settings, then try again."));
    EXPECT_EQ(vercel.tokenField()->text(), QStringLiteral("bad"));

    const ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    vercel.tokenField()->setText(QStringLiteral("typed"));
    vercel.validateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !vercel.statusLabel()->isHidden(); }));
    EXPECT_EQ(vercel.statusLabel()->text(), QStringLiteral("验证通过 · 3 个项目"));
}

TEST_F(DeploySettingsScreenTest, SaveKeepsTheTokenAloneAndAReloadSparesUnsavedEdits) {
    DeployPlatformSection& eo = section(K::edgeoneGlobal);
    DeployPlatformSection& netlify = section(K::netlify);
    netlify.tokenField()->setText(QStringLiteral("typing"));
    eo.tokenField()->setText(QStringLiteral("new-eo"));
    eo.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !eo.isDirty(); }));
    EXPECT_EQ(store->entries.at(DeploySettingsRepository::entryKey(K::edgeoneGlobal)),
              QStringLiteral(R"({"secretId":null,"secretKey":null,"token":"new-eo"})"));
    // The reload after the save left the other section's typing alone.
    EXPECT_EQ(netlify.tokenField()->text(), QStringLiteral("typing"));
    EXPECT_TRUE(netlify.isDirty());

    // A save after a failed check says so and drops the old error.
    DeployPlatformSection& vercel = section(K::vercel);
    vercel.tokenField()->setText(QStringLiteral("bad"));
    vercel.validateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !vercel.statusLabel()->isHidden(); }));
    vercel.saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !vercel.isDirty(); }));
    EXPECT_FALSE(vercel.statusLabel()->isHidden());
    EXPECT_EQ(vercel.statusLabel()->text(), QStringLiteral("Saved"));
}

QCoro::Task<void> answerInto(QCoro::Task<bool> asking, std::optional<bool>* answered) {
    *answered = co_await std::move(asking);
}

TEST_F(DeploySettingsScreenTest, LeavingWithUnsavedEditsAsksFirst) {
    EXPECT_TRUE(runTask(screen->confirmLeave()));
    section(K::netlify).tokenField()->setText(QStringLiteral("typing"));
    for (const bool answer : {false, true}) {
        DeploySettingsScreen::leaveAnswerForTests() = [answer] { return answer; };
        EXPECT_EQ(runTask(screen->confirmLeave()), answer);
    }
    EXPECT_FALSE(store->entries.count(DeploySettingsRepository::entryKey(K::netlify)));

    // Asked as a card inside the screen's window; its answer reaches the caller.
    DeploySettingsScreen::leaveAnswerForTests() = {};
    screen->resize(900, 700);
    screen->show();
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave);
        std::optional<bool> answered;
        auto asking = answerInto(screen->confirmLeave(), &answered);
        QWidget* card = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            card = screen->findChild<QWidget*>(QStringLiteral("deployUnsavedChanges"));
            return card && card->isVisible();
        }));
        EXPECT_EQ(card->window(), screen.get());
        EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("adaptiveModalTitle"))->text(),
                  QStringLiteral("Unsaved changes"));
        auto* button = card->findChild<QPushButton*>(leave ? QStringLiteral("confirmButton")
                                                           : QStringLiteral("cancelButton"));
        EXPECT_EQ(button->text(), leave ? QStringLiteral("Leave without saving") : QStringLiteral("Cancel"));
        button->click();
        ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(*answered, leave);
        ASSERT_TRUE(waitUntil([&] { return !screen->findChild<QWidget*>(QStringLiteral("deployUnsavedChanges")); }));
    }
}

} // namespace

namespace {

// The token's reveal button is a flat icon in the theme's text colour, also after the theme
// changed while the page is open.
TEST_F(DeploySettingsScreenTest, TheRevealIconFollowsTheThemeInUse) {
    const AppTheme before = AppTheme::current();
    auto* reveal = screen->findChild<QToolButton*>(QStringLiteral("deployTokenReveal"));
    ASSERT_NE(reveal, nullptr);
    EXPECT_TRUE(reveal->autoRaise());
    for (const AppBrightness brightness : {AppBrightness::Dark, AppBrightness::Light}) {
        AppTheme::applyToApplication(AppTheme::build(brightness, before.fontFamily));
        QApplication::processEvents();
        const QImage icon = reveal->icon().pixmap(16, 16).toImage();
        QColor ink;
        for (int y = 0; y < icon.height() && !ink.isValid(); ++y)
            for (int x = 0; x < icon.width() && !ink.isValid(); ++x)
                if (icon.pixelColor(x, y).alpha() == 255)
                    ink = icon.pixelColor(x, y);
        ASSERT_TRUE(ink.isValid());
        const bool darkTheme = brightness == AppBrightness::Dark;
        EXPECT_EQ(ink.lightness() > 128, darkTheme)
            << "a light icon on the dark theme, a dark one on the light theme: " << ink.name().toStdString();
    }
    AppTheme::applyToApplication(before);
}

} // namespace
