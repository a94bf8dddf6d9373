#include "services/recent_opened_notes_repository.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "platform/serial_io_queue.h"
#include "services/app_documents.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

using Json = nlohmann::ordered_json;
using Entries = QList<RecentOpenedNote>;
using Environment = RecentOpenedNotesRepository::Environment;

// Operations on the files run alone, in the order they were queued.
SerialIoQueue& ioQueue() {
    static SerialIoQueue queue(QStringLiteral("recent-notes-io"));
    return queue;
}

// Notes taken off each store's list (deleted, or met in the trash) and not opened since, keyed
// by the store's support folder. The editor writes a note's view state as it leaves it, which
// may be after the delete; such a write must not list the note again. Read and written only by
// queued operations, so in call order and never at the same time.
QSet<QString>& removedNotes(const Environment& environment) {
    static QHash<QString, QSet<QString>> removed;
    QString folder;
    try {
        folder = QDir::cleanPath(environment.supportDirectory());
    } catch (const std::exception&) {
        // The store itself fails the same way; the marks then go with the unnamed store.
    }
    return removed[folder];
}

template <typename F> auto runQueued(F action) -> QCoro::Task<decltype(action())> {
    return ioQueue().run(std::move(action));
}

QString listText(const QStringList& ids) {
    return u'[' + ids.join(QStringLiteral(", ")) + u']';
}

// The file operations; they run on the queue's thread only.
class Store {
public:
    explicit Store(const Environment& environment) : m_environment(environment) {}

    struct Loaded {
        Entries entries;
        // False when an unreadable file could not be moved aside: writing would destroy it.
        bool writable = true;
    };

    // Never throws: every failure is logged and gives an empty list.
    Loaded loadUnlocked() const {
        QString path;
        try {
            path = resolveFile();
        } catch (const std::exception& e) {
            appLog().error(QStringLiteral("reading the recently opened notes failed: "), e);
            return {{}, false};
        }
        if (!QFileInfo::exists(path))
            return {};

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            appLog().error(QStringLiteral("reading the recently opened notes failed: ") +
                           file.errorString());
            return {{}, keepAside(path)};
        }
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            appLog().error(QStringLiteral("reading the recently opened notes failed: ") +
                           file.errorString());
            file.close();
            return {{}, keepAside(path)};
        }
        file.close();
        if (bytes.trimmed().isEmpty())
            return {};

        Json decoded;
        try {
            decoded = Json::parse(bytes.toStdString());
        } catch (const std::exception& e) {
            appLog().error(QStringLiteral("the recently opened notes file is not valid JSON: ") +
                           QString::fromUtf8(e.what()));
            return {{}, keepAside(path)};
        }
        if (!decoded.is_array())
            return {{}, keepAside(path)};
        return {decodeEntries(decoded), true};
    }

    // Throws on failure.
    void saveUnlocked(const Entries& entries) const {
        const QString path = resolveFile();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw GenericError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                               file.errorString());
        file.write(RecentOpenedNotesRepository::encode(entries));
        if (!file.commit())
            throw GenericError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                               file.errorString());
    }

    // Throws on failure.
    void deleteFile() const {
        const QString path = resolveFile();
        if (QFileInfo::exists(path) && !QFile::remove(path))
            throw GenericError(QStringLiteral("cannot delete ") + path);
    }

private:
    // The current file, its "cache" folder created; a file only the older location has is
    // moved over first. Throws when the folder cannot be made.
    QString resolveFile() const {
        const QDir support(m_environment.supportDirectory());
        const QString cache = support.filePath(QStringLiteral("cache"));
        if (!QDir().mkpath(cache))
            throw GenericError(QStringLiteral("cannot create the folder ") + cache);
        const QString path = QDir(cache).filePath(RecentOpenedNotesRepository::kFileName);
        if (!QFileInfo::exists(path))
            RecentOpenedNotesRepository::migrateOlderFile(m_environment.documentsDirectory(),
                                                          support.path());
        return path;
    }

    // Moves an unreadable file out of the way so that the next write cannot destroy it.
    static bool keepAside(const QString& path) {
        const QString stem =
            path + QStringLiteral(".unreadable-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        QString aside = stem;
        for (int n = 2; QFileInfo::exists(aside) && n < 100; ++n)
            aside = stem + u'-' + QString::number(n);
        if (QFile::rename(path, aside)) {
            appLog().warning(
                QStringLiteral("the recently opened notes file cannot be read, moved to ") + aside);
            return true;
        }
        appLog().error(
            QStringLiteral("the recently opened notes file cannot be read, nor moved away: ") +
            path);
        return false;
    }

    static Entries decodeEntries(const Json& array) {
        Entries entries;
        for (const Json& element : array) {
            if (!element.is_object())
                continue;
            if (auto entry = decodeEntry(element))
                entries.append(std::move(*entry));
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const RecentOpenedNote& a, const RecentOpenedNote& b) {
                             return a.openedAtMs > b.openedAtMs;
                         });
        return entries;
    }

    static std::optional<RecentOpenedNote> decodeEntry(const Json& object) {
        const auto skip = [&](const QString& why) {
            appLog().error(QStringLiteral("skipping an invalid recently opened notes entry (") +
                           why + QStringLiteral("): ") +
                           QString::fromStdString(
                               object.dump(-1, ' ', false, Json::error_handler_t::replace)));
            return std::nullopt;
        };
        const auto noteId = object.find("noteId");
        if (noteId == object.end() || !noteId->is_string())
            return skip(QStringLiteral("noteId"));
        const auto title = object.find("titleSnapshot");
        if (title == object.end() || !title->is_string())
            return skip(QStringLiteral("titleSnapshot"));
        const auto openedAt = object.find("openedAtMs");
        if (openedAt == object.end() || !openedAt->is_number())
            return skip(QStringLiteral("openedAtMs"));
        RecentOpenedNote entry;
        entry.noteId = QString::fromStdString(noteId->get<std::string>());
        entry.titleSnapshot = QString::fromStdString(title->get<std::string>());
        if (openedAt->is_number_float()) {
            const double ms = std::trunc(openedAt->get<double>());
            if (!(ms >= -9.2e18 && ms <= 9.2e18))
                return skip(QStringLiteral("openedAtMs"));
            entry.openedAtMs = qint64(ms);
        } else if (openedAt->is_number_unsigned()) {
            const auto ms = openedAt->get<quint64>();
            if (ms > quint64(std::numeric_limits<qint64>::max()))
                return skip(QStringLiteral("openedAtMs"));
            entry.openedAtMs = qint64(ms);
        } else {
            entry.openedAtMs = openedAt->get<qint64>();
        }
        const auto editorState = object.find("editorState");
        if (editorState != object.end() && !editorState->is_null()) {
            try {
                entry.editorState = EditorUiState::fromJson(*editorState);
            } catch (const std::exception&) {
                return skip(QStringLiteral("editorState"));
            }
        }
        return entry;
    }

    Environment m_environment;
};

StateError notWritable() {
    return StateError(QStringLiteral(
        "the unreadable recently opened notes file is still in place, not overwriting it"));
}

} // namespace

RecentOpenedNotesRepository::Environment RecentOpenedNotesRepository::defaultEnvironment() {
    return {[] { return getAppSupportDirectory(); }, [] { return getAppDocumentsDirectory(); },
            [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

RecentOpenedNotesRepository::RecentOpenedNotesRepository(Environment environment)
    : m_environment(std::move(environment)) {}

// These build their work in a local lambda and hand it to runQueued without being coroutines
// themselves: g++ 12 destroys the captures of a lambda written inside a co_await expression
// twice.

QCoro::Task<Entries> RecentOpenedNotesRepository::load() const {
    auto action = [environment = m_environment] {
        return Store(environment).loadUnlocked().entries;
    };
    return runQueued(std::move(action));
}

QCoro::Task<Entries> RecentOpenedNotesRepository::recordOpened(QString noteId,
                                                               QString titleSnapshot) const {
    if (noteId.trimmed().isEmpty())
        return load();
    const qint64 now = m_environment.nowMs();
    auto action = [environment = m_environment, noteId, titleSnapshot, now] {
        const Store store(environment);
        try {
            const Store::Loaded loaded = store.loadUnlocked();
            if (!loaded.writable)
                throw notWritable();
            removedNotes(environment).remove(noteId.trimmed());
            std::optional<EditorUiState> editorState;
            for (const RecentOpenedNote& entry : loaded.entries) {
                if (entry.noteId == noteId) {
                    editorState = entry.editorState;
                    break;
                }
            }
            Entries next =
                prependAndDedup(loaded.entries, {noteId, titleSnapshot, now, editorState});
            store.saveUnlocked(next);
            return next;
        } catch (const std::exception& e) {
            appLog().error(QStringLiteral("recording the recently opened note failed: ") + noteId +
                               QStringLiteral(": "),
                           e);
            return store.loadUnlocked().entries;
        }
    };
    return runQueued(std::move(action));
}

QCoro::Task<Entries>
RecentOpenedNotesRepository::updateEditorState(QString noteId, QString titleSnapshot,
                                               std::optional<EditorUiState> editorState) const {
    const QString id = noteId.trimmed();
    if (id.isEmpty())
        return load();
    auto action = [environment = m_environment, noteId, id, titleSnapshot, editorState] {
        const Store store(environment);
        if (removedNotes(environment).contains(id))
            return store.loadUnlocked().entries;
        try {
            const Store::Loaded loaded = store.loadUnlocked();
            if (!loaded.writable)
                throw notWritable();
            Entries next = loaded.entries;
            bool listed = false;
            for (RecentOpenedNote& entry : next) {
                if (entry.noteId == id) {
                    entry.titleSnapshot = titleSnapshot.trimmed();
                    entry.editorState = editorState;
                    listed = true;
                }
            }
            if (!listed)
                next = prependAndDedup(next, {id, titleSnapshot, environment.nowMs(), editorState});
            store.saveUnlocked(next);
            return next;
        } catch (const std::exception& e) {
            appLog().error(
                QStringLiteral("updating editorState failed: ") + noteId + QStringLiteral(": "), e);
            return store.loadUnlocked().entries;
        }
    };
    return runQueued(std::move(action));
}

QCoro::Task<Entries> RecentOpenedNotesRepository::removeAll(QStringList noteIds) const {
    QSet<QString> ids;
    for (const QString& id : noteIds) {
        if (!id.trimmed().isEmpty())
            ids.insert(id.trimmed());
    }
    if (ids.isEmpty())
        return load();
    auto action = [environment = m_environment, ids] {
        const Store store(environment);
        removedNotes(environment).unite(ids);
        try {
            const Store::Loaded loaded = store.loadUnlocked();
            if (!loaded.writable)
                throw notWritable();
            Entries next = loaded.entries;
            next.removeIf(
                [&](const RecentOpenedNote& entry) { return ids.contains(entry.noteId); });
            store.saveUnlocked(next);
            return next;
        } catch (const std::exception& e) {
            QStringList sorted(ids.begin(), ids.end());
            sorted.sort();
            appLog().error(QStringLiteral("removing recently opened notes failed: ") +
                               listText(sorted) + QStringLiteral(": "),
                           e);
            return store.loadUnlocked().entries;
        }
    };
    return runQueued(std::move(action));
}

QCoro::Task<void> RecentOpenedNotesRepository::clear() const {
    auto action = [environment = m_environment] {
        try {
            Store(environment).deleteFile();
        } catch (const std::exception& e) {
            appLog().error(QStringLiteral("clearing the recently opened notes failed: "), e);
        }
    };
    return runQueued(std::move(action));
}

QCoro::Task<void> RecentOpenedNotesRepository::waitForPendingIo() {
    auto nothing = [] {};
    return runQueued(std::move(nothing));
}

Entries RecentOpenedNotesRepository::prependAndDedup(const Entries& list,
                                                     const RecentOpenedNote& entry) {
    Entries next;
    next.reserve(std::min(list.size() + 1, kMaxEntries));
    next.append(entry);
    for (const RecentOpenedNote& other : list) {
        if (next.size() >= kMaxEntries)
            break;
        if (other.noteId != entry.noteId)
            next.append(other);
    }
    return next;
}

QByteArray RecentOpenedNotesRepository::encode(const Entries& list) {
    Json array = Json::array();
    for (const RecentOpenedNote& entry : list) {
        Json object = Json::object();
        object["noteId"] = entry.noteId.toStdString();
        object["titleSnapshot"] = entry.titleSnapshot.toStdString();
        object["openedAtMs"] = entry.openedAtMs;
        object["editorState"] = entry.editorState ? entry.editorState->toJson() : Json(nullptr);
        array.push_back(std::move(object));
    }
    return QByteArray::fromStdString(array.dump(2, ' ', false, Json::error_handler_t::replace));
}

void RecentOpenedNotesRepository::migrateOlderFile(const QString& documentsDirectory,
                                                   const QString& supportDirectory) {
    const QString older =
        QDir(QDir(documentsDirectory).filePath(QStringLiteral("cache"))).filePath(kFileName);
    if (!QFileInfo(older).isFile())
        return;
    try {
        const QString cache = QDir(supportDirectory).filePath(QStringLiteral("cache"));
        const QString current = QDir(cache).filePath(kFileName);
        if (!QFileInfo::exists(current)) {
            if (!QDir().mkpath(cache))
                throw GenericError(QStringLiteral("cannot create the folder ") + cache);
            QFile source(older);
            if (!source.open(QIODevice::ReadOnly))
                throw GenericError(older + QStringLiteral(": ") + source.errorString());
            const QByteArray bytes = source.readAll();
            QSaveFile target(current);
            if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() ||
                !target.commit())
                throw GenericError(current + QStringLiteral(": ") + target.errorString());
            appLog().info(QStringLiteral("recently opened notes file moved: ") + older +
                          QStringLiteral(" -> ") + current);
        }
        // The current file holds the list now: a copy left behind would come back after the
        // list is cleared.
        if (!QFile::remove(older))
            appLog().warning(QStringLiteral("cannot delete the old recently opened notes file: ") +
                             older);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("moving the old recently opened notes file failed: "), e);
    }
}
