#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

// What the chrome of a web-view screen needs of the page it shows: host handlers that page
// scripts can call, and running a script in the page.
//
// Page scripts reach the host handlers through the object named kHostBridgeName on their
// window: `window.quodoHostBridge.callHandler(name, ...args)`.
class WebViewController : public QObject {
public:
    using Handler = std::function<void(const QVariantList& args)>;
    using ResultCallback = std::function<void(const QVariant& result)>;

    static constexpr const char* kHostBridgeName = "quodoHostBridge";

    using QObject::QObject;

    // Makes `handler` answer page calls of `name`, replacing an earlier handler of that name.
    virtual void addJavaScriptHandler(const QString& name, Handler handler) = 0;
    // Runs `source` in the page; `done` (when given) receives the script's result, an invalid
    // QVariant when it failed. May throw when the page cannot run scripts.
    virtual void evaluateJavaScript(const QString& source, ResultCallback done = {}) = 0;
};
