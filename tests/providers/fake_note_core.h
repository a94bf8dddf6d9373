#pragma once

// A core for note list and space list tests that must inject what the real core never does:
// replies held back and released in any order, and failures of chosen calls. It records every
// call as text ("noteList(\"all\", null, \"50\", null, null)"). A test puts it behind a
// container with useCore(container, core).

#include "core_bridge/core_errors.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "support/real_core.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <optional>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace testing_support {

inline QString quoted(const QString& text) {
    return u'"' + text + u'"';
}
inline QString quoted(const std::optional<QString>& text) {
    return text ? quoted(*text) : QStringLiteral("null");
}
inline QString quoted(const QStringList& list) {
    QStringList parts;
    for (const QString& item : list)
        parts.append(quoted(item));
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}
inline QString quoted(const std::optional<QStringList>& list) {
    return list ? quoted(*list) : QStringLiteral("null");
}
inline QString quoted(bool flag) {
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

inline NoteItem noteRow(const QString& id, const QString& title = QString()) {
    NoteItem row;
    row.id = id;
    row.title = title.isEmpty() ? QStringLiteral("title ") + id : title;
    row.summary = QStringLiteral("summary ") + id;
    row.createdAt = QStringLiteral("2024-01-01T00:00:00Z");
    row.updatedAt = QStringLiteral("2024-01-02T00:00:00Z");
    return row;
}

// A page of rows with the ids prefix+first … prefix+(first+count-1).
inline NoteListOut notePage(int first, int count, const QString& prefix = QStringLiteral("n")) {
    NoteListOut page;
    for (int i = first; i < first + count; ++i)
        page.items.append(noteRow(prefix + QString::number(i)));
    return page;
}

class FakeNoteCore final : public CoreLibApiUnimplemented {
public:
    FakeNoteCore() = default;
    ~FakeNoteCore() override { releaseAll(); }

    // Every call, in the order it was made.
    QStringList calls;
    // Calls whose text starts with this prefix.
    QStringList callsTo(const QString& prefix) const {
        QStringList matching;
        for (const QString& call : calls) {
            if (call.startsWith(prefix))
                matching.append(call);
        }
        return matching;
    }

    // Page replies, taken in order by noteList, noteSearch and noteListDeleted; then empty pages.
    QList<NoteListOut> pages;
    SpaceListOut spaces;
    NoteCount counts;

    // Called with the call's text just before it answers: throw to fail it.
    std::function<void(const QString& call)> beforeReply;
    // Fails every call whose text starts with `prefix` with a CoreCallError(`message`).
    void failCallsStartingWith(const QString& prefix, const QString& message) {
        beforeReply = [prefix, message](const QString& call) {
            if (call.startsWith(prefix))
                throw CoreCallError(message);
        };
    }

    // While set, replies wait until released, in any order.
    bool holdReplies = false;
    qsizetype heldCount() const { return m_held.size(); }
    // Lets the held call at `index` (0 = the oldest still held) answer now.
    void release(qsizetype index = 0) {
        const auto handle = m_held.takeAt(index);
        handle.resume();
    }
    void releaseAll() {
        while (!m_held.isEmpty())
            release(0);
    }

    // ---- note, space and tag calls ----

    QCoro::Task<NoteCount> noteCount() override {
        return answer<NoteCount>(QStringLiteral("noteCount()"), [this] { return counts; });
    }
    QCoro::Task<NoteCreateOut> noteCreate(const QString& title, const QString&,
                                          const std::optional<QString>& spaceId,
                                          const QStringList& tags, const QString&,
                                          const QString&) override {
        return answer<NoteCreateOut>(QStringLiteral("noteCreate(%1, %2, %3)")
                                         .arg(quoted(title), quoted(spaceId), quoted(tags)),
                                     [] { return NoteCreateOut{}; });
    }
    QCoro::Task<void> noteDelete(const QStringList& ids) override {
        return answerVoid(QStringLiteral("noteDelete(%1)").arg(quoted(ids)));
    }
    QCoro::Task<void> noteDeletePermanent(const QStringList& ids) override {
        return answerVoid(QStringLiteral("noteDeletePermanent(%1)").arg(quoted(ids)));
    }
    QCoro::Task<NoteDetail> noteDetailWithDevice(const QString& noteId, const std::optional<bool>&,
                                                 const QString&) override {
        return answer<NoteDetail>(QStringLiteral("noteDetailWithDevice(%1)").arg(quoted(noteId)),
                                  [] { return NoteDetail{}; });
    }
    QCoro::Task<NoteListOut> noteList(const std::optional<QString>& spaceId,
                                      const std::optional<QStringList>& tags,
                                      const std::optional<QString>& cursor,
                                      const std::optional<QString>& tag,
                                      const std::optional<QString>& keyword) override {
        return answer<NoteListOut>(
            QStringLiteral("noteList(%1, %2, %3, %4, %5)")
                .arg(quoted(spaceId), quoted(tags), quoted(cursor), quoted(tag), quoted(keyword)),
            [this] { return nextPage(); });
    }
    QCoro::Task<NoteListOut> noteListDeleted(const std::optional<QString>& cursor,
                                             const std::optional<QStringList>& filter) override {
        return answer<NoteListOut>(
            QStringLiteral("noteListDeleted(%1, %2)").arg(quoted(cursor), quoted(filter)),
            [this] { return nextPage(); });
    }
    QCoro::Task<void> noteMaskAsPinned(const QString& noteId, bool isPinned) override {
        return answerVoid(
            QStringLiteral("noteMaskAsPinned(%1, %2)").arg(quoted(noteId), quoted(isPinned)));
    }
    QCoro::Task<void> noteRestoreDelete(const QStringList& ids) override {
        return answerVoid(QStringLiteral("noteRestoreDelete(%1)").arg(quoted(ids)));
    }
    QCoro::Task<NoteListOut> noteSearch(const std::optional<QString>& spaceId,
                                        const std::optional<QStringList>& tags,
                                        const std::optional<QString>& cursor,
                                        const std::optional<QString>& tag,
                                        const std::optional<QString>& query) override {
        return answer<NoteListOut>(
            QStringLiteral("noteSearch(%1, %2, %3, %4, %5)")
                .arg(quoted(spaceId), quoted(tags), quoted(cursor), quoted(tag), quoted(query)),
            [this] { return nextPage(); });
    }
    QCoro::Task<NoteUpdateOut> noteUpdate(const QString& noteId, const QString&, const QString&,
                                          const std::optional<QString>&, const QStringList&,
                                          const QString&, const QString&, const QString&,
                                          const std::optional<QString>&,
                                          const std::optional<bool>&) override {
        return answer<NoteUpdateOut>(QStringLiteral("noteUpdate(%1)").arg(quoted(noteId)),
                                     [] { return NoteUpdateOut{}; });
    }
    QCoro::Task<SpaceCreateOut> spaceCreate(const QString& name) override {
        return answer<SpaceCreateOut>(
            QStringLiteral("spaceCreate(%1)").arg(quoted(name)), [this, name] {
                const QString id = QStringLiteral("s%1").arg(spaces.items.size() + 1);
                spaces.items.append({id, name});
                return SpaceCreateOut{id};
            });
    }
    QCoro::Task<void> spaceDelete(const QString& spaceId) override {
        return answerVoid(QStringLiteral("spaceDelete(%1)").arg(quoted(spaceId)), [this, spaceId] {
            spaces.items.removeIf([&](const SpaceItem& item) { return item.id == spaceId; });
        });
    }
    QCoro::Task<SpaceListOut> spaceList() override {
        return answer<SpaceListOut>(QStringLiteral("spaceList()"), [this] { return spaces; });
    }
    QCoro::Task<void> spaceUpdate(const QString& spaceId, const QString& name) override {
        return answerVoid(QStringLiteral("spaceUpdate(%1, %2)").arg(quoted(spaceId), quoted(name)),
                          [this, spaceId, name] {
                              for (auto& item : spaces.items) {
                                  if (item.id == spaceId)
                                      item.name = name;
                              }
                          });
    }
    QCoro::Task<void> spaceUpdateOrder(const QString& spaceId, const std::optional<QString>& prevId,
                                       const std::optional<QString>& nextId) override {
        return answerVoid(QStringLiteral("spaceUpdateOrder(%1, %2, %3)")
                              .arg(quoted(spaceId), quoted(prevId), quoted(nextId)));
    }
    QCoro::Task<TagFlatListOut> tagFlatListWithNoteCount(const std::optional<QString>& spaceId,
                                                         bool isDeleted, quint32 page) override {
        return answer<TagFlatListOut>(QStringLiteral("tagFlatListWithNoteCount(%1, %2, %3)")
                                          .arg(quoted(spaceId), quoted(isDeleted))
                                          .arg(page),
                                      [] { return TagFlatListOut{}; });
    }
    QCoro::Task<TagListWithNoteCountOut>
    tagListWithNoteCount(const std::optional<QString>& parentId,
                         const std::optional<QString>& spaceId, bool isDeleted) override {
        return answer<TagListWithNoteCountOut>(
            QStringLiteral("tagListWithNoteCount(%1, %2, %3)")
                .arg(quoted(parentId), quoted(spaceId), quoted(isDeleted)),
            [] { return TagListWithNoteCountOut{}; });
    }
    QCoro::Task<void> initLibrary(const QString& path) override {
        return answerVoid(QStringLiteral("initLibrary(%1)").arg(quoted(path)));
    }


private:
    struct Hold {
        FakeNoteCore* core;
        bool await_ready() const noexcept { return !core->holdReplies; }
        void await_suspend(std::coroutine_handle<> handle) { core->m_held.append(handle); }
        void await_resume() const noexcept {}
    };

    static UnimplementedError unused() {
        return UnimplementedError(QStringLiteral("not used by these tests"));
    }

    NoteListOut nextPage() { return pages.isEmpty() ? NoteListOut{} : pages.takeFirst(); }

    // The reply is bound to the call when it is made (so held calls answer what they would
    // have answered at once); a failure is decided when it answers.
    template <typename T> QCoro::Task<T> answer(QString call, std::function<T()> make) {
        calls.append(call);
        T reply = make();
        co_await Hold{this};
        if (beforeReply)
            beforeReply(call);
        co_return reply;
    }
    QCoro::Task<void> answerVoid(QString call, std::function<void()> effect = {}) {
        calls.append(call);
        co_await Hold{this};
        if (beforeReply)
            beforeReply(call);
        if (effect)
            effect();
    }

    QList<std::coroutine_handle<>> m_held;
};

} // namespace testing_support
