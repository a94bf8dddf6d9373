#include "markdown_highlight/highlight_fonts.h"

#include <QFontDatabase>
#include <QResource>

namespace highlight_fonts {

std::optional<QStringList> fallbackAfterOverride(const QString& overriding,
                                                 const std::optional<QString>& family,
                                                 const std::optional<QStringList>& fallback) {
    const QString skip = overriding.trimmed();
    QStringList names;
    auto add = [&](const QString& name) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty() && trimmed != skip && !names.contains(trimmed))
            names << trimmed;
    };
    if (family)
        add(*family);
    if (fallback) {
        for (const QString& name : *fallback)
            add(name);
    }
    if (names.isEmpty())
        return std::nullopt;
    return names;
}

std::optional<QString> family(const QTextCharFormat& format) {
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
        if (!families.isEmpty())
            return families.first();
    }
    if (format.hasProperty(QTextFormat::FontFamily))
        return format.stringProperty(QTextFormat::FontFamily);
    return std::nullopt;
}

std::optional<QStringList> fallback(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::FontFamilies))
        return std::nullopt;
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    if (families.size() < 2)
        return std::nullopt;
    return families.mid(1);
}

void setFonts(QTextCharFormat& format, const QString& family,
              const std::optional<QStringList>& fallback) {
    QStringList families{family};
    if (fallback)
        families << *fallback;
    format.clearProperty(QTextFormat::FontFamily);
    format.setFontFamilies(families);
}

void applyFontOverride(QTextCharFormat& format, const QString& overriding) {
    setFonts(format, overriding,
             fallbackAfterOverride(overriding, family(format), fallback(format)));
}

QStringList ensureBundledEditorFonts() {
    static const QStringList families = [] {
        QStringList out;
        // Iosevka is shipped unpacked and stored as it is: FreeType would unpack a WOFF each
        // time Qt opens it (to register it, then to draw with it), a few hundred milliseconds
        // of the first screen. Registered from memory, which for a resource stored as it is
        // points into the program, nothing is read or copied again.
        for (const char* path : {":/assets/fonts/Iosevka-Regular.ttf",
                                 ":/assets/fonts/SourceCodePro-Regular.otf",
                                 ":/assets/fonts/SourceCodePro-Bold.otf",
                                 ":/assets/fonts/SourceCodePro-It.otf",
                                 ":/assets/fonts/SourceCodePro-BoldIt.otf"}) {
            const QResource resource(QString::fromLatin1(path));
            if (!resource.isValid())
                continue;
            const int id = QFontDatabase::addApplicationFontFromData(resource.uncompressedData());
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!out.contains(family))
                    out << family;
        }
        return out;
    }();
    return families;
}

} // namespace highlight_fonts
