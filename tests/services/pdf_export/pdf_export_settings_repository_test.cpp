#include "services/pdf_export/pdf_export_settings_repository.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace {

QString stored() {
    return QSettings().value(QLatin1String(PdfExportSettingsRepository::kPreferenceKey)).toString();
}

void store(const QString& text) {
    QSettings settings;
    settings.setValue(QLatin1String(PdfExportSettingsRepository::kPreferenceKey), text);
    settings.sync();
}

class PdfExportSettingsRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { QSettings().remove(QLatin1String(PdfExportSettingsRepository::kPreferenceKey)); }
    void TearDown() override { SetUp(); }
};

TEST_F(PdfExportSettingsRepositoryTest, LoadGivesDefaultsForAnythingUnusable) {
    for (const char* text : {"", "   ", "[1,2]", "not json {", R"({"deploy":{}})",
                             R"({"pdf_export":[1]})", R"({"pdf_export":"a4"})",
                             R"({"pdf_export":{"page_footer":"yes","page_preset":"a5"}})"}) {
        SCOPED_TRACE(text);
        store(QString::fromUtf8(text));
        EXPECT_EQ(PdfExportSettingsRepository::load(), PdfExportSettings{});
    }
    store(QStringLiteral(R"({"pdf_export":{"page_preset":"custom"}})"));
    const PdfExportSettings custom = PdfExportSettingsRepository::load();
    EXPECT_EQ(custom.pagePreset, PdfExportPagePreset::custom);
    EXPECT_EQ(custom.validateCustomPage(), QStringLiteral("custom_page_size_required"));
}

TEST_F(PdfExportSettingsRepositoryTest, SaveKeepsOtherMembersAndReplacesBrokenDocuments) {
    PdfExportSettings settings;
    settings.pagePreset = PdfExportPagePreset::a5;
    settings.pageFooter = true;
    const std::string member = settings.toJson().dump();

    store(QStringLiteral(R"({"deploy":{"token_ref":"k","sites":[1,2]},"pdf_export":{"page_preset":"a4"}})"));
    PdfExportSettingsRepository::save(settings);
    EXPECT_EQ(stored().toStdString(),
              R"({"deploy":{"token_ref":"k","sites":[1,2]},"pdf_export":)" + member + "}");
    EXPECT_EQ(PdfExportSettingsRepository::load(), settings);

    // A document that is not an object, or not JSON at all, would make every save fail: it is
    // replaced by one holding only the PDF settings.
    for (const char* broken : {"[1,2]", "{\"deploy\": {", "   "}) {
        SCOPED_TRACE(broken);
        store(QString::fromUtf8(broken));
        PdfExportSettingsRepository::save(settings);
        EXPECT_EQ(stored().toStdString(), R"({"pdf_export":)" + member + "}");
    }
}

} // namespace
