#pragma once

#include <QObject>

class QWidget;

// Keeps a web view at its own scale: Ctrl+wheel and pinch gestures never reach the page's zoom.
// Watches the widget and every child it gains later (the web engine adds its render widget
// after the view is created).
class WebViewZoomLock final : public QObject {
public:
    // Owned by `view`.
    static WebViewZoomLock* install(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WebViewZoomLock(QWidget* view);
    void watch(QObject* object);
};
