/*
 * The bare co_return makes each body a coroutine, so callers can await a task that does no work.
 */
#include "widgets/common/web_view/web_view_pointer_bypass.h"

QCoro::Task<void> WebViewPointerBypass::enable() {
    co_return;
}

QCoro::Task<void> WebViewPointerBypass::disable() {
    co_return;
}
