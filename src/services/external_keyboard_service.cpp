#include "services/external_keyboard_service.h"

QCoro::Task<void> ExternalKeyboardService::init() {
    m_initialized = true;
    co_return;
}
