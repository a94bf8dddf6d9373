#include "services/repositories/core_repository.h"

#include "core_bridge/core_lib.h"

#include <exception>

bool CoreRepository::isReady() const {
    try {
        m_ref->read(coreLibApiProvider);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString CoreRepository::notReadyMessage() {
    return coreLibNotInitializedMessage();
}

CoreLibApi& CoreRepository::core() const {
    return m_ref->read(coreLibApiProvider);
}
