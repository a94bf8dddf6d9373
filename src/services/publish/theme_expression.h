#pragma once

#include <QString>

#include <optional>

// The one line of text that names a site's theme: a catalogue reference ("owner/name@1.2.0",
// owner and version optional), the file name of a theme zip in one of the two local theme
// folders, or the http(s) address of a theme zip.
enum class ThemeExpressionKind { remoteRef, localZip, downloadUrl, invalid };

struct ThemeExpressionClassification {
    ThemeExpressionKind kind = ThemeExpressionKind::invalid;
    QString expression; // trimmed

    bool operator==(const ThemeExpressionClassification&) const = default;
};

struct ParsedThemeRef {
    QString name;

    bool operator==(const ParsedThemeRef&) const = default;
};

// The theme used when a site names none.
inline constexpr const char* kDefaultThemeExpression = "sitrox/paper";

struct ThemeExpressionParser {
    static ThemeExpressionClassification classify(const QString& expression);
    static std::optional<ParsedThemeRef> tryParseThemeRef(const QString& expression);
};

// The zip file name at the end of a theme URL.
struct ThemeUrlBasename {
    // The last non-empty path segment when it is a plain zip file name; throws FormatError
    // ("invalid URL: …", "URL must be http or https: …", "URL path has no basename: …",
    // "URL must point to a .zip file: …").
    static QString parse(const QString& url);
    // parse()'s message, or none when the URL is acceptable.
    static std::optional<QString> validationError(const QString& url);
};

// Where theme zips live below the documents folder.
struct ThemePaths {
    // <documents>/cache/themes: downloaded URL themes.
    static QString cacheThemesDir(const QString& documents);
    // <documents>/user/upload_themes: zips the user picked.
    static QString uploadThemesDir(const QString& documents);
    // The cache file of a URL theme: named by a digest of the whole URL and the URL's file
    // name, so two URLs ending in the same file name do not share a zip. Throws as
    // ThemeUrlBasename::parse.
    static QString cachedZipFileForUrl(const QString& documents, const QString& url);
    // The zip of that plain file name in the theme cache, else in the upload folder; none when
    // neither has it or the name is not a plain zip file name.
    static std::optional<QString> resolveLocalZipFile(const QString& documents,
                                                      const QString& name);
    static void deleteCachedZipForUrl(const QString& documents, const QString& url);
};

// Error keys of a save-time check of a theme expression.
namespace ThemeErrorKey {
inline constexpr const char* empty = "empty";
inline constexpr const char* invalid = "invalid";
inline constexpr const char* localZipInvalidName = "local_zip_invalid_name";
inline constexpr const char* localZipNotFound = "local_zip_not_found";
inline constexpr const char* urlZipInvalid = "url_zip_invalid";
} // namespace ThemeErrorKey

struct ThemeExpressionValidator {
    // An error key, or none when the expression can be saved. Looks at the local theme folders
    // below `documents` for a zip name; does not consult the catalogue.
    static std::optional<QString> validateForSave(const QString& expression,
                                                  const QString& documents);
    static std::optional<QString> validateDownloadUrlSync(const QString& url);
};
