#pragma once

#include "models/fonts/font_records.h"

#include <QString>
#include <QStringList>

#include <optional>

enum class FontVariant { regular, bold, italic, boldItalic };
// The diagnostic text form: "_Variant." and the face class, e.g. "_Variant.boldItalic".
QString fontVariantText(FontVariant variant);

// Which file of a font is which face, and which font a loose file belongs to.
struct FontVariantUtils {
    // A name with an inner "." whose extension is ttf, otf, ttc or otc (any case).
    static bool isFontFileName(const QString& name);
    // Ends with ".ttc" or ".otc" (any case).
    static bool isCollectionFileName(const QString& name);
    // The text before the first "-"; the whole name when that is empty or there is no "-".
    static QString fontIdFromFileName(const QString& name);
    // A whole word medium, semibold, semi_bold, demi, demibold or demi_bold in a lower-cased name.
    static bool hasBoldSlotAlias(const QString& lowerName);
    static FontVariant guessVariantFromFileName(const QString& name);
    // The faces among `names`, visited in order; none without a regular face.
    static std::optional<FontVariantFiles> pickVariantFiles(const QStringList& names);
    // Every face filled: bold and italic fall back to regular, bold italic to bold, italic,
    // regular.
    static FontVariantFiles resolveFallback(const FontVariantFiles& files);
    // Absent faces of `files` filled from the disk names of the same font id.
    static FontVariantFiles reconcileMissingVariants(const FontVariantFiles& files,
                                                     const QStringList& diskNames,
                                                     const QString& fontId);
};
