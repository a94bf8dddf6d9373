#include "widgets/app/privacy_policy_consent_gate.h"

#include "platform/app_exit.h"
#include "platform/navigator.h"
#include "providers/router_provider.h"
#include "services/legal_documents_config.h"
#include "support/test_support.h"
#include "widgets/app/policy_consent_dialog.h"

#include "widgets/ui_events.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

using testing_support::waitUntil;

class ConsentGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        setAppExitHandlerForTesting([this](int code) { exitCodes.append(code); });
        documents = testing_support::makeTempDir(QStringLiteral("consent-docs"));
        root = std::make_unique<Navigator>();
        root->setKey(&appRootNavigatorKey);
        root->push(new QLabel(QStringLiteral("home")));
        root->resize(900, 700);
        root->show();
    }
    void TearDown() override {
        root.reset();
        setAppExitHandlerForTesting({});
        testing_support::switchAppLanguage(QStringLiteral("en_US"));
    }

    QString policyFile() const { return QDir(documents).filePath("current_policy_version.txt"); }
    void writePolicyFile(const QByteArray& content) const {
        QFile file(policyFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QByteArray readPolicyFile() const {
        QFile file(policyFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Starts the gate; `done` turns true when it completes.
    void startGate() {
        done = false;
        auto run = [](Navigator* context, QString docs, bool* done) -> QCoro::Task<void> {
            std::function<QString()> documents = [docs] { return docs; };
            auto gate = PrivacyPolicyConsentGate::ensureAcceptedAfterLaunch(context, documents);
            co_await gate;
            *done = true;
        };
        run(root.get(), documents, &done);
    }

    PolicyConsentDialog* dialog() const {
        return ui_events::findWidget<PolicyConsentDialog>(root.get());
    }
    QString dialogTitle() const {
        return dialog()->findChild<QLabel*>(QStringLiteral("policyConsentTitle"))->text();
    }
    QPushButton* dialogButton(const char* name) const {
        return dialog()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    QString documents;
    std::unique_ptr<Navigator> root;
    bool done = false;
    QList<int> exitCodes;
};

TEST_F(ConsentGateTest, FirstLaunchWelcomesAndAgreeingStoresTheVersion) {
    startGate();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), "Welcome to Tulm Note");
    EXPECT_FALSE(done);

    // Neither Escape nor back closes it.
    ui_events::keyClick(dialog()->parentWidget(), Qt::Key_Escape);
    EXPECT_FALSE(root->maybePop());
    QCoreApplication::processEvents();
    EXPECT_EQ(root->dialogCount(), 1);

    ui_events::mouseClick(dialogButton("policyConsentAgree"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(readPolicyFile(), QByteArray("2026-04-16-v1"));
    EXPECT_EQ(root->dialogCount(), 0);

    // Accepted once: the next launch asks nothing.
    startGate();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(root->dialogCount(), 0);
}

TEST_F(ConsentGateTest, StoredVersionWithALineBreakCountsAsAccepted) {
    writePolicyFile("2026-04-16-v1\n");
    startGate();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(ConsentGateTest, OlderVersionShowsWhatChanged) {
    writePolicyFile("2025-01-01-v1");
    startGate();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), QStringLiteral("What’s changed"));
    ui_events::mouseClick(dialogButton("policyConsentAgree"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(readPolicyFile(), QByteArray("2026-04-16-v1"));
}

TEST_F(ConsentGateTest, NotNowExitsAndStoresNothing) {
    startGate();
    ASSERT_NE(dialog(), nullptr);
    ui_events::mouseClick(dialogButton("policyConsentNotNow"));
    EXPECT_EQ(exitCodes, QList<int>{0});
    EXPECT_EQ(readPolicyFile(), QByteArray("<missing>"));
    Navigator::closeRouteOf(dialog());
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(readPolicyFile(), QByteArray("<missing>"));
}

TEST_F(ConsentGateTest, ChineseTexts) {
    testing_support::switchAppLanguage(QStringLiteral("zh_CN"));
    startGate();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), QStringLiteral("欢迎使用 Tulm Note"));
    EXPECT_EQ(dialogButton("policyConsentAgree")->text(), QStringLiteral("同意并继续"));
    EXPECT_EQ(dialogButton("policyConsentNotNow")->text(), QStringLiteral("暂不继续（退出应用）"));
    Navigator::closeRouteOf(dialog());
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST(LegalDocumentsConfigTest, ChineseLanguageGetsTheChinesePages) {
    LegalDocumentsConfig::overrideSiteHost(QStringLiteral("site.test"));
    const QString host = QStringLiteral("https://site.test");
    const std::pair<const char*, bool> cases[] = {
        {"zh_TW", true}, {"zh_CN", true}, {"zh", true}, {"en_US", false}, {"ja", false},
    };
    for (const auto& [locale, chinese] : cases) {
        SCOPED_TRACE(locale);
        const AppLocale appLocale = AppLocale::fromString(QString::fromLatin1(locale));
        const QString prefix = host + (chinese ? "/zh" : "");
        EXPECT_EQ(LegalDocumentsConfig::privacyUrlForLocale(appLocale), prefix + "/about/privacy/");
        EXPECT_EQ(LegalDocumentsConfig::termsUrlForLocale(appLocale), prefix + "/about/terms/");
    }
    // A build that names no site links no pages.
    LegalDocumentsConfig::overrideSiteHost(QString());
    EXPECT_FALSE(LegalDocumentsConfig::hasPages());
    EXPECT_TRUE(LegalDocumentsConfig::privacyUrlForLocale(AppLocale::fromString("en_US")).isEmpty());
    LegalDocumentsConfig::overrideSiteHost(std::nullopt);
}

TEST_F(ConsentGateTest, WithoutASiteTheDialogHasNoLinksAndSaysSo) {
    for (const char* host : {"", "site.test"}) {
        SCOPED_TRACE(host);
        LegalDocumentsConfig::overrideSiteHost(QString::fromLatin1(host));
        startGate();
        ASSERT_NE(dialog(), nullptr);
        const bool links = *host != 0;
        QStringList shown;
        for (QPushButton* link : dialog()->findChildren<QPushButton*>("policyConsentLink"))
            if (link->isVisible())
                shown << link->text();
        EXPECT_EQ(shown.size(), links ? 2 : 0);
        const QString body =
            dialog()->findChild<QLabel*>(QStringLiteral("policyConsentBody"))->text();
        // Without pages the text asks no one to read them.
        EXPECT_EQ(body.contains("Privacy Policy"), links) << body.toStdString();
        Navigator::closeRouteOf(dialog());
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The next round must not find this dialog on its way out.
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return dialog() == nullptr;
        }));
    }
    LegalDocumentsConfig::overrideSiteHost(std::nullopt);
}

} // namespace
