#include "models/fonts/font_records.h"
#include "models/fonts/font_variant_utils.h"

#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Json = nlohmann::ordered_json;

Json validItem() {
    return Json::parse(R"({"name":"Sample","id":"sample","sha256":"AB","size":10})");
}

Json validEntry() {
    return Json::parse(R"({"display_name":"Sample","protected":false,"source":"remote",
        "files":{"regular":"S-Regular.ttf"},"installed_at":"2026-01-02T03:04:05.678Z"})");
}

TEST(RemoteFontIndexReader, OneBadItemFailsTheWholeDocument) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
        bool ok;
    };
    const Case cases[] = {
        {"valid", [](Json&) {}, true},
        {"size missing", [](Json& j) { j.erase("size"); }, false},
        {"size null", [](Json& j) { j["size"] = nullptr; }, false},
        {"size text", [](Json& j) { j["size"] = "10"; }, false},
        {"sha256 missing", [](Json& j) { j.erase("sha256"); }, false},
        {"name missing", [](Json& j) { j.erase("name"); }, false},
        {"preinstall not bool", [](Json& j) { j["preinstall"] = "yes"; }, false},
        {"id with slash", [](Json& j) { j["id"] = "a/b"; }, false},
        {"id with dot dot", [](Json& j) { j["id"] = "a..b"; }, false},
        {"id starting with dot", [](Json& j) { j["id"] = ".hidden"; }, false},
        {"id too long", [](Json& j) { j["id"] = std::string(65, 'a'); }, false},
        {"id with blank", [](Json& j) { j["id"] = "a b"; }, false},
        {"id with dash and dot", [](Json& j) { j["id"] = "Noto_Sans-SC.v2"; }, true},
        {"files_by_family without regular",
         [](Json& j) { j["files_by_family"] = Json::parse(R"({"F":{"bold":"b.ttf"}})"); }, false},
    };
    for (const Case& c : cases) {
        Json item = validItem();
        c.change(item);
        Json document = Json::object();
        document["items"] = Json::array({validItem(), item});
        bool ok = true;
        try {
            RemoteFontIndex::fromJson(document);
        } catch (const FormatError&) {
            ok = false;
        }
        EXPECT_EQ(ok, c.ok) << c.what;
    }
}

TEST(RemoteFontIndexReader, ReadsValuesAndDerivedAddresses) {
    Json item = validItem();
    item["size"] = 12.7;
    item["families"] = Json::parse(R"({"B":["en"],"A":["zh-Hans"]})");
    item["download_urls"] = Json::array();
    item["zip"] = "";
    const RemoteFontIndexItem read = RemoteFontIndexItem::fromJson(item);
    EXPECT_EQ(read.size, 12);
    EXPECT_EQ(read.families.keys(), (QStringList{"B", "A"}));
    EXPECT_TRUE(read.effectiveDownloadUrls().isEmpty());

    item["zip"] = "https://a/x.zip";
    EXPECT_EQ(RemoteFontIndexItem::fromJson(item).effectiveDownloadUrls(),
              QStringList{"https://a/x.zip"});
    item["download_urls"] = Json::array({"https://b/1.zip", "https://c/2.zip"});
    EXPECT_EQ(RemoteFontIndexItem::fromJson(item).effectiveDownloadUrls(),
              (QStringList{"https://b/1.zip", "https://c/2.zip"}));

    EXPECT_TRUE(RemoteFontIndex::fromJson(Json::parse(R"({"items":null})")).items.isEmpty());
    EXPECT_THROW(RemoteFontIndex::fromJson(Json::parse(R"({"items":[1]})")), FormatError);
}

TEST(FontManifestReader, OneBadEntryIsLeftOutAndWritingKeepsOrderAndNulls) {
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
    };
    const Case bad[] = {
        {"protected missing", [](Json& j) { j.erase("protected"); }},
        {"source other", [](Json& j) { j["source"] = "cloud"; }},
        {"files missing", [](Json& j) { j.erase("files"); }},
        {"installed_at not a time", [](Json& j) { j["installed_at"] = "yesterday"; }},
    };
    for (const Case& c : bad) {
        Json entry = validEntry();
        c.change(entry);
        Json document;
        document["installed"]["ok"] = validEntry();
        document["installed"]["bad"] = entry;
        QStringList skipped;
        const FontManifest read = FontManifest::fromJson(document, &skipped);
        EXPECT_EQ(read.installed.keys(), QStringList{"ok"}) << c.what;
        ASSERT_EQ(skipped.size(), 1) << c.what;
        EXPECT_TRUE(skipped.first().startsWith("bad: FormatError")) << c.what;
    }

    Json document;
    document["installed"]["zeta"] = validEntry();
    document["installed"]["alpha"] = validEntry();
    const FontManifest manifest = FontManifest::fromJson(document);
    EXPECT_EQ(manifest.installed.keys(), (QStringList{"zeta", "alpha"}));
    const std::string written = manifest.toJson().dump();
    EXPECT_LT(written.find("zeta"), written.find("alpha"));
    const Json entry = manifest.toJson()["installed"]["zeta"];
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"display_name", "names", "version", "protected",
                                              "source", "supporting", "zip", "sha256", "families",
                                              "files_by_family", "files", "installed_at"}));
    EXPECT_TRUE(entry["version"].is_null());
    EXPECT_TRUE(entry["zip"].is_null());
    EXPECT_TRUE(entry["sha256"].is_null());
    EXPECT_EQ(entry["installed_at"], "2026-01-02T03:04:05.678Z");
    // Written and read again, the manifest is the same value.
    EXPECT_EQ(FontManifest::fromJson(manifest.toJson()), manifest);
}

TEST(FontManifestEquality, MapsIgnoreOrderListsDoNot) {
    Json a;
    a["installed"]["x"] = validEntry();
    a["installed"]["y"] = validEntry();
    Json b;
    b["installed"]["y"] = validEntry();
    b["installed"]["x"] = validEntry();
    EXPECT_EQ(FontManifest::fromJson(a), FontManifest::fromJson(b));
    Json c = validEntry();
    c["families"] = Json::parse(R"({"F":["en","zh"]})");
    Json d = validEntry();
    d["families"] = Json::parse(R"({"F":["zh","en"]})");
    EXPECT_NE(InstalledFontEntry::fromJson(c), InstalledFontEntry::fromJson(d));
}

std::optional<QString> opt(const char* s) {
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

TEST(FontVariantUtils, PicksFacesByName) {
    struct Case {
        QStringList names;
        const char* regular; // null: no pick
        const char* bold;
        const char* italic;
        const char* boldItalic;
    };
    const Case cases[] = {
        {{"S-Bold.ttf"}, nullptr, nullptr, nullptr, nullptr},
        {{"S-Light.ttf", "S-Regular.ttf"}, "S-Regular.ttf", nullptr, nullptr, nullptr},
        {{"S-Normal.ttf", "S-Regular.ttf"}, "S-Normal.ttf", nullptr, nullptr, nullptr},
        {{"S-SemiBold.ttf", "S-Bold.ttf", "S-Regular.ttf"}, "S-Regular.ttf", "S-Bold.ttf", nullptr,
         nullptr},
        {{"S-Bold.ttf", "S-ExtraBold.ttf", "S.ttf"}, "S.ttf", "S-Bold.ttf", nullptr, nullptr},
        {{"S-Medium.ttf", "S-MediumItalic.ttf", "S-SemiBoldItalic.ttf", "S-Thin.ttf"}, "S-Thin.ttf",
         "S-Medium.ttf", "S-MediumItalic.ttf", "S-SemiBoldItalic.ttf"},
        {{"Boldface-Regular.ttf", "Boldface-Italic.ttf"}, nullptr, nullptr, nullptr, nullptr},
        {{"LICENSE.txt", "S.ttf"}, "LICENSE.txt", nullptr, nullptr, nullptr},
        {{"S-Oblique.ttf", "S-Black.ttf"}, "S-Black.ttf", nullptr, "S-Oblique.ttf", nullptr},
    };
    for (const Case& c : cases) {
        const auto picked = FontVariantUtils::pickVariantFiles(c.names);
        if (!c.regular) {
            EXPECT_FALSE(picked) << c.names.join(',').toStdString();
            continue;
        }
        ASSERT_TRUE(picked) << c.names.join(',').toStdString();
        EXPECT_EQ(*picked, (FontVariantFiles{c.regular, opt(c.bold), opt(c.italic), opt(c.boldItalic)}))
            << c.names.join(',').toStdString();
    }
}

TEST(FontVariantUtils, FileNamesGiveTheirFaceClassInItsTextForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"S-Regular.ttf", "_Variant.regular"},
        {"S.otf", "_Variant.regular"},
        {"S-Bold.ttf", "_Variant.bold"},
        {"S-SemiBold.ttf", "_Variant.bold"},
        {"s_medium.ttf", "_Variant.bold"},
        {"S-Italic.ttf", "_Variant.italic"},
        {"S-Oblique.otf", "_Variant.italic"},
        {"S-BoldItalic.ttf", "_Variant.boldItalic"},
        {"S-Bold-Oblique.ttf", "_Variant.boldItalic"}};
    for (const auto& [name, text] : cases)
        EXPECT_EQ(fontVariantText(FontVariantUtils::guessVariantFromFileName(name)), text) << name;
}

TEST(FontVariantUtils, FontIdsFileClassesAndFallbacks) {
    const std::pair<const char*, const char*> ids[] = {
        {"Sample.ttf", "Sample.ttf"}, {"-x.ttf", "-x.ttf"}, {"Sample-Regular-Bold.ttf", "Sample"}};
    for (const auto& [name, id] : ids)
        EXPECT_EQ(FontVariantUtils::fontIdFromFileName(name), id) << name;

    EXPECT_TRUE(FontVariantUtils::isFontFileName("a.TTF"));
    EXPECT_TRUE(FontVariantUtils::isFontFileName("a.otc"));
    EXPECT_FALSE(FontVariantUtils::isFontFileName(".ttf"));
    EXPECT_FALSE(FontVariantUtils::isFontFileName("a.ttf."));
    EXPECT_FALSE(FontVariantUtils::isFontFileName("a.woff"));
    EXPECT_TRUE(FontVariantUtils::isCollectionFileName("A.TTC"));

    const FontVariantFiles ri{"R", std::nullopt, "I", std::nullopt};
    EXPECT_EQ(FontVariantUtils::resolveFallback(ri), (FontVariantFiles{"R", "R", "I", "I"}));
    const FontVariantFiles r{"R", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(FontVariantUtils::resolveFallback(r), (FontVariantFiles{"R", "R", "R", "R"}));

    const QStringList disk{"S-Regular.ttf", "S-Bold.ttf", "S-Medium.ttf", "Other-Italic.ttf"};
    const FontVariantFiles declared{"S-Regular.ttf", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(FontVariantUtils::reconcileMissingVariants(declared, disk, "S"),
              (FontVariantFiles{"S-Regular.ttf", "S-Bold.ttf", std::nullopt, std::nullopt}));
    EXPECT_EQ(FontVariantUtils::reconcileMissingVariants(declared, {"Other-Bold.ttf"}, "S"),
              declared);
}

} // namespace
