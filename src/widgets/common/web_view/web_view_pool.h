#pragma once

#include "widgets/common/web_view/web_view_controller.h"

#include <QPointer>

#include <optional>

// Lets successive preview screens share one web-view key and the last created controller.
// A key serves 100 preview screens; the next one gets a new key and no pooled controller.
class WebViewPool final {
public:
    static WebViewPool& instance();

    // The key to use; a new one (with the use count reset) when there is none or the current
    // one was taken 100 times. The caller adds one to useCount right after taking it.
    int getWebViewKey();

    QPointer<WebViewController> controller;
    std::optional<int> webViewKey;
    int useCount = 0;

    static constexpr int kMaxUses = 100;

private:
    int m_nextKey = 1;
};
