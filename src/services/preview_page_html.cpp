#include "services/preview_page_html.h"

#include "core_bridge_generated.h"
#include "l10n/app_localizations.h"
#include "platform/app_error.h"

#include <QCoreApplication>
#include <QFile>

// Outside any namespace, as Q_INIT_RESOURCE requires.
void initPreviewPageResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(tulm_preview_page);
        return true;
    }();
    (void)done;
}

namespace {

QString readPiece(const char* name) {
    QFile file(QStringLiteral(":/assets/html-page-pieces/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("page piece assets/html-page-pieces/%1 is missing")
                             .arg(QLatin1String(name)));
    return QString::fromUtf8(file.readAll());
}

PreviewPagePieces readPieces() {
    PreviewPagePieces pieces;
    pieces.prism = readPiece("prism.html");
    pieces.mathCodeRuntime = readPiece("preview-math-code-runtime.html");
    pieces.katex = readPiece("katex.html");
    pieces.screenshotFix = readPiece("screenshot-fix.html");
    pieces.init = readPiece("init.html");
    pieces.incrementalShell = readPiece("preview-incremental-shell.html");
    pieces.footer = readPiece("TulmNote-footer.html");
    pieces.outline = readPiece("outline.html");
    return pieces;
}

const QChar LF = QLatin1Char('\n');

// Items shared by the page and the shell: doctype, html element and the fixed head lines.
void appendHeadStart(QString& out, AppBrightness brightness) {
    out += QStringLiteral("<!DOCTYPE html>\n<html lang=\"");
    out += previewPageLanguage();
    out += QStringLiteral("\" class=\"");
    out += brightness == AppBrightness::Dark ? QStringLiteral("dark") : QStringLiteral("light");
    out += QStringLiteral("\">\n<head>\n");
    out += QStringLiteral("  <meta charset=\"UTF-8\">\n");
    out += QStringLiteral("  <meta name=\"viewport\" content=\"width=device-width, "
                          "initial-scale=1.0, maximum-scale=1.0, user-scalable=no\">\n");
    out += QStringLiteral(
        "  <link rel=\"stylesheet\" href=\"quodo://web-static/quodo-preview.css\">\n");
}

// The footer piece with its credit in the interface's language: a screenshot is made for the
// user who takes it, and the language can change after the pieces were read.
QString screenshotFooter(const QString& piece) {
    QString footer = piece;
    return footer.replace(
        QStringLiteral("{{madeWith}}"),
        QCoreApplication::translate("PreviewPage", "Made with Tulm Note").toHtmlEscaped());
}

} // namespace

QString previewPageLanguage() {
    const std::shared_ptr<const AppLocalizations> texts = AppLocalizations::current();
    return texts ? texts->locale().toLanguageTag() : QStringLiteral("en");
}

const PreviewPagePieces& PreviewPagePieces::fromBundle() {
    // Read once: the bundle does not change while the application runs.
    initPreviewPageResources();
    static const PreviewPagePieces pieces = readPieces();
    return pieces;
}

QString assemblePreviewPage(const QString& coreHtml, AppBrightness brightness, bool isScreenshot,
                            const PreviewPagePieces& pieces) {
    QString out;
    out.reserve(coreHtml.size() + 4096);
    appendHeadStart(out, brightness);
    out += pieces.prism + LF + pieces.mathCodeRuntime + LF + pieces.katex + LF;
    out += (isScreenshot ? pieces.screenshotFix : QString()) + LF;
    out += pieces.init + LF;
    out += QStringLiteral("</head>\n<body class=\"markdown-body ");
    if (!isScreenshot)
        out += QStringLiteral("fab-padding");
    out += QStringLiteral("\">\n");
    out += coreHtml + LF;
    out += (isScreenshot ? screenshotFooter(pieces.footer) : QString()) + LF;
    out += (isScreenshot ? QString() : pieces.outline) + LF;
    out += QStringLiteral("</body>\n</html>\n");
    return out;
}

QString assemblePreviewShell(AppBrightness brightness, const PreviewPagePieces& pieces) {
    QString out;
    appendHeadStart(out, brightness);
    out += pieces.prism + LF + pieces.mathCodeRuntime + LF + pieces.katex + LF + pieces.init +
           LF + pieces.incrementalShell + LF;
    out += QStringLiteral("</head>\n<body>\n<div id=\"preview-root\" class=\"markdown-body "
                          "fab-padding\"></div>\n");
    out += pieces.outline + LF + QStringLiteral("</body>\n</html>\n");
    return out;
}

QCoro::Task<QString> sitroxMarkdownToHtml(CoreLibApi& core, QString markdown,
                                          AppBrightness brightness, bool isScreenshot) {
    const QString html = co_await core.markdownToHtml(markdown);
    co_return assemblePreviewPage(html, brightness, isScreenshot, PreviewPagePieces::fromBundle());
}

QCoro::Task<QString> sitroxMarkdownPreviewShellHtml(AppBrightness brightness) {
    co_return assemblePreviewShell(brightness, PreviewPagePieces::fromBundle());
}
