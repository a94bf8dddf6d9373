#include "markdown_highlight/highlight_fonts.h"

#include <QFontDatabase>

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
        for (const char* path : {":/assets/fonts/Iosevka-Regular.woff2",
                                 ":/assets/fonts/SourceCodePro-Regular.otf",
                                 ":/assets/fonts/SourceCodePro-Bold.otf",
                                 ":/assets/fonts/SourceCodePro-It.otf",
                                 ":/assets/fonts/SourceCodePro-BoldIt.otf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            for (const QString& family : QFontDatabase::applicationFontFamilies(id))
                if (!out.contains(family))
                    out << family;
        }
        return out;
    }();
    return families;
}

} // namespace highlight_fonts
