#include "markdown_highlight/highlight_fonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

namespace {

// The template placeholders are drawn in Iosevka, shipped with the application: it must load
// (a WOFF2 file) and be the font Qt really uses for that family.
TEST(BundledEditorFonts, IosevkaAndSourceCodeProLoad) {
    const QStringList families = highlight_fonts::ensureBundledEditorFonts();
    EXPECT_TRUE(families.contains(QStringLiteral("Iosevka"))) << families.join(", ").toStdString();
    EXPECT_TRUE(families.contains(QStringLiteral("Source Code Pro")))
        << families.join(", ").toStdString();
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Iosevka"))).family(), QStringLiteral("Iosevka"));
    EXPECT_EQ(highlight_fonts::ensureBundledEditorFonts(), families) << "registered once";
}

} // namespace
