#pragma once

#include <QString>
#include <QWidget>

#include <functional>

struct PublishPreviewChromeActions {
    std::function<void()> onClose;
    std::function<void()> onWarmRestart;
    std::function<void()> onColdRestart;
    std::function<void()> onEditSite;
    std::function<void()> onExport;
    std::function<void()> onDeploy;
    std::function<void()> onOpenLogs;
};

// The ready state of the site preview as the experience drives it; the web view's chrome
// (PublishPreviewWebChrome) lives in the web-engine module.
class PublishPreviewChrome : public QWidget {
public:
    using QWidget::QWidget;

    // A change of the tab nonce reloads at once; else a change of the save nonce reloads 300 ms
    // later.
    virtual void setReloadNonces(int tabReturnReloadNonce, int editorSaveReloadNonce) = 0;
};

// What publishing needs of the web-engine module (see WebEngineModule).
class PublishWebEngine {
public:
    static constexpr const char* kEntry = "tulm_publish_web_engine";

    virtual ~PublishWebEngine() = default;

    virtual PublishPreviewChrome* createPreviewChrome(QString url,
                                                      PublishPreviewChromeActions actions,
                                                      QWidget* deployIndicator,
                                                      int tabReturnReloadNonce,
                                                      int editorSaveReloadNonce,
                                                      QWidget* parent) = 0;

    // Null when the module cannot be loaded.
    static PublishWebEngine* get();
};

// The site preview's chrome; one that says the preview cannot be shown when the web-engine
// module cannot be loaded.
PublishPreviewChrome* createPublishPreviewChrome(QString url, PublishPreviewChromeActions actions,
                                                 QWidget* deployIndicator,
                                                 int tabReturnReloadNonce,
                                                 int editorSaveReloadNonce, QWidget* parent);
