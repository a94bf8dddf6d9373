#include "widgets/common/json_editor/json_property_edit_mode_repository.h"

#include "platform/logger.h"

#include <QSettings>
#include <QtConcurrent>

JsonPropertyEditModeRepository::JsonPropertyEditModeRepository(QString preferenceKey)
    : m_key(std::move(preferenceKey)) {
    m_writer.setMaxThreadCount(1);
    m_writer.setObjectName(QStringLiteral("json-edit-mode-io"));
}

JsonPropertyEditModeRepository::~JsonPropertyEditModeRepository() {
    waitForWrites();
}

bool JsonPropertyEditModeRepository::loadIsSourceMode() {
    // A write still on its way holds the newer value.
    if (m_pendingWrites > 0 && m_cache)
        return *m_cache;
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(
            QStringLiteral("reading the property edit mode failed: preferences unreadable"));
        m_cache = false;
        return false;
    }
    const bool value = settings.value(m_key, false).toBool();
    m_cache = value;
    return value;
}

void JsonPropertyEditModeRepository::saveIsSourceMode(bool value) {
    m_cache = value;
    ++m_pendingWrites;
    (void)QtConcurrent::run(&m_writer, [this, value] {
        QSettings settings;
        settings.setValue(m_key, value);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            appLog().error(QStringLiteral("saving the property edit mode failed"));
        --m_pendingWrites;
    });
}

void JsonPropertyEditModeRepository::waitForWrites() {
    m_writer.waitForDone();
}
