#pragma once

#include "platform/service_provider.h"
#include "services/command_shortcuts/command_shortcuts_file.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// The shortcut defaults shipped with the application (tests read their own file).
class DefaultCommandShortcutsLoader {
public:
    static inline const QString kAssetPath =
        QStringLiteral(":/assets/config/default_command_shortcuts.json");

    explicit DefaultCommandShortcutsLoader(QString path = kAssetPath) : m_path(std::move(path)) {}

    // Never fails: a missing or malformed file is logged and gives an empty map.
    QCoro::Task<OrderedChordMap> load() const;
    static OrderedChordMap loadFile(const QString& path);

private:
    QString m_path;
};

inline const ServiceProvider<DefaultCommandShortcutsLoader> defaultCommandShortcutsLoaderProvider;

// The user's own chords, "user/user_command_shortcuts.json" in the documents folder.
//
// Every operation of every instance runs alone, in call order, on one background thread: a
// change reads the file, changes it and writes it back as one step, so two quick changes never
// lose one. Writes replace the file atomically (a temporary file renamed over it). A file that
// exists but cannot be read or is not a shortcuts file is never written over: changes are
// refused with an error naming it, so the user's chords stay there to be mended.
class UserCommandShortcutsRepository {
public:
    static inline const QString kRelativePath = QStringLiteral("user/user_command_shortcuts.json");

    struct Environment {
        // The documents folder; called on the background thread; may throw.
        std::function<QString()> documentsDirectory;
    };
    static Environment defaultEnvironment();

    struct Loaded {
        OrderedChordMap overrides;
        // Why an existing file was not used; empty when it was used or there is none.
        QString problem;
    };

    explicit UserCommandShortcutsRepository(Environment environment = defaultEnvironment());

    // A missing or blank file gives an empty map; an unusable one an empty map and a problem.
    // Never fails.
    QCoro::Task<Loaded> load() const;
    QCoro::Task<OrderedChordMap> loadOverrides() const;
    // Read, change, write as one step. Throw when the file cannot be used or written.
    QCoro::Task<void> setOverride(QString commandId, QString chord) const;
    // Writes only when the id is present.
    QCoro::Task<void> removeOverride(QString commandId) const;
    // Replaces the file with `overrides`.
    QCoro::Task<void> saveOverrides(OrderedChordMap overrides) const;

    // The file's path (documents folder, then "user", then the file name).
    QString resolveFile() const;

    // Completes when every operation queued before the call has finished.
    static QCoro::Task<void> waitForPendingIo();

private:
    QCoro::Task<void> changeOverrides(std::function<bool(OrderedChordMap&)> change) const;
    Environment m_environment;
};

inline const ServiceProvider<UserCommandShortcutsRepository> userCommandShortcutsRepositoryProvider;
