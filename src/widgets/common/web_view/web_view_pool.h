#pragma once

#include "platform/service_provider.h"
#include "widgets/common/web_view/web_view_controller.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QWebEngineView;

// Lets successive preview screens share one web-view key, the last created controller and the
// web view itself. A key serves 100 preview screens; the next one gets a new key, no pooled
// controller and a fresh view.
//
// The view of the current key is parked (hidden in its window) between two preview screens, so
// the next screen reuses its page and renderer process instead of starting new ones; it goes
// with the window. The parked page keeps the last note: a hidden view does not load, and a
// page of another origin (about:blank) would make the next load start a new renderer process. Two screens open at the same time cannot share it: the
// second gets a view of its own, which is dropped when it closes.
class WebViewPool final {
public:
    // The key to use; a new one (with the use count reset) when there is none or the current
    // one was taken 100 times. The caller adds one to useCount right after taking it.
    int getWebViewKey();

    // Takes the parked view when it belongs to `key`; null otherwise.
    QWebEngineView* takeView(int key);
    // Keeps `view` hidden in `window` for the next screen with `key`. A view of an older key,
    // one more while a view is already parked, or one without a window is deleted instead.
    void park(int key, QWebEngineView* view, QWidget* window);
    // The parked view, without taking it.
    QWebEngineView* parkedView() const;

    QPointer<WebViewController> controller;
    std::optional<int> webViewKey;
    int useCount = 0;

    static constexpr int kMaxUses = 100;

    // Whether this session showed a note preview (recorded once in the preferences).
    bool previewShown = false;

private:
    void dropParked();

    int m_nextKey = 1;
    // A widget pointer: users of this header need not see the web engine's classes.
    QPointer<QWidget> m_parked;
    int m_parkedKey = 0;
};

inline const ServiceProvider<WebViewPool> webViewPoolProvider;
