#pragma once

#include "platform/logger.h"
#include "platform/preference_writer.h"
#include "support/test_coro.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace testing_support {

// What the preferences file holds under `key` once every write queued so far has landed.
inline QVariant storedPreference(const QString& key) {
    runTask(preferenceWritesDone());
    return QSettings().value(key);
}

// While it lives, a folder stands where the preferences file should be, so every write of a
// preference fails, and the errors logged meanwhile are kept.
class UnwritablePreferences {
public:
    UnwritablePreferences() : m_file(QSettings().fileName()) {
        QFile::remove(m_file);
        m_inPlace = QDir().mkpath(m_file);
        Logger::instance().setObserver([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                m_errors << line;
        });
    }
    ~UnwritablePreferences() {
        Logger::instance().setObserver({});
        QDir(m_file).removeRecursively();
    }
    UnwritablePreferences(const UnwritablePreferences&) = delete;
    UnwritablePreferences& operator=(const UnwritablePreferences&) = delete;

    bool isInPlace() const { return m_inPlace; }
    const QStringList& errors() const { return m_errors; }

private:
    QString m_file;
    bool m_inPlace = false;
    QStringList m_errors;
};

} // namespace testing_support
