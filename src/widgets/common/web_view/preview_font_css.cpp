#include "widgets/common/web_view/preview_font_css.h"

#include "platform/logger.h"
#include "widgets/common/web_view/web_view_controller.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <exception>

namespace PreviewFontCss {

namespace {

// A CSS string literal: the id is user input and must not end the declaration or the rule.
QString cssString(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\%1 ").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

} // namespace

QString styleSheet(const std::optional<QString>& fontId) {
    const QString id = fontId ? fontId->trimmed() : QString();
    if (id.isEmpty())
        return {};
    // The page's default families stay behind the chosen one for glyphs it lacks.
    return QStringLiteral(":root { --quodo-preview-font-family: %1, -apple-system, \"Segoe UI\", "
                          "\"Noto Sans\", Helvetica, Arial, sans-serif; }")
        .arg(cssString(id));
}

QString injectionScript(const QString& css) {
    // JSON quoting keeps the sheet a string whatever it holds.
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{css}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function(){var css=%1[0];var id=%2;"
                          "var el=document.getElementById(id);"
                          "if(!el){el=document.createElement('style');el.id=id;"
                          "(document.head||document.documentElement).appendChild(el);}"
                          "el.textContent=css;return true;})();")
        .arg(literal, QStringLiteral("'%1'").arg(QLatin1String(kStyleElementId)));
}

} // namespace PreviewFontCss

void applyPreviewFontCssToWebView(WebViewController* controller,
                                  const std::optional<QString>& fontId) {
    if (!controller)
        return;
    try {
        controller->evaluateJavaScript(
            PreviewFontCss::injectionScript(PreviewFontCss::styleSheet(fontId)));
    } catch (const std::exception& e) {
        appLog().warning(QStringLiteral("applyPreviewFontCssToWebView: ") +
                         QString::fromUtf8(e.what()));
    }
}
