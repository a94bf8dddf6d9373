#include "services/external_keyboard_service.h"

ExternalKeyboardService& ExternalKeyboardService::instance() {
    static ExternalKeyboardService service;
    return service;
}

QCoro::Task<void> ExternalKeyboardService::init() {
    instance().m_initialized = true;
    co_return;
}
