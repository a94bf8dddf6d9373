#include "widgets/common/json_editor/json_property_edit_mode_repository.h"

#include "platform/logger.h"

#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

namespace {

std::optional<bool>& cache() {
    static std::optional<bool> value;
    return value;
}

// Writes run on one background thread, in order: a switch never waits for the disk.
QThreadPool& writer() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(1);
        p->setObjectName(QStringLiteral("json-edit-mode-io"));
        return p;
    }();
    return *pool;
}

std::atomic<int>& pendingWrites() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace

bool JsonPropertyEditModeRepository::loadIsSourceMode() {
    // A write still on its way holds the newer value.
    if (pendingWrites() > 0 && cache())
        return *cache();
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(QStringLiteral("读取属性编辑模式失败: 偏好设置不可读"));
        cache() = false;
        return false;
    }
    const bool value = settings.value(kPreferenceKey, false).toBool();
    cache() = value;
    return value;
}

void JsonPropertyEditModeRepository::saveIsSourceMode(bool value) {
    cache() = value;
    ++pendingWrites();
    (void)QtConcurrent::run(&writer(), [value] {
        QSettings settings;
        settings.setValue(kPreferenceKey, value);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            appLog().error(QStringLiteral("保存属性编辑模式失败"));
        --pendingWrites();
    });
}

void JsonPropertyEditModeRepository::waitForWrites() {
    writer().waitForDone();
}

std::optional<bool> JsonPropertyEditModeRepository::cachedIsSourceMode() {
    return cache();
}

void JsonPropertyEditModeRepository::resetCacheForTesting() {
    waitForWrites();
    cache().reset();
}
