#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

class QSettings;

// Writes one preference on a background thread, in the order asked, and says whether the store
// took it. A QSettings flush ends in an fsync that can wait seconds on a busy disk, and a
// QSettings changed on the interface thread flushes there when it is destroyed.
QCoro::Task<bool> writePreference(QString key, QVariant value);

// The same without waiting; a failure is logged with `failureLog` and the value.
void writePreferenceLater(QString key, QVariant value, QString failureLog);

// What `settings` holds under `key`, counting a write still on its way: a value read back in
// the same run is the one last written. Reading stays on the caller's thread.
QVariant readPreference(const QSettings& settings, const QString& key);

// Completes once every write queued before the call has reached the store.
QCoro::Task<void> preferenceWritesDone();

// Blocks until every queued write has reached the store: before the process ends, and between
// tests that share one preferences file.
void waitForPreferenceWrites();
