#include "widgets/common/json_editor/json_property_edit_mode_repository.h"

#include "platform/logger.h"

#include <QSettings>
#include <QtConcurrent>

JsonPropertyEditModeRepository::JsonPropertyEditModeRepository() {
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
    const bool older = settings.contains(kOlderSiteConfigKey);
    const bool value = older && !settings.contains(kPreferenceKey)
                           ? settings.value(kOlderSiteConfigKey, false).toBool()
                           : settings.value(kPreferenceKey, false).toBool();
    m_cache = value;
    if (older) {
        ++m_pendingWrites;
        (void)QtConcurrent::run(&m_writer, [this, value] {
            QSettings settings;
            if (!settings.contains(kPreferenceKey))
                settings.setValue(kPreferenceKey, value);
            settings.remove(kOlderSiteConfigKey);
            settings.sync();
            if (settings.status() != QSettings::NoError)
                appLog().error(QStringLiteral("moving the site configuration's edit mode failed"));
            --m_pendingWrites;
        });
    }
    return value;
}

void JsonPropertyEditModeRepository::saveIsSourceMode(bool value) {
    m_cache = value;
    ++m_pendingWrites;
    (void)QtConcurrent::run(&m_writer, [this, value] {
        QSettings settings;
        settings.setValue(kPreferenceKey, value);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            appLog().error(QStringLiteral("saving the property edit mode failed"));
        --m_pendingWrites;
    });
}

void JsonPropertyEditModeRepository::waitForWrites() {
    m_writer.waitForDone();
}
