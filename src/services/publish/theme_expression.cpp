#include "services/publish/theme_expression.h"

#include "platform/app_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QRegularExpression& ownerOrNamePattern() {
    static const QRegularExpression re(
        QStringLiteral("^[a-zA-Z0-9](?:[a-zA-Z0-9]|-(?=[a-zA-Z0-9])){0,38}$"));
    return re;
}

const QRegularExpression& versionPattern() {
    static const QRegularExpression re(QStringLiteral(
        "^v?(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)(?:-[0-9A-Za-z.-]+)?(?:\\+[0-9A-Za-z.-]+)?$"));
    return re;
}

const QRegularExpression& zipBasenamePattern() {
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9._-]*\\.zip$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool isWebScheme(const QString& lower) {
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

// A trimmed, non-empty zip file name without a folder part.
std::optional<QString> plainZipName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || !trimmed.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) ||
        trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\')))
        return std::nullopt;
    return trimmed;
}

} // namespace

ThemeExpressionClassification ThemeExpressionParser::classify(const QString& expression) {
    const QString trimmed = expression.trimmed();
    if (trimmed.isEmpty())
        return {ThemeExpressionKind::invalid, trimmed};
    const QString lower = trimmed.toLower();
    if (isWebScheme(lower))
        return {ThemeExpressionKind::downloadUrl, trimmed};
    if (lower.endsWith(QLatin1String(".zip")))
        return {ThemeExpressionKind::localZip, trimmed};
    if (tryParseThemeRef(trimmed))
        return {ThemeExpressionKind::remoteRef, trimmed};
    return {ThemeExpressionKind::invalid, trimmed};
}

std::optional<ParsedThemeRef> ThemeExpressionParser::tryParseThemeRef(const QString& expression) {
    const QString trimmed = expression.trimmed();
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
    const QString reference = at < 0 ? trimmed : trimmed.left(at);
    const std::optional<QString> version =
        at < 0 ? std::nullopt : std::optional<QString>(trimmed.mid(at + 1));
    const QStringList pieces = reference.split(QLatin1Char('/'));
    if (pieces.size() > 2)
        return std::nullopt;
    const QString owner = pieces.size() == 1 ? QStringLiteral("sitrox") : pieces[0];
    const QString name = pieces.size() == 1 ? pieces[0] : pieces[1];
    if (owner.isEmpty() || name.isEmpty() || !ownerOrNamePattern().match(owner).hasMatch() ||
        !ownerOrNamePattern().match(name).hasMatch())
        return std::nullopt;
    if (version) {
        QString v = version->trimmed();
        if (v.startsWith(QLatin1Char('v')))
            v.remove(0, 1);
        if (v.isEmpty() || !versionPattern().match(v).hasMatch())
            return std::nullopt;
    }
    return ParsedThemeRef{name};
}

QString ThemeUrlBasename::parse(const QString& url) {
    const QString trimmed = url.trimmed();
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty())
        throw FormatError(QStringLiteral("invalid URL: ") + trimmed);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw FormatError(QStringLiteral("URL must be http or https: ") + trimmed);
    const QStringList segments =
        parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty())
        throw FormatError(QStringLiteral("URL path has no basename: ") + trimmed);
    const QString last = segments.last();
    if (!zipBasenamePattern().match(last).hasMatch())
        throw FormatError(QStringLiteral("URL must point to a .zip file: ") + last);
    return last;
}

std::optional<QString> ThemeUrlBasename::validationError(const QString& url) {
    try {
        parse(url);
        return std::nullopt;
    } catch (const FormatError& error) {
        return error.message();
    }
}

QString ThemePaths::cacheThemesDir(const QString& documents) {
    return documents + QStringLiteral("/cache/themes");
}

QString ThemePaths::uploadThemesDir(const QString& documents) {
    return documents + QStringLiteral("/user/upload_themes");
}

QString ThemePaths::cachedZipFileForUrl(const QString& documents, const QString& url) {
    const QString trimmed = url.trimmed();
    const QString basename = ThemeUrlBasename::parse(trimmed);
    const QByteArray digest =
        QCryptographicHash::hash(trimmed.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return cacheThemesDir(documents) + QLatin1Char('/') + QString::fromLatin1(digest) +
           QLatin1Char('-') + basename;
}

std::optional<QString> ThemePaths::resolveLocalZipFile(const QString& documents,
                                                       const QString& name) {
    const std::optional<QString> plain = plainZipName(name);
    if (!plain)
        return std::nullopt;
    for (const QString& dir : {cacheThemesDir(documents), uploadThemesDir(documents)}) {
        const QString path = dir + QLatin1Char('/') + *plain;
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

void ThemePaths::deleteCachedZipForUrl(const QString& documents, const QString& url) {
    const QString path = cachedZipFileForUrl(documents, url);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw StateError(QStringLiteral("cannot delete ") + path);
}

std::optional<QString> ThemeExpressionValidator::validateForSave(const QString& expression,
                                                                 const QString& documents) {
    const ThemeExpressionClassification c = ThemeExpressionParser::classify(expression);
    if (c.expression.isEmpty())
        return QString::fromLatin1(ThemeErrorKey::empty);
    switch (c.kind) {
    case ThemeExpressionKind::invalid:
        return QString::fromLatin1(ThemeErrorKey::invalid);
    case ThemeExpressionKind::downloadUrl:
        return validateDownloadUrlSync(c.expression);
    case ThemeExpressionKind::localZip:
        if (c.expression.contains(QLatin1Char('/')) || c.expression.contains(QLatin1Char('\\')))
            return QString::fromLatin1(ThemeErrorKey::localZipInvalidName);
        if (!ThemePaths::resolveLocalZipFile(documents, c.expression))
            return QString::fromLatin1(ThemeErrorKey::localZipNotFound);
        return std::nullopt;
    case ThemeExpressionKind::remoteRef:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> ThemeExpressionValidator::validateDownloadUrlSync(const QString& url) {
    if (ThemeUrlBasename::validationError(url))
        return QString::fromLatin1(ThemeErrorKey::urlZipInvalid);
    return std::nullopt;
}
