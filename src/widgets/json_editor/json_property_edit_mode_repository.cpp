/*
 * Reads and writes one boolean preference through QSettings and mirrors the last loaded or saved
 * value in a process-wide cache.
 */
#include "widgets/json_editor/json_property_edit_mode_repository.h"

#include "platform/logger.h"

#include <QSettings>

namespace {

std::optional<bool>& cache() {
    static std::optional<bool> value;
    return value;
}

} // namespace

bool JsonPropertyEditModeRepository::loadIsSourceMode() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(QStringLiteral("读取属性编辑模式失败: 偏好设置不可读"));
        // A failed read is cached too, so cachedIsSourceMode then returns false, not an empty
        // optional.
        cache() = false;
        return false;
    }
    const bool value = settings.value(kPreferenceKey, false).toBool();
    cache() = value;
    return value;
}

void JsonPropertyEditModeRepository::saveIsSourceMode(bool value) {
    cache() = value;
    QSettings settings;
    settings.setValue(kPreferenceKey, value);
    // setValue may only buffer the change; sync forces the write so that status can report its
    // failure.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        appLog().error(QStringLiteral("保存属性编辑模式失败"));
}

std::optional<bool> JsonPropertyEditModeRepository::cachedIsSourceMode() {
    return cache();
}

void JsonPropertyEditModeRepository::resetCacheForTesting() {
    cache().reset();
}
