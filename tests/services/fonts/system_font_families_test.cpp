#include "services/fonts/system_font_families.h"

#include "markdown_highlight/highlight_fonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QSet>

namespace {

// Each family once by its name alone, though the database lists one that several foundries make
// as "Name [foundry]", and none that cannot write Latin text nor a symbol font (the test machine
// has the URW fonts, whose "D050000L" and "Standard Symbols PS" claim Latin as well).
TEST(SystemFontFamilies, EachFamilyOnceByItsNameAlone) {
    const QStringList families = SystemFontFamilies::list();
    EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Serif")));
    EXPECT_EQ(QSet<QString>(families.begin(), families.end()).size(), families.size());
    for (const QString& family : families)
        EXPECT_FALSE(family.contains(QLatin1String(" ["))) << family.toStdString();
    for (const QString& listed : QFontDatabase::families()) {
        const auto systems = QFontDatabase::writingSystems(listed);
        if (!systems.contains(QFontDatabase::Latin) || systems.contains(QFontDatabase::Symbol))
            EXPECT_FALSE(families.contains(listed.section(QLatin1String(" ["), 0, 0)))
                << listed.toStdString();
    }
}

// The database lists the fonts the application ships for the editor beside the system's; they
// are not offered as installed on the computer.
TEST(SystemFontFamilies, TheApplicationsOwnFontsAreLeftOut) {
    const QStringList bundled = highlight_fonts::ensureBundledEditorFonts();
    ASSERT_FALSE(bundled.isEmpty());
    for (const QString& family : bundled)
        EXPECT_TRUE(SystemFontFamilies::list().contains(family)) << family.toStdString();
    EXPECT_EQ(SystemFontFamilies::withoutApplicationFonts(bundled + QStringList{"DejaVu Serif"}),
              QStringList{"DejaVu Serif"});
}

} // namespace
