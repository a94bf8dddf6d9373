#include "widgets/common/web_view/web_view_pool.h"

#include <QWebEngineView>

int WebViewPool::getWebViewKey() {
    if (webViewKey && useCount < kMaxUses)
        return *webViewKey;
    // A fresh key means a fresh web view: the old controller and view must not be adopted.
    if (useCount >= kMaxUses) {
        controller = nullptr;
        dropParked();
    }
    webViewKey = m_nextKey++;
    useCount = 0;
    return *webViewKey;
}

QWebEngineView* WebViewPool::takeView(int key) {
    if (!m_parked || m_parkedKey != key)
        return nullptr;
    auto* view = static_cast<QWebEngineView*>(m_parked.data());
    m_parked = nullptr;
    return view;
}

QWebEngineView* WebViewPool::parkedView() const {
    return static_cast<QWebEngineView*>(m_parked.data());
}

void WebViewPool::park(int key, QWebEngineView* view, QWidget* window) {
    if (!view)
        return;
    if (m_parked || !window || !webViewKey || key != *webViewKey) {
        view->deleteLater();
        return;
    }
    // Hidden in the window rather than on its own: it must go before the application's profiles,
    // and a window being destroyed takes it along.
    view->hide();
    view->setParent(window);
    m_parked = view;
    m_parkedKey = key;
}

void WebViewPool::dropParked() {
    if (m_parked)
        m_parked->deleteLater();
    m_parked = nullptr;
}
