/*
 * Feeds the shortcut providers from JSON files in a temporary folder, so tests control both the
 * defaults and the user's bindings. Build the object first, then let waitForBindings read the
 * table.
 */
#pragma once

#include "platform/state_container.h"
#include "providers/command_shortcut_providers.h"
#include "services/command_shortcuts/command_shortcuts_repository.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// A container whose shortcut table comes from files in a temporary folder.
struct ShortcutTestFiles {
    QString folder = testing_support::makeTempDir(QStringLiteral("shortcuts"));

    explicit ShortcutTestFiles(ProviderContainer& container, const QByteArray& defaults) {
        write(defaultsFile(), defaults);
        // Both overrides keep a pointer to this object, so it must stay in place for as long as
        // the container may call them.
        container.overrideWith(defaultCommandShortcutsLoaderProvider, [this](Ref&) {
            return std::make_shared<DefaultCommandShortcutsLoader>(defaultsFile());
        });
        container.overrideWith(userCommandShortcutsRepositoryProvider, [this](Ref&) {
            return std::make_shared<UserCommandShortcutsRepository>(
                UserCommandShortcutsRepository::Environment{[this] { return folder; }});
        });
    }

    QString defaultsFile() const { return folder + QStringLiteral("/defaults.json"); }
    QString userFile() const {
        return folder + QStringLiteral("/user/user_command_shortcuts.json");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        // Opening a file for writing does not create its folder, and the user file lies one level
        // down.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
    }
    static QByteArray read(const QString& path) {
        QFile in(path);
        // A missing file reads like an empty one; tests that care ask QFile::exists.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
};

inline bool waitForBindings(ProviderContainer& container) {
    return testing_support::waitUntil(
        [&] { return container.read(commandShortcutBindingsProvider).state().hasValue(); });
}
