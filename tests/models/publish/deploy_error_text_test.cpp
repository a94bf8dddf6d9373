#include "models/publish/deploy_error_text.h"

#include "core_bridge/core_errors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ScopedAppLanguage;

// The core's own messages, as a deploy, a validation or a project list fails, become
// sentences without wrappers, class names or curl's words.
TEST(DeployErrorText, CoreMessagesBecomeSentences) {
    const struct {
        const char* detail;
        const char* sentence;
    } cases[] = {
        {"", ""},
        {"CoreCallError(The request to api.vercel.com failed: Couldn't resolve host name)",
         "Could not reach api.vercel.com. Check the internet connection, then try again."},
        {"Netlify answered 401: Access Denied",
         "Netlify did not accept the token. Check the token in Settings, then try again."},
        {"CoreCallError(Vercel answered 403: forbidden)",
         "Vercel did not accept the token. Check the token in Settings, then try again."},
        {"Vercel answered 404: not found",
         "Vercel could not find the project. Choose the project again, then try again."},
        {"Netlify answered 502: <html><body>Bad gateway</body></html>",
         "Netlify is not available right now (error 502). Try again later."},
        {"Netlify answered 400 with something that is not JSON",
         "Netlify refused the request (error 400). The details are in the log."},
        {"Vercel answered a project list without projects",
         "Vercel gave an answer this version cannot read. Try again later."},
        {"The Netlify site abc does not exist or the token cannot reach it",
         "Netlify could not find the project, or the token cannot reach it. Choose the project "
         "again or check the token in Settings."},
        {"No access token is set for Vercel",
         "No token is set for Vercel. Add one in Settings, then try again."},
        {"The export failed: the theme's template note.mustache failed: x",
         "The site could not be built. The export log tells why."},
        {"The deploy was stopped", "The deploy was stopped."},
        {"something nobody expected", "The deploy failed. Try again; the details are in the log."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        const QString sentence = deployErrorSentence(QString::fromUtf8(c.detail));
        EXPECT_EQ(sentence, QString::fromUtf8(c.sentence));
        EXPECT_FALSE(sentence.contains(QLatin1String("CoreCallError")));
    }
}

TEST(DeployErrorText, SentencesFollowTheLanguageAndDetailsLoseTheirWrapper) {
    const ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    EXPECT_EQ(deployErrorSentence(QStringLiteral("Netlify answered 401: Access Denied")),
              QStringLiteral("Netlify 不接受该令牌，请在设置中检查令牌后重试。"));
    EXPECT_EQ(deployErrorDetail(CoreCallError(QStringLiteral("Netlify answered 401"))),
              QStringLiteral("Netlify answered 401"));
    EXPECT_EQ(deployErrorDetail(std::runtime_error("plain")), QStringLiteral("plain"));
}

} // namespace
