// The theme picker over a catalogue the test controls.
#include "platform/app_error.h"
#include "platform/completer.h"
#include "services/publish/theme_index_service.h"
#include "widgets/publish/publish_theme_picker.h"
#include "widgets/publish/publish_window.h"
#include "widgets/ui_events.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace testing_support;

namespace {

SitroxTheme theme(const char* owner, const char* name) {
    SitroxTheme t;
    t.owner = QString::fromLatin1(owner);
    t.name = QString::fromLatin1(name);
    t.version = QStringLiteral("1.0.0");
    return t;
}

// Answers each load with the next outcome the test queued.
class ScriptedIndex final : public ThemeIndexService {
public:
    ScriptedIndex() : ThemeIndexService(Options{}) {}
    QList<std::variant<QList<SitroxTheme>, QString>> outcomes;
    int loads = 0;

    QCoro::Task<QList<SitroxTheme>> loadThemes() override {
        ++loads;
        auto outcome = outcomes.takeFirst();
        if (std::holds_alternative<QString>(outcome))
            throw StateError(std::get<QString>(outcome));
        co_return std::get<QList<SitroxTheme>>(outcome);
    }
};

class ThemePickerTest : public PublishWindowTest {
protected:
    void SetUp() override {
        PublishWindowTest::SetUp();
        index = std::make_shared<ScriptedIndex>();
        container.overrideWith(themeIndexServiceProvider, [this](Ref&) { return index; });
    }

    PublishThemePickerModalPage* open(const QString& current) {
        args.currentTheme = current;
        args.onChosen = [this](const QString& chosen) { this->chosen = chosen; };
        page = new PublishThemePickerModalPage(container, args);
        homeLayout->addWidget(page);
        waitUntil([&] { return page->isVisible() && !page->list()->isLoading(); });
        return page;
    }

    std::shared_ptr<ScriptedIndex> index;
    PublishThemePickerRouteArgs args;
    PublishThemePickerModalPage* page = nullptr;
    std::optional<QString> chosen;
};

TEST_F(ThemePickerTest, TheCurrentCatalogueThemeIsCheckedAndATapChoosesOwnerAndName) {
    index->outcomes = {QList<SitroxTheme>{theme("sitrox", "paper"), theme("me", "ink")}};
    open(QStringLiteral(" sitrox/paper "));
    EXPECT_TRUE(page->confirmButton()->isEnabled());
    const auto radios = window->findChildren<QRadioButton*>(QStringLiteral("publishThemeRadio"));
    ASSERT_EQ(radios.size(), 2);
    EXPECT_TRUE(radios[0]->isChecked());
    EXPECT_FALSE(radios[1]->isChecked());
    // A name a user reads, not the catalogue's identifier.
    const auto titles = window->findChildren<QLabel*>(QStringLiteral("publishThemeTitle"));
    ASSERT_EQ(titles.size(), 2);
    EXPECT_TRUE(titles[0]->text().contains(QStringLiteral(">Paper<"))) << titles[0]->text().toStdString();
    EXPECT_FALSE(titles[0]->text().contains(QStringLiteral("sitrox/paper")));
    radios[1]->click();
    EXPECT_EQ(page->list()->selection(), QStringLiteral("me/ink"));
    page->confirmSelection();
    EXPECT_EQ(chosen, QStringLiteral("me/ink"));
}

TEST_F(ThemePickerTest, AVersionedSelectionChecksNothingAndComesBackUnchanged) {
    index->outcomes = {QList<SitroxTheme>{theme("sitrox", "paper")}, QList<SitroxTheme>{}};
    open(QStringLiteral("sitrox/paper@1.0.0"));
    for (auto* radio : window->findChildren<QRadioButton*>(QStringLiteral("publishThemeRadio")))
        EXPECT_FALSE(radio->isChecked());
    page->confirmSelection();
    EXPECT_EQ(chosen, QStringLiteral("sitrox/paper@1.0.0"));

    // An empty field: nothing selected, Confirm off.
    PublishThemePickerModalPage* empty = open(QStringLiteral("  "));
    EXPECT_FALSE(empty->confirmButton()->isEnabled());
}

TEST_F(ThemePickerTest, AFailedLoadOffersRetryAndAnEmptyCatalogueSaysSo) {
    index->outcomes = {QStringLiteral("HTTP 503"), QList<SitroxTheme>{}};
    open(QString());
    EXPECT_EQ(page->list()->error(),
              QStringLiteral("The theme list could not be loaded. Check the internet connection, then retry."));
    EXPECT_TRUE(page->list()->retryButton()->isVisible());
    page->list()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return index->loads == 2 && !page->list()->isLoading(); }));
    EXPECT_FALSE(page->list()->error());
    EXPECT_TRUE(page->list()->emptyLabel()->isVisible());
    EXPECT_EQ(page->list()->emptyLabel()->text(), "No themes available");
}

TEST(ThemeCoverThumbnail, TheMonogramIsTheFirstWholeCharacter) {
    EXPECT_EQ(ThemeCoverThumbnail::monogram(QStringLiteral(" paper")), "P");
    EXPECT_EQ(ThemeCoverThumbnail::monogram(QStringLiteral("ärger")), "Ä");
    EXPECT_EQ(ThemeCoverThumbnail::monogram(QStringLiteral("\U0001D4D0bc")), QStringLiteral("\U0001D4D0"));
    EXPECT_EQ(ThemeCoverThumbnail::monogram(QStringLiteral("  ")), "");
}

} // namespace
