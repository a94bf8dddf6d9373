#include "services/fonts/system_font_families.h"

#include "markdown_highlight/highlight_fonts.h"
#include "services/fonts/font_runtime_loader.h"

#include <QFontDatabase>

QStringList SystemFontFamilies::list() {
    QStringList out;
    for (const QString& listed : QFontDatabase::families(QFontDatabase::Latin)) {
        // Private families are the platform's own interface faces; bitmap-only families cannot
        // follow the interface text size.
        if (QFontDatabase::isPrivateFamily(listed) || !QFontDatabase::isScalable(listed))
            continue;
        // Symbol and dingbat faces draw pictures in place of letters: no interface font.
        if (QFontDatabase::writingSystems(listed).contains(QFontDatabase::Symbol))
            continue;
        // "Name [foundry]" when several foundries make it: a font names the family alone.
        const qsizetype foundry = listed.indexOf(QLatin1String(" ["));
        const QString family = foundry > 0 ? listed.left(foundry) : listed;
        if (!out.contains(family))
            out << family;
    }
    return out;
}

QStringList SystemFontFamilies::withoutApplicationFonts(QStringList families) {
    const QStringList bundled = highlight_fonts::ensureBundledEditorFonts();
    families.removeIf([&bundled](const QString& family) {
        return bundled.contains(family) || FontRuntimeLoader::registeredRealFamily(family);
    });
    return families;
}
