#pragma once

// A core that keeps notes in memory, for open-note tests that must inject what the real core
// never does: latency, replies held back and released later, and failures. It keeps the version
// chain as a real core does (an update naming a parent that is not the latest fails) and records
// what would betray a wrong save: updates sent while another with the same parent is in flight,
// and the text of every create and update. A test puts it behind a container with
// useCore(container, core).

#include "core_bridge/core_errors.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "providers/note_editor_notifier.h"
#include "support/real_core.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <optional>

namespace testing_support {

struct StoredNote {
    QString title;
    QString content;
    std::optional<QString> spaceId;
    std::optional<QString> spaceName;
    QStringList tags;
    QString metaJson = QStringLiteral("{}");
    QString historyId;
    QString createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    QString updatedAt = QStringLiteral("2024-01-01T00:00:00Z");
    std::optional<QString> deletedAt;
};

class InMemoryNoteCore final : public CoreLibApiUnimplemented {
public:
    InMemoryNoteCore() = default;
    ~InMemoryNoteCore() override { releaseAll(); }

    QMap<QString, StoredNote> notes;

    // Stores a note as if it had been saved before; returns its id.
    QString addNote(const QString& id, const QString& content, StoredNote note = {}) {
        note.content = content;
        note.title = NoteEditorNotifier::_extractTitleFromContent(content);
        note.historyId = id + QStringLiteral("-v1");
        notes.insert(id, note);
        return id;
    }

    // What was sent, in call order.
    struct Sent {
        QString call; // "noteCreate", "noteUpdate", "noteDetailWithDevice", …
        QString noteId;
        QString content;
        QString historyId;
        std::optional<QString> spaceId;
        QString device;
        QString title;
        QStringList tags;
        QString metaJson;
    };
    QList<Sent> sent;
    QList<Sent> sentTo(const QString& call) const {
        QList<Sent> matching;
        for (const Sent& s : sent) {
            if (s.call == call)
                matching.append(s);
        }
        return matching;
    }

    // Updates sent while another update naming the same parent had not answered yet.
    int updatesSharingAParentInFlight = 0;
    // Updates refused because their parent was not the latest version.
    int staleParentUpdates = 0;
    // Updates sent while a note detail was still on its way (another note being opened).
    int updatesWhileLoading = 0;

    // Milliseconds every call waits before it answers (0: answers at once).
    int latencyMs = 0;
    std::function<int()> latencyFor; // overrides latencyMs when set
    // While set, replies wait until released.
    bool holdReplies = false;
    qsizetype heldCount() const { return m_held.size(); }
    void release(qsizetype index = 0) { m_held.takeAt(index).resume(); }
    void releaseAll() {
        while (!m_held.isEmpty())
            release(0);
    }
    int inFlight() const { return m_inFlight; }

    // Called with the call's name just before it answers: throw to fail it.
    std::function<void(const Sent&)> beforeReply;

    bool rebuildingIndex = false;
    int rebuildQueries = 0;

    // ---- the calls the open note makes ----

    QCoro::Task<NoteCreateOut> noteCreate(const QString& title, const QString& content,
                                          const std::optional<QString>& spaceId,
                                          const QStringList& tags, const QString& metaJson,
                                          const QString& device) override {
        Sent s{
            QStringLiteral("noteCreate"), {}, content, {}, spaceId, device, title, tags, metaJson};
        sent.append(s);
        co_await answerAfterDelay(s);
        const QString id = QStringLiteral("note-%1").arg(++m_lastId);
        StoredNote note;
        note.title = title;
        note.content = content;
        note.spaceId = spaceId;
        note.tags = tags;
        note.metaJson = metaJson;
        note.historyId = id + QStringLiteral("-v1");
        note.createdAt = note.updatedAt = stamp();
        notes.insert(id, note);
        co_return NoteCreateOut{id, note.historyId, note.createdAt, title,
                                QStringLiteral("summary ") + id};
    }

    QCoro::Task<NoteUpdateOut>
    noteUpdate(const QString& noteId, const QString& title, const QString& content,
               const std::optional<QString>& spaceId, const QStringList& tags,
               const QString& metaJson, const QString& device, const QString& historyId,
               const std::optional<QString>& branch, const std::optional<bool>&) override {
        Q_UNUSED(branch);
        Sent s{QStringLiteral("noteUpdate"),
               noteId,
               content,
               historyId,
               spaceId,
               device,
               title,
               tags,
               metaJson};
        sent.append(s);
        if (m_updateParentsInFlight.contains(historyId))
            ++updatesSharingAParentInFlight;
        if (m_detailsInFlight > 0)
            ++updatesWhileLoading;
        m_updateParentsInFlight.insert(historyId, noteId);
        struct Done {
            InMemoryNoteCore* core;
            QString parent;
            ~Done() { core->m_updateParentsInFlight.remove(parent); }
        } done{this, historyId};
        co_await answerAfterDelay(s);
        if (!notes.contains(noteId))
            throw CoreCallError(QStringLiteral("note not found: ") + noteId);
        StoredNote& note = notes[noteId];
        if (note.historyId != historyId) {
            ++staleParentUpdates;
            throw CoreCallError(QStringLiteral("parent version is not the latest: ") + historyId);
        }
        note.content = content;
        note.title = NoteEditorNotifier::_extractTitleFromContent(content);
        note.spaceId = spaceId;
        note.tags = tags;
        note.metaJson = metaJson;
        note.historyId = noteId + QStringLiteral("-v%1").arg(++m_versions[noteId] + 1);
        note.updatedAt = stamp();
        co_return NoteUpdateOut{note.historyId, note.updatedAt, std::nullopt, note.title,
                                QStringLiteral("summary ") + noteId};
    }

    QCoro::Task<NoteDetail> noteDetailWithDevice(const QString& noteId, const std::optional<bool>&,
                                                 const QString& device) override {
        Sent s{QStringLiteral("noteDetailWithDevice"), noteId, {}, {}, {}, device, {}, {}, {}};
        sent.append(s);
        ++m_detailsInFlight;
        struct Done {
            int* count;
            ~Done() { --*count; }
        } done{&m_detailsInFlight};
        co_await answerAfterDelay(s);
        if (!notes.contains(noteId))
            throw CoreCallError(QStringLiteral("note not found: ") + noteId);
        const StoredNote& note = notes[noteId];
        co_return NoteDetail{note.title,     note.content, note.createdAt, note.updatedAt,
                             note.deletedAt, note.spaceId, note.spaceName, note.tags,
                             note.historyId, std::nullopt, note.metaJson};
    }

    QCoro::Task<void> noteDelete(const QStringList& ids) override {
        Sent s{QStringLiteral("noteDelete"), ids.join(u','), {}, {}, {}, {}, {}, {}, {}};
        sent.append(s);
        co_await answerAfterDelay(s);
        for (const QString& id : ids) {
            if (notes.contains(id))
                notes[id].deletedAt = stamp();
        }
    }
    QCoro::Task<void> noteDeletePermanent(const QStringList& ids) override {
        Sent s{QStringLiteral("noteDeletePermanent"), ids.join(u','), {}, {}, {}, {}, {}, {}, {}};
        sent.append(s);
        co_await answerAfterDelay(s);
        for (const QString& id : ids)
            notes.remove(id);
    }
    QCoro::Task<void> noteRestoreDelete(const QStringList& ids) override {
        Sent s{QStringLiteral("noteRestoreDelete"), ids.join(u','), {}, {}, {}, {}, {}, {}, {}};
        sent.append(s);
        co_await answerAfterDelay(s);
        for (const QString& id : ids) {
            if (notes.contains(id))
                notes[id].deletedAt.reset();
        }
    }
    QCoro::Task<bool> searchIndexRebuildInProgress() override {
        Sent s{QStringLiteral("searchIndexRebuildInProgress"), {}, {}, {}, {}, {}, {}, {}, {}};
        sent.append(s);
        ++rebuildQueries;
        co_await answerAfterDelay(s);
        co_return rebuildingIndex;
    }

    // Lists answer empty: these tests look at the rows the session patches in.
    QCoro::Task<NoteListOut> noteList(const std::optional<QString>&,
                                      const std::optional<QStringList>&,
                                      const std::optional<QString>&, const std::optional<QString>&,
                                      const std::optional<QString>&) override {
        co_return NoteListOut{};
    }
    QCoro::Task<NoteListOut> noteListDeleted(const std::optional<QString>&,
                                             const std::optional<QStringList>&) override {
        co_return NoteListOut{};
    }
    QCoro::Task<NoteListOut> noteSearch(const std::optional<QString>&,
                                        const std::optional<QStringList>&,
                                        const std::optional<QString>&,
                                        const std::optional<QString>&,
                                        const std::optional<QString>&) override {
        co_return NoteListOut{};
    }


private:
    struct Hold {
        InMemoryNoteCore* core;
        bool await_ready() const noexcept { return !core->holdReplies; }
        void await_suspend(std::coroutine_handle<> handle) { core->m_held.append(handle); }
        void await_resume() const noexcept {}
    };

    static UnimplementedError unused() {
        return UnimplementedError(QStringLiteral("not used by these tests"));
    }

    QString stamp() {
        return QStringLiteral("2024-02-01T00:00:%1Z").arg(++m_clock % 60, 2, 10, QLatin1Char('0'));
    }

    QCoro::Task<void> answerAfterDelay(Sent s) {
        ++m_inFlight;
        struct Done {
            int* count;
            ~Done() { --*count; }
        } done{&m_inFlight};
        const int ms = latencyFor ? latencyFor() : latencyMs;
        if (ms > 0)
            co_await delay(ms);
        co_await Hold{this};
        if (beforeReply)
            beforeReply(s);
    }

    QList<std::coroutine_handle<>> m_held;
    QMultiHash<QString, QString> m_updateParentsInFlight;
    QMap<QString, int> m_versions;
    int m_lastId = 0;
    int m_clock = 0;
    int m_inFlight = 0;
    int m_detailsInFlight = 0;
};

} // namespace testing_support
