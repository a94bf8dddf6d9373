#include "services/publish/publish_log_level_filter_repository.h"

#include "platform/logger.h"

#include <QSettings>

#include <optional>

namespace {

const QString kLevelsKey = QStringLiteral("publish_log_level_filter");
const QString kWrapKey = QStringLiteral("publish_log_word_wrap");

// In DEBUG, INFO, WARN, ERROR order, each once.
PublishLogLevelSet ordered(const PublishLogLevelSet& levels) {
    PublishLogLevelSet out;
    for (PublishLogLevel level : PublishLogLevels::all())
        if (levels.contains(level))
            out << level;
    return out;
}

} // namespace

PublishLogLevelSet PublishLogLevelFilterRepository::loadEnabledLevels() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(QStringLiteral("[PublishLog] reading the log level filter failed"));
        cacheEnabledLevels(PublishLogLevels::all());
        return PublishLogLevels::all();
    }
    PublishLogLevelSet levels;
    for (const QString& token : settings.value(kLevelsKey).toStringList())
        if (const auto level = PublishLogLevels::fromToken(token))
            levels << *level;
    levels = ordered(levels);
    if (levels.isEmpty())
        levels = PublishLogLevels::all();
    cacheEnabledLevels(levels);
    return levels;
}

void PublishLogLevelFilterRepository::saveEnabledLevels(const PublishLogLevelSet& levels) {
    const PublishLogLevelSet kept = levels.isEmpty() ? PublishLogLevels::all() : ordered(levels);
    cacheEnabledLevels(kept);
    QStringList tokens;
    for (PublishLogLevel level : kept)
        tokens << PublishLogLevels::token(level);
    QSettings settings;
    settings.setValue(kLevelsKey, tokens);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        appLog().error(QStringLiteral("[PublishLog] saving the log level filter failed"));
}

void PublishLogLevelFilterRepository::cacheEnabledLevels(const PublishLogLevelSet& levels) {
    m_levels = levels;
}

PublishLogLevelSet PublishLogLevelFilterRepository::readCachedEnabledLevels() const {
    return m_levels.value_or(PublishLogLevels::all());
}

bool PublishLogLevelFilterRepository::loadWordWrap() {
    QSettings settings;
    const bool wrap = settings.status() == QSettings::NoError && settings.value(kWrapKey, false).toBool();
    m_wrap = wrap;
    return wrap;
}

void PublishLogLevelFilterRepository::saveWordWrap(bool wrap) {
    m_wrap = wrap;
    QSettings settings;
    settings.setValue(kWrapKey, wrap);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        appLog().error(QStringLiteral("[PublishLog] saving the line wrap setting failed"));
}

bool PublishLogLevelFilterRepository::readCachedWordWrap() const {
    return m_wrap.value_or(false);
}

