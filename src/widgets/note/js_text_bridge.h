#pragma once

#include <QCoroTask>
#include <QString>

class CoreLibApi;

// Carries out the JSON text commands a user command sends while it runs. For now it holds the
// process-wide time-zone name the commands use.
class JsTextBridge {
public:
    // Asks the core for the system time zone once and caches it; "UTC" when that fails.
    static QCoro::Task<void> initTimeZone(CoreLibApi& core);
    // Empty until initTimeZone() has finished.
    static QString cachedTimeZone();
};
