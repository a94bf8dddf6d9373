#include "services/assets/asset_paths.h"

#include <QSet>

std::optional<QString> assetExtensionFromPath(const QString& path)
{
    QString normalized = path;
    normalized.replace(u'\\', u'/');
    const qsizetype dot = normalized.lastIndexOf(u'.');
    if (dot < 0 || dot < normalized.lastIndexOf(u'/') || dot == normalized.size() - 1)
        return std::nullopt;
    // Only letters and digits: the extension ends up in a Markdown link and a file name, where
    // a blank, a bracket or a line break would break either.
    QString extension;
    for (const QChar c : normalized.mid(dot + 1).toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            extension += c;
    }
    if (extension.isEmpty())
        return std::nullopt;
    return extension;
}

bool isAssetImageExtension(const QString& extension)
{
    static const QSet<QString> images{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("svg")};
    return images.contains(extension);
}

bool skipsAssetThumbnails(const QString& extension)
{
    return extension == u"gif" || extension == u"svg";
}

QString assetBaseName(const QString& path)
{
    QString normalized = path;
    normalized.replace(u'\\', u'/');
    const qsizetype slash = normalized.lastIndexOf(u'/');
    if (slash < 0 || slash == normalized.size() - 1)
        return normalized;
    return normalized.mid(slash + 1);
}

QString assetStoreRelativePath(const QString& digestHex, const QString& extension)
{
    return QStringLiteral("uploads/") + digestHex.left(2) + u'/' + digestHex.mid(2, 2) + u'/' +
           digestHex + u'.' + extension;
}

QString assetUrl(const QString& digestHex, const QString& extension)
{
    return QStringLiteral("quodo://assets/") + digestHex.left(12) + u'.' + extension;
}

std::optional<QString> sniffImageExtension(const QByteArray& head)
{
    auto at = [&](qsizetype offset, QByteArrayView magic) {
        return head.size() >= offset + magic.size() && head.mid(offset, magic.size()) == magic;
    };
    if (at(0, "\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (at(0, "\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    if (at(0, "GIF87a") || at(0, "GIF89a"))
        return QStringLiteral("gif");
    if (at(0, "RIFF") && at(8, "WEBP"))
        return QStringLiteral("webp");
    if (at(0, "BM") && head.size() >= 26)
        return QStringLiteral("bmp");
    if (at(0, QByteArrayView("II*\0", 4)) || at(0, QByteArrayView("MM\0*", 4)))
        return QStringLiteral("tif");
    if (at(4, "ftyp")) {
        if (at(8, "avif") || at(8, "avis"))
            return QStringLiteral("avif");
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            if (at(8, brand))
                return QStringLiteral("heic");
    }
    if (head.left(1024).contains("<svg"))
        return QStringLiteral("svg");
    return std::nullopt;
}
