#pragma once

#include "platform/app_error.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>

class WebViewController;

// A page script that threw or rejected, or a page that went away before it answered.
TULM_DECLARE_ERROR(WebViewScriptError)

// Runs `functionBody` in the page as the body of an async function whose parameters are the
// names of `arguments` (letters, digits, '_' and '$'; their values are passed as JSON), waits
// for the promise it returns and gives back its result. Throws WebViewScriptError with the
// page's error text when the function throws or rejects, when no answer came within `timeout`
// or when the controller is destroyed meanwhile; ArgumentError for a bad argument name.
//
//   co_await runPreviewWebViewJsAsync(controller,
//       "if (typeof applyPreviewHtml === 'function') { await applyPreviewHtml(html); }",
//       {{"html", fragment}});
QCoro::Task<QVariant> runPreviewWebViewJsAsync(
    WebViewController* controller, QString functionBody, QVariantMap arguments = {},
    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Evaluates `source` as a plain expression in the page and gives back its value. Throws
// WebViewScriptError when it fails, when no answer came within `timeout` or when the
// controller is destroyed meanwhile.
QCoro::Task<QVariant> evaluateJavaScriptAsync(
    WebViewController* controller, QString source,
    std::chrono::milliseconds timeout = std::chrono::seconds(30));
