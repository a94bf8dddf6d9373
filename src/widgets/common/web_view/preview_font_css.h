#pragma once

#include <QString>

#include <optional>

class WebViewController;

// The preview page's font: a style element "quodo-preview-font" in the page's head that sets
// --quodo-preview-font-family, which the page's stylesheet reads.
namespace PreviewFontCss {

inline constexpr const char* kStyleElementId = "quodo-preview-font";

// The style sheet for `fontId`; empty for none or a blank id (the page's own families apply).
QString styleSheet(const std::optional<QString>& fontId);

// The script that puts `css` into the page, creating the style element when missing.
QString injectionScript(const QString& css);

} // namespace PreviewFontCss

// Puts the preview font of `fontId` into the page; failures are logged, never raised.
void applyPreviewFontCssToWebView(WebViewController* controller,
                                  const std::optional<QString>& fontId);
