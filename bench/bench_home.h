#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// Headless, with home and settings folders inside `home`: a benchmark never reads or writes the
// user's own files.
inline void useBenchHome(const QTemporaryDir& home) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
}
