#pragma once

#include "widgets/preview/screenshot/web_view_screenshot.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class NotePreviewPage;
class ProviderContainer;
class QWidget;

// What the preview needs of the web-engine module (see WebEngineModule): its pages, the in-app
// browser and the screenshot's capture are made there.
class PreviewWebEngine {
public:
    static constexpr const char* kEntry = "tulm_preview_web_engine";

    virtual ~PreviewWebEngine() = default;

    virtual std::unique_ptr<NotePreviewPage> createNotePreviewPage(ProviderContainer& container,
                                                                   QWidget* parent,
                                                                   const QString& markdown,
                                                                   bool attached) = 0;
    virtual QWidget* createWebBrowserScreen(const QString& url) = 0;
    virtual QCoro::Task<QString> captureFullPage(QWidget* context, ProviderContainer& container,
                                                 QString html, int width,
                                                 std::optional<QString> fontFamily,
                                                 ScreenshotLimits limits) = 0;

    // Null when the module cannot be loaded.
    static PreviewWebEngine* get();
};

// The preview's web page, made in the web-engine module when the preview is first shown; a page
// that shows nothing before the core library is up or when the module cannot be loaded.
std::unique_ptr<NotePreviewPage> createNotePreviewWebPage(ProviderContainer& container,
                                                          QWidget* parent,
                                                          const QString& markdown,
                                                          bool attached);

// The in-app browser at `url`; a screen saying the page cannot be shown when the web-engine
// module cannot be loaded.
QWidget* createWebBrowserScreen(const QString& url);
