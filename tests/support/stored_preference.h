#pragma once

#include "platform/preference_writer.h"
#include "support/test_coro.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace testing_support {

// What the preferences file holds under `key` once every write queued so far has landed.
inline QVariant storedPreference(const QString& key) {
    runTask(preferenceWritesDone());
    return QSettings().value(key);
}

} // namespace testing_support
