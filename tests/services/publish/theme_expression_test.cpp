// Theme expressions: how a line of text names a theme, and where its zip is looked for.
#include "platform/app_error.h"
#include "services/publish/theme_expression.h"
#include "services/publish/theme_upload.h"
#include "support/test_coro.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using testing_support::makeTempDir;
using testing_support::runTask;

namespace {

TEST(ThemeExpression, ClassifiesAndParsesReferences) {
    using K = ThemeExpressionKind;
    const struct {
        const char* text;
        K kind;
        const char* name; // the parsed reference's name, "" when none
    } cases[] = {
        {"paper", K::remoteRef, "paper"},
        {" sitrox/paper ", K::remoteRef, "paper"},
        {"me/my-theme@1.2.3", K::remoteRef, "my-theme"},
        {"me/t@v1.2.3-beta.1+build.5", K::remoteRef, "t"},
        {"me/t@", K::invalid, ""},
        {"me/t@1.2", K::invalid, ""},
        {"me/t@01.2.3", K::invalid, ""},
        {"a/b/c", K::invalid, ""},
        {"-me/t", K::invalid, ""},
        {"m--e/t", K::invalid, ""},
        {"me-/t", K::invalid, ""},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/t", K::invalid, ""}, // 40 characters
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/t", K::remoteRef, "t"}, // 39
        {"/t", K::invalid, ""},
        {"", K::invalid, ""},
        {"   ", K::invalid, ""},
        {"theme.ZIP", K::localZip, ""},
        {"sub/theme.zip", K::localZip, ""},
        {"HTTPS://host/t.zip", K::downloadUrl, ""},
        {"http://host/t", K::downloadUrl, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto classified = ThemeExpressionParser::classify(QString::fromUtf8(c.text));
        EXPECT_EQ(classified.kind, c.kind);
        EXPECT_EQ(classified.expression, QString::fromUtf8(c.text).trimmed());
        const auto parsed = ThemeExpressionParser::tryParseThemeRef(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed ? parsed->name : QString(), QString::fromUtf8(c.name));
    }
}

TEST(ThemeExpression, UrlFileNames) {
    const struct {
        const char* url;
        const char* name;    // "" when refused
        const char* message; // the start of the refusal
    } cases[] = {
        {"https://h.test/a/theme-1.0.zip", "theme-1.0.zip", ""},
        {"https://h.test/a/theme.zip/", "theme.zip", ""},
        {"https://h.test/a/T.ZIP?x=1#f", "T.ZIP", ""},
        {"https://h.test/a/my%20theme.zip", "", "URL must point to a .zip file: my theme.zip"},
        {"https://h.test", "", "URL path has no basename: https://h.test"},
        {"https://h.test/a/theme", "", "URL must point to a .zip file: theme"},
        {"ftp://h.test/t.zip", "", "URL must be http or https: "},
        {"no url", "", "invalid URL: no url"},
        {"https://h.test/a/.zip", "", "URL must point to a .zip file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QString url = QString::fromUtf8(c.url);
        const auto error = ThemeUrlBasename::validationError(url);
        if (*c.name) {
            EXPECT_EQ(ThemeUrlBasename::parse(url), QString::fromUtf8(c.name));
            EXPECT_FALSE(error);
            EXPECT_FALSE(ThemeExpressionValidator::validateDownloadUrlSync(url));
        } else {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->startsWith(QString::fromUtf8(c.message))) << error->toStdString();
            EXPECT_EQ(ThemeExpressionValidator::validateDownloadUrlSync(url), QStringLiteral("url_zip_invalid"));
        }
    }
    // Two URLs ending in the same file name get two cache files.
    EXPECT_NE(ThemePaths::cachedZipFileForUrl(QStringLiteral("/d"), QStringLiteral("https://a.test/t.zip")),
              ThemePaths::cachedZipFileForUrl(QStringLiteral("/d"), QStringLiteral("https://b.test/t.zip")));
    EXPECT_TRUE(ThemePaths::cachedZipFileForUrl(QStringLiteral("/d"), QStringLiteral("https://a.test/t.zip"))
                    .endsWith(QLatin1String("-t.zip")));
}

TEST(ThemeExpression, LocalZipsAreFoundInTheCacheFirstAndSaveTimeChecksName) {
    const QString documents = makeTempDir();
    QDir().mkpath(ThemePaths::cacheThemesDir(documents));
    QDir().mkpath(ThemePaths::uploadThemesDir(documents));
    for (const QString& file : {ThemePaths::cacheThemesDir(documents) + "/both.zip",
                                ThemePaths::uploadThemesDir(documents) + "/both.zip",
                                ThemePaths::uploadThemesDir(documents) + "/mine.zip"}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("zip");
    }
    EXPECT_EQ(ThemePaths::resolveLocalZipFile(documents, QStringLiteral("both.zip")),
              ThemePaths::cacheThemesDir(documents) + "/both.zip");
    EXPECT_EQ(ThemePaths::resolveLocalZipFile(documents, QStringLiteral(" mine.zip ")),
              ThemePaths::uploadThemesDir(documents) + "/mine.zip");
    EXPECT_FALSE(ThemePaths::resolveLocalZipFile(documents, QStringLiteral("../user/upload_themes/mine.zip")));

    const struct {
        const char* expression;
        const char* key; // "" when it can be saved
    } cases[] = {
        {"", "empty"},          {"a b", "invalid"},
        {"mine.zip", ""},       {"gone.zip", "local_zip_not_found"},
        {"x/mine.zip", "local_zip_invalid_name"}, {"x\\mine.zip", "local_zip_invalid_name"},
        {"https://h/t", "url_zip_invalid"},       {"https://h/t.zip", ""},
        {"someone/else", ""}, // the catalogue is not consulted when saving
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const auto key = ThemeExpressionValidator::validateForSave(QString::fromUtf8(c.expression), documents);
        EXPECT_EQ(key.value_or(QString()), QString::fromUtf8(c.key));
    }
}

TEST(ThemeUpload, CopiesUnderTheFilesOwnNameAndRefusesOtherFiles) {
    const QString documents = makeTempDir();
    const QString source = makeTempDir() + "/My Theme.Zip";
    {
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("first");
    }
    EXPECT_EQ(runTask(ThemeUpload::saveThemeZip(source, documents)), QStringLiteral("My Theme.Zip"));
    {
        QFile out(source);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("second");
    }
    runTask(ThemeUpload::saveThemeZip(source, documents));
    QFile copied(ThemePaths::uploadThemesDir(documents) + "/My Theme.Zip");
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "second");
    EXPECT_THROW(runTask(ThemeUpload::saveThemeZip(makeTempDir() + "/notes.txt", documents)), ArgumentError);
}

} // namespace
