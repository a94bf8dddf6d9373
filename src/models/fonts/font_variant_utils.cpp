#include "models/fonts/font_variant_utils.h"

#include <QRegularExpression>

QString fontVariantText(FontVariant variant) {
    const QString prefix = QStringLiteral("_Variant.");
    switch (variant) {
    case FontVariant::regular:
        return prefix + QStringLiteral("regular");
    case FontVariant::bold:
        return prefix + QStringLiteral("bold");
    case FontVariant::italic:
        return prefix + QStringLiteral("italic");
    case FontVariant::boldItalic:
        return prefix + QStringLiteral("boldItalic");
    }
    return prefix + QString::number(int(variant));
}

bool FontVariantUtils::isFontFileName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    const QString ext = name.mid(dot + 1).toLower();
    return ext == QLatin1String("ttf") || ext == QLatin1String("otf") ||
           ext == QLatin1String("ttc") || ext == QLatin1String("otc");
}

bool FontVariantUtils::isCollectionFileName(const QString& name) {
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".ttc")) || lower.endsWith(QLatin1String(".otc"));
}

QString FontVariantUtils::fontIdFromFileName(const QString& name) {
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash <= 0)
        return name;
    return name.left(dash);
}

bool FontVariantUtils::hasBoldSlotAlias(const QString& lowerName) {
    static const QRegularExpression alias(
        QStringLiteral("(^|[-_.])(medium|semibold|semi_bold|demi|demibold|demi_bold)([-_.]|$)"));
    return alias.match(lowerName).hasMatch();
}

FontVariant FontVariantUtils::guessVariantFromFileName(const QString& name) {
    const QString lower = name.toLower();
    const bool bold = lower.contains(QLatin1String("bold"));
    const bool italic =
        lower.contains(QLatin1String("italic")) || lower.contains(QLatin1String("oblique"));
    if (bold && italic)
        return FontVariant::boldItalic;
    if (italic)
        return FontVariant::italic;
    if (bold || hasBoldSlotAlias(lower))
        return FontVariant::bold;
    return FontVariant::regular;
}

std::optional<FontVariantFiles> FontVariantUtils::pickVariantFiles(const QStringList& names) {
    std::optional<QString> regular, bold, italic, boldItalic;
    bool boldIsAlias = false;
    const auto namesRegular = [](const QString& n) {
        const QString lower = n.toLower();
        return lower.contains(QLatin1String("regular")) || lower.contains(QLatin1String("normal"));
    };
    for (const QString& name : names) {
        switch (guessVariantFromFileName(name)) {
        case FontVariant::regular:
            if (!regular || (!namesRegular(*regular) && namesRegular(name)))
                regular = name;
            break;
        case FontVariant::bold: {
            const bool alias = hasBoldSlotAlias(name.toLower());
            if (!bold || (boldIsAlias && !alias)) {
                bold = name;
                boldIsAlias = alias;
            }
            break;
        }
        case FontVariant::italic:
            if (!italic)
                italic = name;
            break;
        case FontVariant::boldItalic:
            if (!boldItalic)
                boldItalic = name;
            break;
        }
    }
    if (!regular)
        return std::nullopt;
    return FontVariantFiles{*regular, bold, italic, boldItalic};
}

FontVariantFiles FontVariantUtils::resolveFallback(const FontVariantFiles& f) {
    FontVariantFiles out = f;
    out.bold = f.bold ? f.bold : f.regular;
    out.italic = f.italic ? f.italic : f.regular;
    out.boldItalic = f.boldItalic ? f.boldItalic
                     : f.bold     ? f.bold
                     : f.italic   ? f.italic
                                  : std::optional<QString>(f.regular);
    return out;
}

FontVariantFiles FontVariantUtils::reconcileMissingVariants(const FontVariantFiles& files,
                                                            const QStringList& diskNames,
                                                            const QString& fontId) {
    QStringList same;
    for (const QString& name : diskNames)
        if (fontIdFromFileName(name) == fontId)
            same << name;
    if (same.isEmpty())
        return files;
    const std::optional<FontVariantFiles> picked = pickVariantFiles(same);
    if (!picked)
        return files;
    FontVariantFiles out = files;
    if (!out.bold)
        out.bold = picked->bold;
    if (!out.italic)
        out.italic = picked->italic;
    if (!out.boldItalic)
        out.boldItalic = picked->boldItalic;
    return out;
}
