#include "markdown_highlight/highlight_fonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QResource>
#include <QtEndian>

namespace {

// The template placeholders are drawn in Iosevka, shipped with the application: it must load
// and be the font Qt really uses for that family.
TEST(BundledEditorFonts, IosevkaAndSourceCodeProLoad) {
    const QStringList families = highlight_fonts::ensureBundledEditorFonts();
    EXPECT_TRUE(families.contains(QStringLiteral("Iosevka"))) << families.join(", ").toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("Source Code Pro")))
        << families.join(", ").toStdString();
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Iosevka"))).family(), QStringLiteral("Iosevka"));
    EXPECT_EQ(highlight_fonts::ensureBundledEditorFonts(), families) << "registered once";
}

quint32 be32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// The sfnt checksum of a table: its big-endian words summed, the last one padded with zeros.
quint32 tableChecksum(const QByteArray& sfnt, quint32 offset, quint32 length) {
    QByteArray table = sfnt.mid(offset, length);
    table.append((4 - table.size() % 4) % 4, '\0');
    quint32 sum = 0;
    for (qsizetype at = 0; at < table.size(); at += 4)
        sum += be32(table, at);
    return sum;
}

// The shipped Iosevka is a plain font stored as it is in the program: Qt reads it in place and
// FreeType unpacks nothing to register it or to draw with it. Every table is where its
// directory says and holds what its checksum promises.
TEST(BundledEditorFonts, IosevkaIsShippedAsAPlainFontStoredAsItIs) {
    const QResource resource(QStringLiteral(":/assets/fonts/Iosevka-Regular.ttf"));
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    const QByteArray sfnt = resource.uncompressedData();
    ASSERT_GE(sfnt.size(), 12);
    EXPECT_EQ(be32(sfnt, 0), 0x00010000u) << "TrueType outlines";

    const quint16 count = qFromBigEndian<quint16>(sfnt.constData() + 4);
    ASSERT_GT(count, 0);
    ASSERT_GE(sfnt.size(), 12 + 16 * count);
    quint32 previousTag = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype entry = 12 + 16 * i;
        const quint32 tag = be32(sfnt, entry), offset = be32(sfnt, entry + 8),
                      length = be32(sfnt, entry + 12);
        EXPECT_GT(tag, previousTag) << "directory sorted by tag";
        previousTag = tag;
        EXPECT_EQ(offset % 4, 0u);
        ASSERT_LE(quint64(offset) + length, quint64(sfnt.size()));
        quint32 sum = tableChecksum(sfnt, offset, length);
        if (tag == 0x68656164) // "head": its checksum is taken with checkSumAdjustment as zero
            sum -= be32(sfnt, offset + 8);
        EXPECT_EQ(sum, be32(sfnt, entry + 4)) << "table " << i;
    }
}

} // namespace
