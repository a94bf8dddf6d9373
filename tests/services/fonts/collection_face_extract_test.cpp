#include "services/fonts/collection_face_extract.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/preview_font_style.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRawFont>
#include <QtEndian>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray dejaVu(const char* name) {
    return readFile(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + name);
}

void put32(QByteArray& b, qint64 at, quint32 v) { qToBigEndian(v, reinterpret_cast<uchar*>(b.data() + at)); }
quint32 get32(const QByteArray& b, qint64 at) {
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}
quint16 get16(const QByteArray& b, qint64 at) {
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at));
}

// A "ttcf" collection of standalone fonts: each face's directory and tables copied, its table
// offsets made relative to the collection file.
QByteArray makeCollection(const QList<QByteArray>& fonts) {
    QByteArray out("ttcf");
    out += QByteArray("\x00\x01\x00\x00", 4);
    out += QByteArray(4 + 4 * fonts.size(), '\0');
    put32(out, 8, quint32(fonts.size()));
    for (qsizetype f = 0; f < fonts.size(); ++f) {
        const QByteArray& font = fonts[f];
        const quint16 tables = get16(font, 4);
        const qint64 directory = out.size();
        put32(out, 12 + 4 * f, quint32(directory));
        out += font.left(12 + 16 * tables);
        for (quint16 t = 0; t < tables; ++t) {
            const qint64 record = 12 + 16 * t;
            while (out.size() % 4)
                out += '\0';
            const quint32 offset = get32(font, record + 8), length = get32(font, record + 12);
            put32(out, directory + record + 8, quint32(out.size()));
            out += font.mid(offset, length);
        }
    }
    return out;
}

TEST(CollectionFaceExtract, CutsTheFaceWithTheEnglishFamily) {
    const QByteArray collection = makeCollection({dejaVu("DejaVuSans.ttf"), dejaVu("DejaVuSerif.ttf")});
    ASSERT_GT(collection.size(), 1000);
    const auto serif = OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(collection, " DejaVu Serif ");
    ASSERT_TRUE(serif);
    EXPECT_EQ(QRawFont(*serif, 12).familyName(), QStringLiteral("DejaVu Serif"));
    const auto sans = OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(collection, "DejaVu Sans");
    ASSERT_TRUE(sans);
    EXPECT_EQ(QRawFont(*sans, 12).familyName(), QStringLiteral("DejaVu Sans"));
    // Case matters; no match is none.
    EXPECT_FALSE(OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(collection, "dejavu serif"));
    EXPECT_FALSE(OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(collection, ""));

    // The rebuilt header: sorted tags, search fields, 4-byte aligned tables.
    const QByteArray& face = *serif;
    const quint16 n = get16(face, 4);
    quint16 power = 1, selector = 0;
    while (power * 2 <= n) { power *= 2; ++selector; }
    EXPECT_EQ(get16(face, 6), 16 * power);
    EXPECT_EQ(get16(face, 8), selector);
    EXPECT_EQ(get16(face, 10), 16 * n - 16 * power);
    for (quint16 j = 0; j < n; ++j) {
        EXPECT_EQ(get32(face, 12 + 16 * j + 8) % 4, 0u);
        if (j > 0)
            EXPECT_LT(face.mid(12 + 16 * (j - 1), 4), face.mid(12 + 16 * j, 4));
    }
    EXPECT_EQ(face.size() % 4, 0);
}

TEST(CollectionFaceExtract, HostileCollectionsGiveNothing) {
    const QByteArray good = makeCollection({dejaVu("DejaVuSans.ttf"), dejaVu("DejaVuSerif.ttf")});
    QByteArray hugeCount = good;
    put32(hugeCount, 8, 0xFFFFFFFFu);
    QByteArray farFace = good;
    put32(farFace, 12, 0xFFFFFFF0u);
    put32(farFace, 16, 0xFFFFFFF0u);
    QByteArray farTable = good;
    // Every table record of the first face points past the end (offset + length overflows 32 bits).
    const quint32 first = get32(good, 12);
    for (quint16 t = 0; t < get16(good, first + 4); ++t) {
        put32(farTable, first + 12 + 16 * t + 8, 0xFFFFFF00u);
        put32(farTable, first + 12 + 16 * t + 12, 0x1000u);
    }
    QByteArray repeated = good; // every record names the same big table: the output stays bounded
    const quint32 second = get32(good, 16);
    const quint16 tables = get16(good, second + 4);
    for (quint16 t = 1; t < tables; ++t)
        repeated.replace(second + 12 + 16 * t + 4, 12, repeated.mid(second + 12 + 4, 12));
    const std::pair<const char*, QByteArray> cases[] = {
        {"truncated", good.left(good.size() / 3)},
        {"header only", good.left(12)},
        {"huge face count", hugeCount},
        {"faces past the end", farFace},
        {"tables past the end", farTable},
        {"not a collection", dejaVu("DejaVuSans.ttf")},
    };
    for (const auto& [what, bytes] : cases) {
        const auto face = OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(bytes, "DejaVu Sans");
        if (face)
            EXPECT_LT(face->size(), bytes.size()) << what;
        else
            SUCCEED() << what;
    }
    EXPECT_FALSE(OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(hugeCount, "DejaVu Serif"));
    EXPECT_FALSE(OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(farFace, "DejaVu Serif"));
    EXPECT_FALSE(OpenTypeCollectionFaceExtract::extractFaceByEnglishFamily(farTable, "DejaVu Sans"));
    // Repeated records never multiply beyond the tables' own sizes.
    const auto cut = OpenTypeCollectionFaceExtract::rebuildStandaloneSfnt(repeated, second);
    if (cut)
        EXPECT_LE(cut->size(), 12 + 16 * tables + tables * (qint64(get32(good, second + 12 + 12)) + 3));
}

TEST(WebFaceCache, CutsEachFaceOnceAndNamesItSafely) {
    EXPECT_EQ(WebFaceCache::webFaceFileName("Id", QStringLiteral("Sample Han 黑体"), "regular"),
              QStringLiteral("Id__Sample_Han___regular.otf"));
    const QString documents = testing_support::makeTempDir(QStringLiteral("docs"));
    QDir().mkpath(FontPaths::userFontsDir(documents));
    QFile out(FontPaths::userFontsDir(documents) + "/C.ttc");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(makeCollection({dejaVu("DejaVuSans.ttf"), dejaVu("DejaVuSerif.ttf")}));
    out.close();
    const FontVariantFiles files{"C.ttc", "C.ttc", std::nullopt, std::nullopt};
    const auto map = WebFaceCache::ensureWebFacesForCollection(documents, "DejaVu Serif", files, "C");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->value("C.ttc"), "C__DejaVu_Serif__bold.otf");
    const QString faces = FontPaths::webFontFacesDir(documents);
    EXPECT_EQ(QDir(faces).entryList(QDir::Files, QDir::Name),
              (QStringList{"C__DejaVu_Serif__bold.otf", "C__DejaVu_Serif__regular.otf"}));
    const QString css = PreviewFontStyle::buildStyleSheet(QStringList{"DejaVu Serif"}, map, files);
    EXPECT_TRUE(css.contains("url(\"quodo://web-font-faces/C__DejaVu_Serif__bold.otf\") format(\"opentype\")"));
    EXPECT_FALSE(WebFaceCache::ensureWebFacesForCollection(documents, "Nope", files, "C"));
}

TEST(PreviewFontStyle, GoldenSheets) {
    EXPECT_EQ(PreviewFontStyle::buildStyleSheet(std::nullopt, std::nullopt, std::nullopt),
              ":root {\n  --quodo-preview-font-family: system-ui, sans-serif;\n}\n");
    EXPECT_EQ(PreviewFontStyle::buildStyleSheet(QStringList{"Sample"}, std::nullopt, std::nullopt),
              ":root {\n  --quodo-preview-font-family: \"Sample\", system-ui, sans-serif;\n}\n");
    const FontVariantFiles files{"S-Regular.ttf", "S-Bold.ttf", std::nullopt, std::nullopt};
    EXPECT_EQ(PreviewFontStyle::buildStyleSheet(QStringList{"S\"x", "Other"}, std::nullopt, files),
              "@font-face {\n  font-family: \"S\\\"x\";\n  src: url(\"quodo://user-fonts/S-Regular.ttf\") "
              "format(\"truetype\");\n  font-weight: 400;\n  font-style: normal;\n}\n\n"
              "@font-face {\n  font-family: \"S\\\"x\";\n  src: url(\"quodo://user-fonts/S-Bold.ttf\") "
              "format(\"truetype\");\n  font-weight: 500;\n  font-style: normal;\n}\n\n"
              "@font-face {\n  font-family: \"S\\\"x\";\n  src: url(\"quodo://user-fonts/S-Bold.ttf\") "
              "format(\"truetype\");\n  font-weight: 700;\n  font-style: normal;\n}\n\n"
              ":root {\n  --quodo-preview-font-family: \"S\\\"x\", \"Other\", system-ui, sans-serif;\n}\n");
    const FontVariantFiles otf{"My Font.otf", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(PreviewFontStyle::buildStyleSheet(QStringList{"F"}, std::nullopt, otf)
                    .contains("url(\"quodo://user-fonts/My%20Font.otf\") format(\"opentype\");"));
    const FontVariantFiles ttc{"C.ttc", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(PreviewFontStyle::buildStyleSheet(QStringList{"F"}, std::nullopt, ttc)
                    .contains("src: url(\"quodo://user-fonts/C.ttc\");\n"));
}

} // namespace
