#include "services/fonts/preview_font_style.h"

#include "models/fonts/font_display_name.h"
#include "platform/logger.h"
#include "services/fonts/collection_face_extract.h"
#include "services/fonts/font_manifest_service.h"

#include <QUrl>

namespace {

const QString kSystemStack = QStringLiteral("system-ui, sans-serif");

QString quoted(const QString& family) {
    return QLatin1Char('"') + PreviewFontStyle::escapeCssString(family) + QLatin1Char('"');
}

QStringList cleaned(const std::optional<QStringList>& families) {
    QStringList out;
    if (families)
        for (const QString& f : *families)
            if (!f.trimmed().isEmpty())
                out << f.trimmed();
    return out;
}

} // namespace

QString PreviewFontStyle::escapeCssString(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        } else {
            out += c;
        }
    }
    return out;
}

QString PreviewFontStyle::fontFamilyCssValue(const QStringList& families) {
    const QStringList names = cleaned(families);
    if (names.isEmpty())
        return kSystemStack;
    QStringList parts;
    for (const QString& name : names)
        parts << quoted(name);
    return parts.join(QStringLiteral(", ")) + QStringLiteral(", ") + kSystemStack;
}

QString PreviewFontStyle::userFontUrl(const QString& fileName) {
    return QStringLiteral("quodo://user-fonts/") +
           QString::fromLatin1(QUrl::toPercentEncoding(fileName, "!~*'()"));
}

QString PreviewFontStyle::webFontFaceUrl(const QString& webFaceFileName) {
    return QStringLiteral("quodo://web-font-faces/") +
           QString::fromLatin1(QUrl::toPercentEncoding(webFaceFileName, "!~*'()"));
}

QString PreviewFontStyle::cssFormatForFileName(const QString& fileName) {
    const QString lower = fileName.toLower();
    if (lower.endsWith(QLatin1String(".woff2")))
        return QStringLiteral("woff2");
    if (lower.endsWith(QLatin1String(".woff")))
        return QStringLiteral("woff");
    if (lower.endsWith(QLatin1String(".otf")))
        return QStringLiteral("opentype");
    if (lower.endsWith(QLatin1String(".ttc")) || lower.endsWith(QLatin1String(".otc")))
        return QStringLiteral("collection");
    return QStringLiteral("truetype");
}

QString PreviewFontStyle::buildStyleSheet(const std::optional<QStringList>& families,
                                        const std::optional<QHash<QString, QString>>& webFaces,
                                        const std::optional<FontVariantFiles>& faceFiles) {
    const QStringList names = cleaned(families);
    QString css;
    if (!names.isEmpty() && faceFiles) {
        const QString family = quoted(names.first());
        const auto face = [&](const std::optional<QString>& file, const char* weight, const char* style) {
            const QString name = file ? file->trimmed() : QString();
            if (name.isEmpty())
                return;
            QString url, format;
            if (webFaces && webFaces->contains(name)) {
                url = webFontFaceUrl(webFaces->value(name));
                format = cssFormatForFileName(webFaces->value(name));
            } else {
                url = userFontUrl(name);
                format = cssFormatForFileName(name);
            }
            css += QStringLiteral("@font-face {\n  font-family: ") + family + QStringLiteral(";\n");
            css += QStringLiteral("  src: url(\"") + url + QStringLiteral("\")");
            if (format != QLatin1String("collection"))
                css += QStringLiteral(" format(\"") + format + QStringLiteral("\")");
            css += QStringLiteral(";\n  font-weight: ") + QLatin1String(weight) +
                   QStringLiteral(";\n  font-style: ") + QLatin1String(style) +
                   QStringLiteral(";\n}\n\n");
        };
        face(faceFiles->regular, "400", "normal");
        face(faceFiles->bold, "500", "normal");
        face(faceFiles->bold, "700", "normal");
        face(faceFiles->italic, "400", "italic");
        face(faceFiles->boldItalic, "700", "italic");
    }
    css += QStringLiteral(":root {\n  --quodo-preview-font-family: ") + fontFamilyCssValue(names) +
           QStringLiteral(";\n}\n");
    return css;
}

QString PreviewFontStyle::styleSheetForFont(const QString& documents,
                                          const std::optional<QString>& fontId,
                                          const QString& systemLocaleTag) {
    const QString id = fontId ? fontId->trimmed() : QString();
    if (id.isEmpty())
        return buildStyleSheet(std::nullopt, std::nullopt, std::nullopt);
    try {
        const FontManifest manifest = FontManifestService().read(documents);
        const InstalledFontEntry* entry = manifest.installed.find(id);
        if (!entry)
            return buildStyleSheet(QStringList{id}, std::nullopt, std::nullopt);
        QStringList families = ManifestFontFamilyPick::cssFamilyStack(entry->families, systemLocaleTag);
        if (families.isEmpty())
            families = {id};
        const FontVariantFiles files = ManifestFontFilesResolve::resolve(families.first(), *entry);
        std::optional<QHash<QString, QString>> webFaces;
        if (ManifestFontFilesResolve::isCollectionFiles(files))
            webFaces = WebFaceCache::ensureWebFacesForCollection(documents, families.first(), files, id);
        return buildStyleSheet(families, webFaces, files);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("building the preview font style failed: ") + id +
                           QLatin1Char(' '),
                       error);
        return buildStyleSheet(QStringList{id}, std::nullopt, std::nullopt);
    }
}
