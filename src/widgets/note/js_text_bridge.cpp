/*
 * Keeps the system time zone in one process-wide string, filled by an asynchronous core call and
 * read synchronously afterwards; a throwing call leaves "UTC" in it.
 */
#include "widgets/note/js_text_bridge.h"

#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "platform/logger.h"

static QString g_timeZone;

QCoro::Task<void> JsTextBridge::initTimeZone(CoreLibApi& core)
{
    try {
        g_timeZone = co_await core.getTimeZone();
    } catch (const std::exception& e) {
        appLog().debug(QStringLiteral("获取系统时区失败，使用默认值 UTC: ") + errorText(e));
        g_timeZone = QStringLiteral("UTC");
    }
}

QString JsTextBridge::cachedTimeZone()
{
    return g_timeZone;
}
