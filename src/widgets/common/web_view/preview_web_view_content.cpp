#include "widgets/common/web_view/preview_web_view_content.h"

#include "analytics/analytics_service.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "services/preview_page_html.h"
#include "services/repositories/markdown_repository.h"
#include "widgets/common/web_view/preview_font_css.h"
#include "widgets/common/web_view/shared_quodo_web_view.h"
#include "widgets/common/web_view/web_engine_view_controller.h"
#include "widgets/common/web_view/web_view_async_script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace {

// What a user reads of an error: the message alone, without the type name around it.
QString userText(const std::exception& error) {
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return app->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QCoro::Task<void> checkWebViewLoadComplete(QPointer<WebViewController> controller,
                                           WebViewLoadCheck check) {
    QElapsedTimer clock;
    clock.start();
    if (!check.poll)
        co_return;
    const auto say = [&](const QString& text) {
        if (check.showError)
            check.showError(text);
    };
    const auto stopLoading = [&] {
        if (check.setLoading)
            check.setLoading(false);
    };
    const auto timeLeft = [&] {
        return std::max(std::chrono::milliseconds(1),
                        check.timeout - std::chrono::milliseconds(clock.elapsed()));
    };
    for (;;) {
        if (std::chrono::milliseconds(clock.elapsed()) > check.timeout) {
            say(QCoreApplication::translate(
                "PreviewWebViewContent", "Resource loading timed out. Display may be incomplete."));
            stopLoading();
            co_return;
        }
        if (!controller)
            co_return; // the view went away: nobody waits for it any more
        std::exception_ptr failure;
        QVariant complete;
        try {
            complete = co_await evaluateJavaScriptAsync(
                controller, QStringLiteral("document.readyState === \"complete\""), timeLeft());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (complete.toBool() || complete.toString() == QLatin1String("true")) {
                stopLoading();
                if (check.onLoaded && controller) {
                    try {
                        co_await check.onLoaded(controller);
                    } catch (const std::exception& error) {
                        appLog().error(QStringLiteral("checkWebViewLoadComplete: onLoaded "), error);
                    }
                }
                co_return;
            }
            co_await delay(int(check.interval.count()));
            continue;
        }
        QString text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            text = userText(error);
            appLog().error(QStringLiteral("checkWebViewLoadComplete: "), error);
        }
        co_await delay(int(check.interval.count()));
        if (std::chrono::milliseconds(clock.elapsed()) > check.timeout) {
            say(QCoreApplication::translate("PreviewWebViewContent",
                                            "Failed to check loading state: %1")
                    .arg(text));
            if (check.analytics)
                check.analytics->trackFailure(QStringLiteral("preview_fail"), failure, text,
                                              {{QStringLiteral("stage"),
                                                QStringLiteral("load_status")}});
            stopLoading();
            co_return;
        }
    }
}

PreviewWebViewContent::PreviewWebViewContent(PageSource source, QString markdown, bool attached,
                                             bool reportErrors, Callbacks callbacks,
                                             QWidget* parent)
    : QWidget(parent), m_source(std::move(source)), m_markdown(std::move(markdown)),
      m_attached(attached), m_reportErrors(reportErrors), m_callbacks(std::move(callbacks)),
      m_brightness(AppTheme::current().brightness) {
    setObjectName(QStringLiteral("PreviewWebViewContent"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    SharedQuodoWebView::Callbacks view;
    view.openOutside = m_callbacks.openOutside;
    view.onWebViewCreated = [this](WebEngineViewController* controller) {
        m_created = true;
        if (m_callbacks.onWebViewCreated)
            m_callbacks.onWebViewCreated(controller);
        if (m_reportErrors)
            setLoadingState(true);
        fireAndForget(buildAndLoad(m_markdown, ++m_generation),
                      QStringLiteral("[PreviewWebViewContent] page"));
    };
    view.onLoadStop = [this](bool) {
        QPointer<PreviewWebViewContent> self(this);
        WebViewLoadCheck check;
        check.poll = m_reportErrors;
        check.analytics = m_analytics;
        check.setLoading = [self](bool loading) {
            if (self)
                self->setLoadingState(loading);
        };
        check.showError = [self](const QString& message) {
            if (self && self->m_callbacks.showError)
                self->m_callbacks.showError(message);
        };
        check.onLoaded = [self](WebViewController* controller) -> QCoro::Task<void> {
            if (self && self->m_callbacks.currentFont)
                applyPreviewFontCssToWebView(controller, self->m_callbacks.currentFont());
            if (self && self->m_callbacks.onLoadComplete)
                self->m_callbacks.onLoadComplete(controller);
            co_return;
        };
        fireAndForget(checkWebViewLoadComplete(controller(), std::move(check)),
                      QStringLiteral("[PreviewWebViewContent] load check"));
    };
    view.onReceivedError = [this](const QString& description, const QUrl& url) {
        appLog().debug(QStringLiteral("onReceivedError: ") + description +
                       QStringLiteral(", request: ") + url.toString().left(200));
        if (!m_reportErrors)
            return;
        if (m_callbacks.showError)
            m_callbacks.showError(tr("Failed to load resource: %1").arg(description));
        setLoadingState(false);
    };
    view.onScrollChanged = [this](double, double y) {
        if (m_callbacks.onScrollThreshold)
            m_callbacks.onScrollThreshold(y > kScrollThreshold);
    };
    m_view = new SharedQuodoWebView(std::move(view), this);
    layout->addWidget(m_view);
}

PreviewWebViewContent::PageSource PreviewWebViewContent::corePageSource(
    MarkdownRepository& repository) {
    MarkdownRepository* renderer = &repository;
    return [renderer](QString markdown, bool attached,
                      AppBrightness brightness) -> QCoro::Task<QString> {
        if (attached)
            co_return co_await sitroxMarkdownPreviewShellHtml(brightness);
        co_return co_await renderer->previewPage(std::move(markdown), brightness);
    };
}

WebViewController* PreviewWebViewContent::controller() const {
    return m_view->controller();
}

void PreviewWebViewContent::reload(QString markdown) {
    m_markdown = std::move(markdown);
    if (!m_created)
        return; // the view loads the latest text once it exists
    if (m_reportErrors)
        setLoadingState(true);
    fireAndForget(buildAndLoad(m_markdown, ++m_generation),
                  QStringLiteral("[PreviewWebViewContent] page"));
}

QCoro::Task<void> PreviewWebViewContent::buildAndLoad(QString markdown, int generation) {
    QPointer<PreviewWebViewContent> self(this);
    QString html;
    try {
        html = co_await m_source(std::move(markdown), m_attached, m_brightness);
    } catch (const std::exception& error) {
        if (!self || generation != self->m_generation)
            co_return;
        appLog().error(QStringLiteral("PreviewWebViewContent: "), error);
        const QString text = userText(error);
        if (self->m_reportErrors) {
            if (self->m_analytics)
                self->m_analytics->trackFailure(QStringLiteral("preview_fail"),
                                                std::current_exception(), text,
                                                {{QStringLiteral("stage"),
                                                  QStringLiteral("convert")}});
            self->fail(tr("Failed to convert Markdown: %1").arg(text));
        }
        co_return;
    }
    // A later build owns the view now.
    if (!self || generation != self->m_generation)
        co_return;
    self->m_view->loadPageHtml(html);
}

void PreviewWebViewContent::setLoadingState(bool loading) {
    m_loading = loading;
    m_view->setLoading(loading);
    if (m_callbacks.setLoading)
        m_callbacks.setLoading(loading);
}

void PreviewWebViewContent::fail(const QString& message) {
    if (m_callbacks.showError)
        m_callbacks.showError(message);
    setLoadingState(false);
}

void PreviewWebViewContent::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        if (WebViewController* c = controller())
            c->evaluateJavaScript(
                QStringLiteral("document.documentElement.lang = '%1';").arg(previewPageLanguage()));
        return;
    }
    if (event->type() != QEvent::PaletteChange)
        return;
    const AppBrightness now = AppTheme::current().brightness;
    if (now == m_brightness)
        return;
    m_brightness = now;
    if (WebViewController* c = controller())
        c->evaluateJavaScript(QStringLiteral("document.documentElement.className = '%1';")
                                  .arg(now == AppBrightness::Dark ? QStringLiteral("dark")
                                                                  : QStringLiteral("light")));
}
