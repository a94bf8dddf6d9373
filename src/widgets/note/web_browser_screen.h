#pragma once

#include "widgets/common/screen_placeholder.h"

#include <QString>

// The page of the route "webBrowser": the in-app browser at an address. Stands in until the
// browser is built.
class WebBrowserScreen final : public ScreenPlaceholder {
public:
    explicit WebBrowserScreen(QString url, QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("WebBrowserScreen"), {QStringLiteral("url: ") + url},
                            parent),
          m_url(std::move(url)) {}

    const QString& url() const { return m_url; }

private:
    QString m_url;
};
