#pragma once

#include <QCoroTask>
#include <QString>
#include <QVariant>

// Writes one preference on a background thread, in the order asked, and says whether the store
// took it. A QSettings flush ends in an fsync that can wait seconds on a busy disk, and a
// QSettings changed on the interface thread flushes there when it is destroyed.
// Other QSettings objects in the process see the value once the write has run.
QCoro::Task<bool> writePreference(QString key, QVariant value);

// The same without waiting; a failure is logged with `failureLog` and the value.
void writePreferenceLater(QString key, QVariant value, QString failureLog);
