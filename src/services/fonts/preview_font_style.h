#pragma once

#include "models/fonts/font_records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The preview page's font rules: @font-face rules for the primary family's faces and the
// custom property --quodo-preview-font-family that the page's style sheet reads.
struct PreviewFontStyle {
    static QString buildStyleSheet(const std::optional<QStringList>& families,
                                   const std::optional<QHash<QString, QString>>& webFaces,
                                   const std::optional<FontVariantFiles>& faceFiles);
    static QString fontFamilyCssValue(const QStringList& families);
    static QString userFontUrl(const QString& fileName);
    static QString webFontFaceUrl(const QString& webFaceFileName);
    static QString cssFormatForFileName(const QString& fileName);
    // A CSS string literal's content: backslash and quote escaped, control characters as
    // CSS escapes (a line break would end the declaration).
    static QString escapeCssString(const QString& text);

    // The style sheet for `fontId` with the documents folder's manifest and web-face cache:
    // blocking disk work (it may cut faces), for a worker thread. Never throws.
    static QString styleSheetForFont(const QString& documents, const std::optional<QString>& fontId,
                                     const QString& systemLocaleTag);
};
