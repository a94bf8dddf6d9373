#include "services/preview_page_html.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// One letter per piece, so the joins show exactly.
PreviewPagePieces letters() {
    PreviewPagePieces p;
    p.prism = "P";
    p.mathCodeRuntime = "R";
    p.katex = "K";
    p.screenshotFix = "S";
    p.init = "I";
    p.incrementalShell = "H";
    p.footer = "F";
    p.outline = "O";
    return p;
}

const QString kHead = QStringLiteral(
    "<head>\n"
    "  <meta charset=\"UTF-8\">\n"
    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
    "maximum-scale=1.0, user-scalable=no\">\n"
    "  <link rel=\"stylesheet\" href=\"quodo://web-static/quodo-preview.css\">\n");

TEST(PreviewPageHtmlTest, PagesJoinThePiecesExactly) {
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    const PreviewPagePieces p = letters();
    const Case cases[] = {
        {"full page, light", assemblePreviewPage("<p>x</p>", AppBrightness::Light, false, p),
         "<!DOCTYPE html>\n<html lang=\"en-US\" class=\"light\">\n" + kHead +
             "P\nR\nK\n\nI\n</head>\n<body class=\"markdown-body fab-padding\">\n<p>x</p>\n\nO\n"
             "</body>\n</html>\n"},
        {"full page, dark", assemblePreviewPage("<p>x</p>", AppBrightness::Dark, false, p),
         "<!DOCTYPE html>\n<html lang=\"en-US\" class=\"dark\">\n" + kHead +
             "P\nR\nK\n\nI\n</head>\n<body class=\"markdown-body fab-padding\">\n<p>x</p>\n\nO\n"
             "</body>\n</html>\n"},
        {"screenshot: fix and footer, no outline",
         assemblePreviewPage("<p>x</p>", AppBrightness::Light, true, p),
         "<!DOCTYPE html>\n<html lang=\"en-US\" class=\"light\">\n" + kHead +
             "P\nR\nK\nS\nI\n</head>\n<body class=\"markdown-body \">\n<p>x</p>\nF\n\n"
             "</body>\n</html>\n"},
        {"empty note still makes a whole page",
         assemblePreviewPage("", AppBrightness::Light, false, p),
         "<!DOCTYPE html>\n<html lang=\"en-US\" class=\"light\">\n" + kHead +
             "P\nR\nK\n\nI\n</head>\n<body class=\"markdown-body fab-padding\">\n\n\nO\n"
             "</body>\n</html>\n"},
        {"shell", assemblePreviewShell(AppBrightness::Dark, p),
         "<!DOCTYPE html>\n<html lang=\"en-US\" class=\"dark\">\n" + kHead +
             "P\nR\nK\nI\nH\n</head>\n<body>\n"
             "<div id=\"preview-root\" class=\"markdown-body fab-padding\"></div>\nO\n"
             "</body>\n</html>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(PreviewPageHtmlTest, BundledPiecesLoadOnlyBundledScriptsUnderAStrictPolicy) {
    const PreviewPagePieces& pieces = PreviewPagePieces::fromBundle();
    const QString shell = assemblePreviewShell(AppBrightness::Light, pieces);
    // The policy comes before the first script, and allows no inline or remote script.
    const qsizetype policy = shell.indexOf("Content-Security-Policy");
    ASSERT_GE(policy, 0);
    EXPECT_LT(policy, shell.indexOf("<script"));
    const QString policyLine = shell.mid(policy, shell.indexOf('\n', policy) - policy);
    EXPECT_TRUE(policyLine.contains("script-src quodo:;")) << policyLine.toStdString();
    EXPECT_FALSE(policyLine.contains("unsafe-eval"));
    // Web images only, over https: no script, frame or connection reaches the web.
    EXPECT_TRUE(policyLine.contains(QRegularExpression("img-src [^;]*https:")))
        << policyLine.toStdString();
    EXPECT_FALSE(policyLine.contains("http:")) << policyLine.toStdString();
    for (const char* directive : {"script-src", "frame-src", "connect-src", "default-src"}) {
        const qsizetype at = policyLine.indexOf(QLatin1String(directive));
        if (at >= 0)
            EXPECT_FALSE(policyLine.mid(at, policyLine.indexOf(';', at) - at).contains("http"))
                << directive;
    }
    EXPECT_FALSE(shell.contains("<script>")) << "inline scripts would need 'unsafe-inline'";
    // Nothing of a note in the shell: its root is empty.
    EXPECT_TRUE(shell.contains("<div id=\"preview-root\" class=\"markdown-body fab-padding\"></div>"));
    for (const QString& src : {QStringLiteral("quodo://web-static/preview-math-code-runtime.js"),
                               QStringLiteral("quodo://web-static/preview-init.js")})
        EXPECT_TRUE(shell.contains(src)) << src.toStdString();
    // The typesetting libraries come only with a note that has math or code.
    for (const QString& src : {QStringLiteral("quodo://web-static/prism/prism-bundle.js"),
                               QStringLiteral("quodo://web-static/katex/katex.min.js")})
        EXPECT_FALSE(shell.contains(src)) << src.toStdString();
    const QString screenshot = assemblePreviewPage("", AppBrightness::Light, true, pieces);
    EXPECT_FALSE(screenshot.contains("preview-outline.js"));
    EXPECT_TRUE(screenshot.contains("quodo-footer"));
}

TEST(PreviewPageHtmlTest, TheScreenshotCreditIsInTheInterfaceLanguage) {
    PreviewPagePieces pieces = letters();
    pieces.footer = QStringLiteral("<footer>{{madeWith}}</footer>");
    const struct {
        const char* language;
        const char* credit;
        // The page's language, so the web engine draws Han text and full-width punctuation in
        // the interface language's forms.
        const char* html;
    } cases[] = {
        {"en_US", "<footer>Made with Tulm Note</footer>", "<html lang=\"en-US\" "},
        {"zh_CN", "<footer>使用 Tulm Note 制作</footer>", "<html lang=\"zh-CN\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        testing_support::ScopedAppLanguage language(QString::fromLatin1(c.language));
        const QString page = assemblePreviewPage("<p>x</p>", AppBrightness::Light, true, pieces);
        EXPECT_TRUE(page.contains(QString::fromUtf8(c.credit))) << page.toStdString();
        EXPECT_TRUE(page.contains(QLatin1String(c.html))) << page.toStdString();
        EXPECT_TRUE(
            assemblePreviewShell(AppBrightness::Light, pieces).contains(QLatin1String(c.html)));
        EXPECT_FALSE(page.contains("{{"));
        // Only the screenshot carries it.
        EXPECT_FALSE(
            assemblePreviewPage("", AppBrightness::Light, false, pieces).contains("footer"));
    }
    // The bundled piece takes the credit too.
    const QString bundled =
        assemblePreviewPage("", AppBrightness::Light, true, PreviewPagePieces::fromBundle());
    EXPECT_TRUE(bundled.contains("Made with Tulm Note"));
    EXPECT_FALSE(bundled.contains("{{"));
}

} // namespace

#include "theme/app_theme.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The preview page's background is the window's own in both themes, so no seam shows around it.
TEST(PreviewPageStyle, TheBackgroundIsTheWindowsOwnInBothThemes) {
    QFile css(QStringLiteral(":/assets/web-static/quodo-preview.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(css.readAll());
    const auto background = [&](const QString& selector) {
        const QRegularExpression block(QRegularExpression::escape(selector) +
                                       QStringLiteral("\\s*\\{[^}]*--quodo-bg:\\s*(#[0-9a-fA-F]{6})"));
        const QRegularExpressionMatch match = block.match(text);
        return match.hasMatch() ? QColor(match.captured(1)) : QColor();
    };
    EXPECT_EQ(background(QStringLiteral("html.light")),
              AppTheme::build(AppBrightness::Light, QString()).scaffoldBackground);
    EXPECT_EQ(background(QStringLiteral("html.dark")),
              AppTheme::build(AppBrightness::Dark, QString()).scaffoldBackground);
}

} // namespace
