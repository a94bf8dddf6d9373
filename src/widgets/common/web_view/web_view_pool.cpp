#include "widgets/common/web_view/web_view_pool.h"

WebViewPool& WebViewPool::instance() {
    static WebViewPool pool;
    return pool;
}

int WebViewPool::getWebViewKey() {
    if (webViewKey && useCount < kMaxUses)
        return *webViewKey;
    // A fresh key means a fresh web view: the old controller must not be adopted.
    if (useCount >= kMaxUses)
        controller = nullptr;
    webViewKey = m_nextKey++;
    useCount = 0;
    return *webViewKey;
}
