// The site form: what it starts with, what it refuses before the core is asked, and what it
// sends.
#include "models/json_tree_serializer.h"
#include "providers/publish/publish_site_list_notifier.h"
#include "services/app_documents.h"
#include "services/publish/theme_expression.h"
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"
#include "widgets/common/json_editor/json_property_dual_mode_editor.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"
#include "widgets/publish/publish_site_form.h"
#include "widgets/publish/publish_window.h"
#include "widgets/common/tag_input_widget.h"
#include "widgets/ui_events.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace testing_support;

namespace {

class PublishFormTest : public PublishWindowTest {
protected:
    // Opens the form; `saved` holds the flow's answer once the modal closes.
    PublishSiteFormPage* open(std::optional<PublishSiteListItem> existing = {},
                              std::optional<QString> config = {}) {
        auto flow = [](PublishFormTest* test, std::optional<PublishSiteListItem> item,
                       std::optional<QString> json) -> QCoro::Task<void> {
            auto shown = showPublishSiteFormDialog(test->home, test->container, item, json,
                                                   std::nullopt, item ? std::optional(item->spaceId)
                                                                      : std::nullopt);
            test->saved = co_await std::move(shown);
        };
        running = std::make_unique<QCoro::Task<void>>(flow(this, existing, config));
        waitUntil([&] { return ui_events::findWidget<PublishSiteFormPage>(window.get()) != nullptr; });
        return ui_events::findWidget<PublishSiteFormPage>(window.get());
    }
    void submit(PublishSiteFormPage* page) {
        runTask(page->submit());
    }

    std::unique_ptr<QCoro::Task<void>> running;
    std::optional<bool> saved;
};

TEST_F(PublishFormTest, ANewSiteStartsEmptyInTheInboxWithThePaperTheme) {
    PublishSiteFormPage* page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pageTitle(), "New publish site");
    EXPECT_EQ(page->titleField()->text(), "");
    EXPECT_EQ(page->themeField()->text(), "sitrox/paper");
    EXPECT_TRUE(page->tagInput()->tags().isEmpty());
    EXPECT_EQ(page->session().selectedSpaceId, "");
    const PublishSitePayload payload = page->session().buildPayload();
    EXPECT_EQ(payload.configJson, "{}");
    EXPECT_EQ(payload.spaceId, "");
    EXPECT_FALSE(payload.contentTagRoot);
}

TEST_F(PublishFormTest, FieldsAreCheckedBeforeAnythingIsSent) {
    PublishSiteFormPage* page = open();
    const QString documents = getAppDocumentsDirectory();
    const struct {
        const char* title;
        const char* theme;
        const char* titleError;
        const char* themeError;
    } cases[] = {
        {" ", "sitrox/paper", "Site name is required", ""},
        {"Site", "  ", "", "Invalid theme expression"},
        {"Site", "not a theme!", "", "Invalid theme expression"},
        {"Site", "https://host.test/a/theme", "", "URL must point to a recognizable .zip file"},
        {"Site", "missing.zip", "", "Local theme zip not found in cache/themes/ or user/upload_themes/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme);
        page->titleField()->setText(QString::fromUtf8(c.title));
        page->themeField()->setText(QString::fromUtf8(c.theme));
        submit(page);
        EXPECT_EQ(page->titleError(), QString::fromUtf8(c.titleError));
        EXPECT_EQ(page->themeError(), QString::fromUtf8(c.themeError));
    }
    // Typing in the theme clears the save-time message.
    QTest::keyClicks(page->themeField(), QStringLiteral("x"));
    EXPECT_EQ(page->themeError(), "");
    // And typing a name clears the missing-name message.
    page->titleField()->clear();
    submit(page);
    ASSERT_EQ(page->titleError(), "Site name is required");
    QTest::keyClicks(page->titleField(), QStringLiteral("T"));
    EXPECT_EQ(page->titleError(), "");
    EXPECT_TRUE(container.read(publishSiteListProvider).state().items.isEmpty());
    EXPECT_FALSE(saved);
}

TEST_F(PublishFormTest, TheConfigurationSharesTheEditorModeOfNoteProperties) {
    JsonPropertyEditModeRepository& modes = container.read(jsonPropertyEditModeProvider);
    // The note's properties were last left in source mode.
    modes.saveIsSourceMode(true);
    PublishSiteFormPage* page = open();
    auto* editor = page->findChild<JsonPropertyDualModeEditor*>(QStringLiteral("publishFormConfig"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isSourceMode());
    editor->toggleButton()->click();
    ASSERT_FALSE(editor->isSourceMode());
    // Back to the form here is the form for the note's properties too.
    EXPECT_EQ(modes.cachedIsSourceMode(), false);
    modes.waitForWrites();
    EXPECT_FALSE(QSettings().value(JsonPropertyEditModeRepository::kPreferenceKey).toBool());
}

TEST_F(PublishFormTest, UnknownConfigKeysAreNamedInOrderAndNothingIsSaved) {
    PublishSiteFormPage* page = open(std::nullopt, QStringLiteral(R"({"title":"x","assets":1,"config":{}})"));
    page->titleField()->setText(QStringLiteral("Site"));
    submit(page);
    EXPECT_TRUE(waitUntil([&] {
        return toastTexts().contains("Config contains unknown keys (they would be dropped): assets, title");
    }));
    EXPECT_TRUE(container.read(publishSiteListProvider).state().items.isEmpty());
    // The map is left as it was.
    EXPECT_EQ(page->session().configController->exportJson().keys(),
              (QStringList{"title", "assets", "config"}));
}

TEST_F(PublishFormTest, TheConfigHelpNamesWhatASaveKeepsAndSuchAConfigSaves) {
    PublishSiteFormPage* page = open(
        std::nullopt,
        QStringLiteral(R"({"config":{"description":"Trips","author":"Ann"},"redirects":{}})"));
    auto* help = page->findChild<QLabel*>(QStringLiteral("publishFormConfigHelp"));
    ASSERT_TRUE(help);
    // Keys the help does not name at the root refuse the save: it names every root key there is.
    for (const char* key :
         {"config", "default_template", "folders", "inject_js", "inject_css", "redirects"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(help->text().contains(QLatin1String(key)));
    }
    EXPECT_FALSE(help->text().contains(QStringLiteral("author")));
    page->titleField()->setText(QStringLiteral("Site"));
    submit(page);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    const auto items = container.read(publishSiteListProvider).state().items;
    ASSERT_EQ(items.size(), 1);
    const QString stored = runTask(realCore().publishSiteGet(quint32(items[0].id))).configJson;
    EXPECT_TRUE(stored.contains(QStringLiteral("author")) && stored.contains(QStringLiteral("Ann")))
        << stored.toStdString();
}

TEST_F(PublishFormTest, ATypedRootTagCountsAndTheSavedSiteClosesTheForm) {
    const QString blog = space(QStringLiteral("Blog"));
    PublishSiteFormPage* page = open();
    waitUntil([&] { return !page->spaceField()->entries().isEmpty(); });
    page->titleField()->setText(QStringLiteral("  Travel  "));
    page->spaceField()->setValue(blog);
    page->session().selectedSpaceId = blog;
    QTest::keyClicks(page->tagInput()->newTagField(), QStringLiteral("ROOT/sub"));
    submit(page);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_TRUE(*saved);
    const auto items = container.read(publishSiteListProvider).state().items;
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].title, "Travel");
    EXPECT_EQ(items[0].spaceId, blog);
    EXPECT_EQ(items[0].contentTagRoot, "ROOT/sub");
}

TEST_F(PublishFormTest, ACoreRefusalKeepsTheFormOpenWithItsInput) {
    PublishSiteFormPage* page = open(std::nullopt, QStringLiteral(R"({"inject_js":3})"));
    page->titleField()->setText(QStringLiteral("Site"));
    submit(page);
    EXPECT_TRUE(waitUntil([&] {
        return !toastTexts().filter(QStringLiteral("Save failed: CoreCallError(site config: inject_js")).isEmpty();
    }));
    EXPECT_FALSE(saved);
    EXPECT_EQ(ui_events::findWidget<PublishSiteFormPage>(window.get()), page);
    EXPECT_EQ(page->titleField()->text(), "Site");
    EXPECT_TRUE(page->saveButton()->isEnabled());
}

TEST_F(PublishFormTest, EditingStartsFromTheStoredSite) {
    const PublishSiteListItem item = site(QStringLiteral("Stored"), QString(), QStringLiteral("ROOT"),
                                          QStringLiteral("me/t@1.0.0"));
    const auto detail = runTask(realCore().publishSiteGet(quint32(item.id)));
    PublishSiteFormPage* page = open(item, detail.configJson);
    EXPECT_EQ(page->pageTitle(), "Edit publish site");
    EXPECT_EQ(page->titleField()->text(), "Stored");
    EXPECT_EQ(page->themeField()->text(), "me/t@1.0.0");
    page->titleField()->setText(QStringLiteral("Renamed"));
    submit(page);
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
    EXPECT_EQ(runTask(realCore().publishSiteGet(quint32(item.id))).title, "Renamed");
}

TEST_F(PublishFormTest, AnUploadedZipBecomesTheTheme) {
    const QString picked = makeTempDir() + "/Mine.Zip";
    QFile out(picked);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("zip");
    out.close();
    container.read(publishThemeZipSourceProvider).pick =
        [picked](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return picked; };
    PublishSiteFormPage* page = open();
    page->uploadThemeButton()->click();
    EXPECT_TRUE(waitUntil([&] { return page->themeField()->text() == "Mine.Zip"; }));
    EXPECT_TRUE(QFile::exists(ThemePaths::uploadThemesDir(getAppDocumentsDirectory()) + "/Mine.Zip"));
}

} // namespace
