#pragma once

#include "theme/app_theme.h"

#include <QCoroTask>
#include <QString>

class CoreLibApi;

// The note preview page: the full page of one Markdown text (also its screenshot variant) and
// the incremental shell into which the live preview puts fragments. Both are joined from page
// pieces in the application's bundle (":/assets/html-page-pieces/") around the core's HTML.
//
// The page offers these functions to the host (each may be missing on a foreign page, so the
// host tests for them first):
//   applyPreviewHtml(html) → promise        puts a fragment into #preview-root
//   clearPreviewHtml()                      empties it
//   showPreviewError(message)               shows a message in the page
//   window.__quodoSourceUtf16Len            set by the host: length of the applied source
//   syncPreviewScrollToSource({u16, line})  scrolls to the block of that source position
//   syncPreviewScrollEdge("top"|"bottom")
//   quodoSetPreviewScrollFromSourceU16(u16) puts the block of that offset at the top
//   quodoRebuildBlockScrollKnotsAndWait() → promise
//   quodoWithPreviewProgrammaticScroll(fn)  runs fn, marking its scroll as the host's
//   scrollToHeading(index)                  0-based index into the outline list
// and calls these host handlers (one argument each) through the web view's host bridge:
namespace PreviewPageHandlers {
// [{level: 1..6, title: text}, …] in page order.
inline constexpr const char* kOutlineList = "outlineList";
// Index of the heading in view, or null.
inline constexpr const char* kOutlineActiveIndex = "outlineActiveIndex";
// {u16}: source offset of the block at the top after a user scroll.
inline constexpr const char* kPreviewScrollKnot = "previewScrollKnot";
// {edge: "top"|"bottom"} or {u16} or {line}.
inline constexpr const char* kPreviewScrollAnchor = "previewScrollAnchor";
} // namespace PreviewPageHandlers

// The base URL pages are loaded with; the stylesheet and every bundled file live below it.
inline constexpr const char* kPreviewPageBaseUrl = "quodo://web-static/";

// The texts of the page pieces.
struct PreviewPagePieces {
    QString prism;
    QString mathCodeRuntime;
    QString katex;
    QString screenshotFix;
    QString init;
    QString incrementalShell;
    QString footer;
    QString outline;

    // Reads every piece from the bundle; throws StateError naming a piece that is missing.
    static const PreviewPagePieces& fromBundle();
};

// The page's language, the interface's ("zh-CN", "en-US"): the web engine draws Han text and
// full-width punctuation in the forms of that language.
QString previewPageLanguage();

// Makes sure the bundled pieces and web-static files are linked and registered.
void initPreviewPageResources();

// The full page around `coreHtml`; the screenshot variant carries the screenshot pieces and
// no outline.
QString assemblePreviewPage(const QString& coreHtml, AppBrightness brightness, bool isScreenshot,
                            const PreviewPagePieces& pieces);
// The shell: the same head and an empty #preview-root.
QString assemblePreviewShell(AppBrightness brightness, const PreviewPagePieces& pieces);

// Renders `markdown` through the core and returns the full page. Throws the core's error or
// the StateError of a missing piece.
QCoro::Task<QString> sitroxMarkdownToHtml(CoreLibApi& core, QString markdown,
                                          AppBrightness brightness, bool isScreenshot = false);
QCoro::Task<QString> sitroxMarkdownPreviewShellHtml(AppBrightness brightness);
