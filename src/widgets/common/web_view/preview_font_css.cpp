#include "widgets/common/web_view/preview_font_css.h"

#include "models/fonts/font_display_name.h"
#include "platform/logger.h"
#include "services/app_documents.h"
#include "services/fonts/preview_font_style.h"
#include "widgets/common/web_view/web_view_controller.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent>

#include <exception>

namespace PreviewFontCss {

QString styleSheet(const std::optional<QString>& fontId) {
    const QString id = fontId ? fontId->trimmed() : QString();
    return PreviewFontStyle::buildStyleSheet(id.isEmpty() ? std::nullopt
                                                          : std::optional<QStringList>(QStringList{id}),
                                             std::nullopt, std::nullopt);
}

QString injectionScript(const QString& css) {
    // JSON quoting keeps the sheet a string whatever it holds.
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{css}).toJson(QJsonDocument::Compact));
    // A late sheet can reach a page that has just begun to load and has no element yet; it is
    // put in once the document is there.
    return QStringLiteral("(function(){var css=%1[0];var id=%2;"
                          "function put(){var el=document.getElementById(id);"
                          "if(!el){var host=document.head||document.documentElement;"
                          "if(!host)return false;"
                          "el=document.createElement('style');el.id=id;host.appendChild(el);}"
                          "el.textContent=css;return true;}"
                          "if(!put())document.addEventListener('DOMContentLoaded',put,{once:true});"
                          "return true;})();")
        .arg(literal, QStringLiteral("'%1'").arg(QLatin1String(kStyleElementId)));
}

} // namespace PreviewFontCss

void applyPreviewFontCssToWebView(WebViewController* controller,
                                  const std::optional<QString>& fontId) {
    if (!controller)
        return;
    const QString id = fontId ? fontId->trimmed() : QString();
    const auto applyNow = [controller, &fontId] {
        try {
            controller->evaluateJavaScript(
                PreviewFontCss::injectionScript(PreviewFontCss::styleSheet(fontId)));
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("injecting the preview font style failed: "), error);
        }
    };
    if (id.isEmpty()) {
        applyNow();
        return;
    }
    // The manifest read and any face cut happen off the interface thread; the page gets the
    // sheet when it is ready (the last apply to finish decides).
    QString documents;
    try {
        documents = getAppDocumentsDirectory();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("applyPreviewFontCssToWebView: "), error);
        applyNow();
        return;
    }
    // The system locale, not the application's language, picks the primary family.
    const QString locale = RemoteFontDisplayName::localeBcp47From(QLocale::system());
    auto* watcher = new QFutureWatcher<QString>;
    QPointer<WebViewController> target(controller);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher, target] {
        const QString css = watcher->result();
        watcher->deleteLater();
        if (!target)
            return;
        try {
            target->evaluateJavaScript(PreviewFontCss::injectionScript(css), [](const QVariant& result) {
                if (!result.isValid())
                    appLog().error(QStringLiteral("injecting the preview font style failed"));
            });
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("injecting the preview font style failed: "), error);
        }
    });
    watcher->setFuture(QtConcurrent::run([documents, fontId, locale] {
        return PreviewFontStyle::styleSheetForFont(documents, fontId, locale);
    }));
}
