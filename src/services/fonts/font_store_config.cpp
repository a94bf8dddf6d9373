#include "services/fonts/font_store_config.h"

#include "services/fonts/remote_font_index_service.h"

#include <mutex>
#include <optional>

namespace {
std::mutex& configMutex() {
    static std::mutex instance;
    return instance;
}
std::optional<FontStoreConfig>& configSlot() {
    static std::optional<FontStoreConfig> instance;
    return instance;
}
} // namespace

FontStoreConfig FontStoreConfig::current() {
    std::lock_guard lock(configMutex());
    if (!configSlot()) {
        FontStoreConfig config;
        config.indexMirrorUrls = RemoteFontIndexService::buildMirrorUrls();
        configSlot() = config;
    }
    return *configSlot();
}

void FontStoreConfig::setCurrent(FontStoreConfig config) {
    std::lock_guard lock(configMutex());
    configSlot() = std::move(config);
}
