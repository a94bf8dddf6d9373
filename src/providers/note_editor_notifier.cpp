#include "providers/note_editor_notifier.h"

#include "analytics/analytics_service.h"
#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/space_id.h"
#include "services/last_editor_session_manager.h"
#include "widgets/json_editor/logic/json_tree_serializer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <vector>

// ---- free functions -------------------------------------------------------------------------

std::optional<QString> normalizeStoredSpaceId(const std::optional<QString>& spaceId) {
    if (!spaceId || SpaceId::isInbox(spaceId))
        return std::nullopt;
    return spaceId;
}

std::optional<QString> spaceIdForNewNoteFromFilter(const std::optional<QString>& spaceId) {
    if (SpaceId::isAll(spaceId) || SpaceId::isTrash(spaceId) || SpaceId::isInbox(spaceId))
        return std::nullopt;
    return spaceId;
}

bool noteEditorErrorIsNotFound(const std::exception& error) {
    return errorText(error).toLower().contains(QStringLiteral("note not found"));
}

// ---- one save at a time ---------------------------------------------------------------------

// A first-come, first-served turn to save. The turn passes to the next waiter on the next event
// loop turn, so a finishing save never runs the next one inside its own stack.
struct NoteEditorNotifier::SaveQueue {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiters;

    struct Acquire {
        SaveQueue* queue;
        bool await_ready() noexcept {
            if (queue->busy)
                return false;
            queue->busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { queue->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Releases the turn when it goes out of scope, also when the save throws.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<SaveQueue> queue) : m_queue(std::move(queue)) {}
        Turn(Turn&& other) noexcept : m_queue(std::move(other.m_queue)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (m_queue)
                m_queue->release();
        }

    private:
        std::shared_ptr<SaveQueue> m_queue;
    };

    static QCoro::Task<Turn> acquire(std::shared_ptr<SaveQueue> queue) {
        co_await Acquire{queue.get()};
        co_return Turn(std::move(queue));
    }

    // Completes once every save queued before the call has finished.
    static QCoro::Task<void> idle(std::shared_ptr<SaveQueue> queue) {
        if (!queue->busy)
            co_return;
        Turn turn = co_await acquire(queue);
    }

    void release() {
        if (waiters.empty()) {
            busy = false;
            return;
        }
        const std::coroutine_handle<> next = waiters.front();
        waiters.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }
};

// ---- a result several callers await ---------------------------------------------------------

template <typename T> struct NoteEditorNotifier::Completion {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter {
        Completion* completion;
        bool await_ready() const noexcept { return completion->done; }
        void await_suspend(std::coroutine_handle<> handle) {
            completion->waiters.push_back(handle);
        }
        T await_resume() const {
            if (completion->error)
                std::rethrow_exception(completion->error);
            return *completion->value;
        }
    };

    void finish() {
        done = true;
        const auto waiting = std::move(waiters);
        waiters.clear();
        for (const auto handle : waiting)
            handle.resume();
    }

    // Runs `task` and completes with its outcome.
    static QCoro::Task<void> run(std::shared_ptr<Completion> completion, QCoro::Task<T> task) {
        try {
            completion->value = co_await task;
        } catch (...) {
            completion->error = std::current_exception();
        }
        completion->finish();
    }

    static QCoro::Task<T> wait(std::shared_ptr<Completion> completion) {
        co_return co_await Awaiter{completion.get()};
    }
};

namespace {

using Notifier = NoteEditorNotifier;

QString orNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}

QCoro::Task<bool> asBool(QCoro::Task<void> task) {
    co_await task;
    co_return true;
}

} // namespace

// ---- the notifier ---------------------------------------------------------------------------

NoteEditorNotifier::Options NoteEditorNotifier::defaultOptions() {
    Options options;
    options.deviceNameLookup = [] { return QSysInfo::machineHostName(); };
    return options;
}

NoteEditorNotifier::NoteEditorNotifier(Ref& ref, Options options)
    : StateNotifier(ref, NoteEditorState{}), m_options(std::move(options)),
      m_saves(std::make_shared<SaveQueue>()) {
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    connect(m_saveTimer, &QTimer::timeout, this, [this] {
        if (m_saveTimerEpoch == m_epoch)
            fireAndForget(saveNow(), QStringLiteral("[NOTE] autosave"));
    });
    m_propertyTimer = new QTimer(this);
    m_propertyTimer->setSingleShot(true);
    connect(m_propertyTimer, &QTimer::timeout, this, [this] {
        if (m_propertyTimerEpoch == m_epoch)
            fireAndForget(saveNow(), QStringLiteral("[NOTE] property autosave"));
    });
}

NoteEditorNotifier::~NoteEditorNotifier() = default;

// -- dirty test

bool NoteEditorNotifier::_isDirtyVsBaseline(const QString& content, const PropertyMap& meta,
                                            const QStringList& tags, const QString& title) const {
    if (title != m_baseline.title || content != m_baseline.content)
        return true;
    if (_hasTagsChanged(tags, m_baseline.tags) || _hasMetaChanged(meta, m_baseline.meta))
        return true;
    // A move to another space that has not been saved yet.
    return state().noteDetail &&
           normalizeStoredSpaceId(state().noteDetail->spaceId) != m_baseline.spaceId;
}

bool NoteEditorNotifier::_hasTagsChanged(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size())
        return true;
    QStringList left = a;
    QStringList right = b;
    left.sort();
    right.sort();
    return left != right;
}

bool NoteEditorNotifier::_hasMetaChanged(const PropertyMap& a, const PropertyMap& b) {
    return JsonTreeSerializer::encodeMetaMap(a) != JsonTreeSerializer::encodeMetaMap(b);
}

void NoteEditorNotifier::_resetBaseline(const QString& content, const PropertyMap& meta,
                                        const QStringList& tags, const QString& title,
                                        const std::optional<QString>& spaceId) {
    m_baseline = {title, content, tags, meta, normalizeStoredSpaceId(spaceId)};
}

// -- edits

void NoteEditorNotifier::updateContent(const QString& content) {
    if (content == state().content)
        return;
    const bool dirty = _isDirtyVsBaseline(content, state().meta, state().tags, state().title);
    setState(state().copyWith(
        {.content = content, .saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
    if (dirty)
        _scheduleSave();
}

void NoteEditorNotifier::updateTags(const QStringList& tags) {
    if (!_hasTagsChanged(tags, state().tags))
        return;
    const bool dirty = _isDirtyVsBaseline(state().content, state().meta, tags, state().title);
    setState(state().copyWith(
        {.tags = tags, .saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
    if (dirty)
        _scheduleSave();
}

void NoteEditorNotifier::updateMeta(const PropertyMap& meta) {
    if (!_hasMetaChanged(meta, state().meta))
        return;
    const bool dirty = _isDirtyVsBaseline(state().content, meta, state().tags, state().title);
    setState(state().copyWith(
        {.meta = meta, .saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
    if (dirty)
        schedulePropertySave();
}

void NoteEditorNotifier::_scheduleSave() {
    m_saveTimer->stop();
    m_saveTimerEpoch = m_epoch;
    m_saveTimer->start(m_options.saveDelayMs);
}

void NoteEditorNotifier::schedulePropertySave() {
    m_propertyTimer->stop();
    m_propertyTimerEpoch = m_epoch;
    m_propertyTimer->start(m_options.propertySaveDelayMs);
}

QString NoteEditorNotifier::_getDeviceName() {
    if (m_deviceName)
        return *m_deviceName;
    QString name;
    try {
        if (m_options.deviceNameLookup)
            name = m_options.deviceNameLookup().trimmed();
    } catch (...) {
        name.clear();
    }
    m_deviceName = name.isEmpty() ? QStringLiteral("mobile-app") : name;
    return *m_deviceName;
}

void NoteEditorNotifier::reportSaveFailure(const std::exception_ptr& error, const QString& text) {
    setState(state().copyWith({.saveStatus = SaveStatus::unsaved, .error = text}));
    ref()
        .read(analyticsServiceProvider)
        .trackFailure(QStringLiteral("note_save_fail"), error, text);
}

void NoteEditorNotifier::requestTagTreeRefresh() {
    if (m_options.tagTreeRefresh)
        m_options.tagTreeRefresh();
}

// -- saving

QCoro::Task<void> NoteEditorNotifier::saveNow(bool updateOpenedNoteIdAfterCreate) {
    m_saveTimer->stop();
    const std::shared_ptr<SaveQueue> saves = m_saves;
    if (state().saveStatus != SaveStatus::unsaved) {
        co_await SaveQueue::idle(saves);
        co_return;
    }
    QPointer<NoteEditorNotifier> self(this);
    SaveQueue::Turn turn = co_await SaveQueue::acquire(saves);
    // The save that ran meanwhile may already have taken these edits along.
    if (!self || self->state().saveStatus != SaveStatus::unsaved)
        co_return;
    co_await self->_performSave(updateOpenedNoteIdAfterCreate);
}

QCoro::Task<bool> NoteEditorNotifier::flushUnsavedBeforeSessionTransition() {
    QPointer<NoteEditorNotifier> self(this);
    co_await SaveQueue::idle(m_saves);
    if (!self)
        co_return false;
    if (self->state().saveStatus == SaveStatus::unsaved)
        co_await self->saveNow(false);
    co_return self && self->state().saveStatus != SaveStatus::unsaved;
}

QCoro::Task<void> NoteEditorNotifier::_performSave(bool updateOpenedNoteIdAfterCreate) {
    const quint64 epoch = m_epoch;
    if (state().saveStatus != SaveStatus::unsaved)
        co_return;

    if (!state().noteDetail) {
        // The note being opened has no detail yet: its load decides what the editor holds.
        if (state().isLoading)
            co_return;
        // A blank note, or text typed after a note failed to load: it becomes a new note.
        co_await _createNoteInternal(updateOpenedNoteIdAfterCreate);
        co_return;
    }

    // The note the detail belongs to, which may differ from the note being opened.
    const QString target = state().noteDetailId.value_or(QString());
    QPointer<NoteEditorNotifier> self(this);
    const auto stale = [&] { return !self || self->m_epoch != epoch; };
    const auto switched = [&] { return stale() || self->state().noteDetailId != target; };
    const auto switchLine = [&](const QString& what) {
        appLog().debug(
            what + QStringLiteral(" saveTarget=") + target + QStringLiteral(" current=") +
            orNull(self ? self->m_currentNoteId : std::nullopt) + QStringLiteral(" epoch=") +
            QString::number(epoch) + QStringLiteral(" currentEpoch=") +
            QString::number(self ? self->m_epoch : 0));
    };

    try {
        setState(state().copyWith({.saveStatus = SaveStatus::saving}));
        const QString device = _getDeviceName();
        if (switched()) {
            switchLine(QStringLiteral("[NOTE] _performSave ABORT: note switched during save."));
            co_return;
        }
        const NoteDetail old = *state().noteDetail;
        appLog().debug(QStringLiteral("[NOTE] _performSave noteId=") + target +
                       QStringLiteral(" historyId=\"") + old.historyId +
                       QStringLiteral("\" branch=") + orNull(old.branch) +
                       QStringLiteral(" spaceId=") + orNull(old.spaceId));
        if (old.historyId.isEmpty()) {
            appLog().debug(QStringLiteral("[NOTE] _performSave ABORT: historyId is empty! This "
                                          "note has no history chain. noteId=") +
                           target);
            setState(
                state().copyWith({.saveStatus = SaveStatus::unsaved,
                                  .error = QStringLiteral("historyId is empty, cannot save")}));
            co_return;
        }

        const QString content = state().content;
        const QStringList tags = state().tags;
        const PropertyMap meta = state().meta;
        const QString metaJson = JsonTreeSerializer::encodeMetaMap(meta);
        const NoteUpdateOut out =
            co_await ref()
                .read(coreLibApiProvider)
                .noteUpdate(target, QString(), content, old.spaceId, tags, metaJson, device,
                            old.historyId, old.branch, std::nullopt);

        if (switched()) {
            if (self)
                switchLine(QStringLiteral("[NOTE] _performSave DISCARD: note switched during "
                                          "noteUpdate."));
            co_return;
        }
        // Built on the detail as it is now, so that a move made during the call stays pending.
        NoteDetail saved = *self->state().noteDetail;
        saved.title = out.title;
        saved.content = content;
        saved.updatedAt = out.updatedAt;
        saved.tags = tags;
        saved.historyId = out.historyId;
        saved.branch = out.branch ? out.branch : old.branch;
        saved.metaJson = metaJson;
        self->setState(self->state().copyWith({.noteDetail = NoteDetailOf{target, saved},
                                               .title = out.title,
                                               .saveStatus = SaveStatus::saving}));
        self->ref()
            .read(noteListProvider)
            .patchOrUpsertFromEditor({.createdAt = old.createdAt,
                                      .noteId = target,
                                      .spaceId = old.spaceId,
                                      .spaceName = old.spaceName,
                                      .summary = out.summary,
                                      .tags = tags,
                                      .title = out.title,
                                      .updatedAt = out.updatedAt});
        if (_hasTagsChanged(tags, old.tags))
            self->requestTagTreeRefresh();
        self->_resetBaseline(content, meta, tags, out.title, old.spaceId);
        const NoteEditorState& now = self->state();
        const bool dirty = self->_isDirtyVsBaseline(now.content, now.meta, now.tags, now.title);
        self->setState(
            now.copyWith({.saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
        if (dirty)
            self->_scheduleSave();
    } catch (const std::exception& e) {
        if (!stale())
            self->reportSaveFailure(std::current_exception(), errorText(e));
    }
}

QCoro::Task<std::optional<QString>>
NoteEditorNotifier::_createNoteInternal(bool updateOpenedNoteIdAfterCreate) {
    if (state().title.isEmpty() && state().content.isEmpty())
        co_return std::nullopt; // an empty blank note is never created
    const QString title =
        state().title.isEmpty() ? _extractTitleFromContent(state().content) : state().title;
    const quint64 epoch = m_epoch;
    QPointer<NoteEditorNotifier> self(this);
    const auto stale = [&] { return !self || self->m_epoch != epoch; };

    try {
        const QString content = state().content;
        const QStringList tags = state().tags;
        const PropertyMap meta = state().meta;
        const QString metaJson = JsonTreeSerializer::encodeMetaMap(meta);
        setState(state().copyWith({.saveStatus = SaveStatus::saving}));
        const QString device = _getDeviceName();
        std::optional<QString> space = state().draftSpaceId;
        if (!space)
            space = spaceIdForNewNoteFromFilter(ref().read(filterStateProvider).state().spaceId);
        space = normalizeStoredSpaceId(space);
        // Whoever opens another note while this one is created wins over the new note.
        const std::optional<QString> openedBefore = ref().read(openedNoteIdProvider).state();

        const NoteCreateOut out = co_await ref()
                                      .read(coreLibApiProvider)
                                      .noteCreate(title, content, space, tags, metaJson, device);
        if (!self)
            co_return std::nullopt;

        self->ref()
            .read(noteListProvider)
            .patchOrUpsertFromEditor({.createdAt = out.createdAt,
                                      .noteId = out.id,
                                      .spaceId = space,
                                      .spaceName = std::nullopt,
                                      .summary = out.summary,
                                      .tags = tags,
                                      .title = out.title,
                                      .updatedAt = out.createdAt});
        if (!tags.isEmpty())
            self->requestTagTreeRefresh();
        if (stale()) {
            appLog().debug(QStringLiteral("[NOTE] _createNoteInternal STALE gen=") +
                           QString::number(epoch) + QStringLiteral(" currentGen=") +
                           QString::number(self->m_epoch) + QStringLiteral(" — discarding"));
            co_return std::nullopt;
        }

        self->m_currentNoteId = out.id;
        NoteDetail detail;
        detail.title = out.title;
        detail.content = content;
        detail.createdAt = out.createdAt;
        detail.updatedAt = out.createdAt;
        detail.spaceId = space;
        detail.tags = tags;
        detail.historyId = out.historyId;
        detail.metaJson = metaJson;
        self->_resetBaseline(content, meta, tags, out.title, space);
        self->setState(self->state().copyWith({.noteDetail = NoteDetailOf{out.id, detail},
                                               .title = out.title,
                                               .saveStatus = SaveStatus::saving}));
        // Edits made during the call stay in the state and make the note unsaved again.
        const NoteEditorState& now = self->state();
        const bool dirty = self->_isDirtyVsBaseline(now.content, now.meta, now.tags, now.title);
        self->setState(
            now.copyWith({.saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
        if (dirty)
            self->_scheduleSave();
        if (updateOpenedNoteIdAfterCreate) {
            auto& opened = self->ref().read(openedNoteIdProvider);
            if (opened.state() == openedBefore)
                opened.setState(out.id);
        }
        co_return out.id;
    } catch (const std::exception& e) {
        if (!stale())
            self->reportSaveFailure(std::current_exception(), errorText(e));
        co_return std::nullopt;
    }
}

QString NoteEditorNotifier::_extractTitleFromContent(const QString& content) {
    static const QString untitled = QStringLiteral("无标题文档");
    if (content.isEmpty())
        return untitled;
    // Anchored to the whole text: only a text that is one heading line matches.
    static const QRegularExpression wholeHeading(
        QStringLiteral("\\A#+\\s+([^\\n\\r\\x{2028}\\x{2029}]+)\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (const auto match = wholeHeading.match(content); match.hasMatch())
        return match.captured(1).trimmed();

    static const QString markup = QStringLiteral("#*-_`~[](){}|\\");
    for (const QString& rawLine : content.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QString text;
        text.reserve(line.size());
        for (const QChar c : line) {
            if (!markup.contains(c))
                text += c;
        }
        text = text.trimmed();
        if (text.isEmpty())
            continue;
        if (text.size() <= 50)
            return text;
        QString cut = text.left(50);
        // Never leave half of a surrogate pair at the end.
        if (cut.back().isHighSurrogate())
            cut.chop(1);
        return cut + QStringLiteral("...");
    }
    return untitled;
}

// -- loading

QCoro::Task<bool> NoteEditorNotifier::loadNote(QString noteId) {
    if (const auto pending = m_pendingLoads.value(noteId))
        co_return co_await Completion<bool>::wait(pending);
    auto completion = std::make_shared<Completion<bool>>();
    m_pendingLoads.insert(noteId, completion);
    Completion<bool>::run(completion, _loadNoteImpl(noteId));
    QPointer<NoteEditorNotifier> self(this);
    const auto forget = [&] {
        if (self && self->m_pendingLoads.value(noteId) == completion)
            self->m_pendingLoads.remove(noteId);
    };
    try {
        const bool loaded = co_await Completion<bool>::wait(completion);
        forget();
        co_return loaded;
    } catch (...) {
        forget();
        throw;
    }
}

QCoro::Task<bool> NoteEditorNotifier::_loadNoteImpl(QString noteId) {
    QPointer<NoteEditorNotifier> self(this);
    if (m_currentNoteId == noteId && state().noteDetail && state().noteDetailId == noteId) {
        const NoteDetail& detail = *state().noteDetail;
        appLog().debug(QStringLiteral("[NOTE] loadNote SKIP noteId=") + noteId +
                       QStringLiteral(" historyId=") + detail.historyId +
                       QStringLiteral(" branch=") + orNull(detail.branch));
        co_await _syncRecentOpenedNotesAfterLoad(noteId, detail);
        co_return true;
    }

    const bool flushed = co_await flushUnsavedBeforeSessionTransition();
    if (!self || !flushed)
        co_return false;

    m_saveTimer->stop();
    const quint64 epoch = ++m_epoch;
    m_currentNoteId = noteId;
    ref().read(noteEditorExplicitBlankSessionProvider).disable();
    setState(state().copyWith({.saveStatus = SaveStatus::saved, .isLoading = true}));
    const auto current = [&] {
        return self && self->m_epoch == epoch && self->m_currentNoteId == noteId;
    };

    std::exception_ptr failure;
    QString failureText;
    bool notFound = false;
    try {
        const NoteDetail detail = co_await ref()
                                      .read(coreLibApiProvider)
                                      .noteDetailWithDevice(noteId, true, _getDeviceName());
        if (!current()) {
            if (self)
                appLog().debug(QStringLiteral("[NOTE] loadNote STALE noteId=") + noteId +
                               QStringLiteral(" currentNoteId=") + orNull(self->m_currentNoteId) +
                               QStringLiteral(" gen=") + QString::number(epoch) +
                               QStringLiteral(" currentGen=") + QString::number(self->m_epoch) +
                               QStringLiteral(" — discarding result"));
            co_return false;
        }
        appLog().debug(QStringLiteral("[NOTE] loadNote OK noteId=") + noteId +
                       QStringLiteral(" historyId=\"") + detail.historyId +
                       QStringLiteral("\" branch=") + orNull(detail.branch) +
                       QStringLiteral(" spaceId=") + orNull(detail.spaceId));
        const PropertyMap meta = JsonTreeSerializer::parseMetaMap(detail.metaJson);
        self->setState(
            self->state().copyWith({.noteDetail = NoteDetailOf{noteId, detail},
                                    .title = detail.title,
                                    .content = detail.content,
                                    .tags = detail.tags,
                                    .meta = meta,
                                    .draftSpaceId = normalizeStoredSpaceId(detail.spaceId),
                                    .updateDraftSpaceId = true,
                                    .saveStatus = SaveStatus::saved,
                                    .isLoading = false}));
        self->_resetBaseline(detail.content, meta, detail.tags, detail.title, detail.spaceId);
        co_await self->_syncRecentOpenedNotesAfterLoad(noteId, detail);
        co_return true;
    } catch (const std::exception& e) {
        if (!current())
            co_return false;
        failure = std::current_exception();
        failureText = errorText(e);
        notFound = noteEditorErrorIsNotFound(e);
        appLog().error(QStringLiteral("加载笔记详情失败: ") + noteId + QStringLiteral(": "), e);
    }
    // The note is gone: do not try to reopen it at the next launch.
    if (notFound)
        co_await LastEditorSessionManager::clear();
    if (!self)
        co_return false;
    self->setState(self->state().copyWith({.isLoading = false, .error = failureText}));
    self->ref()
        .read(analyticsServiceProvider)
        .trackFailure(QStringLiteral("note_load_fail"), failure, failureText);
    co_return false;
}

QCoro::Task<void> NoteEditorNotifier::_syncRecentOpenedNotesAfterLoad(QString noteId,
                                                                      NoteDetail detail) {
    if (noteId.trimmed().isEmpty())
        co_return;
    auto& recent = ref().read(recentOpenedNotesProvider);
    if (detail.deletedAt) {
        // A note in the trash is no longer a recent note.
        const QStringList ids{noteId};
        co_await recent.removeAll(ids);
    } else
        co_await recent.recordOpened(noteId, detail.title);
}

// -- blank notes

QCoro::Task<void> NoteEditorNotifier::startBlankNoteSession() {
    const std::shared_ptr<Completion<bool>> previous = m_pendingBlank;
    auto completion = std::make_shared<Completion<bool>>();
    m_pendingBlank = completion;
    Completion<bool>::run(completion, asBool(_startBlankNoteSessionImpl()));
    QPointer<NoteEditorNotifier> self(this);
    if (previous) {
        try {
            co_await Completion<bool>::wait(previous);
        } catch (...) {
            // The earlier start reported its own failure to its own caller.
        }
    }
    std::exception_ptr failure;
    try {
        co_await Completion<bool>::wait(completion);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_pendingBlank == completion)
        self->m_pendingBlank.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> NoteEditorNotifier::_startBlankNoteSessionImpl() {
    QPointer<NoteEditorNotifier> self(this);
    const bool flushed = co_await flushUnsavedBeforeSessionTransition();
    if (!self || !flushed)
        co_return;
    ++m_epoch;
    m_saveTimer->stop();
    m_currentNoteId.reset();
    m_propertyTimer->stop();
    _resetBaseline(QString(), PropertyMap(), QStringList(), QString(), std::nullopt);

    NoteEditorState blank;
    blank.draftSpaceId =
        spaceIdForNewNoteFromFilter(ref().read(filterStateProvider).state().spaceId);
    setState(std::move(blank));
    ref().read(openedNoteIdProvider).setState(std::nullopt);
    ref().read(selectedNoteIdsProvider).clear();
    ref().read(noteEditorExplicitBlankSessionProvider).enable();
}

// -- spaces

QCoro::Task<void> NoteEditorNotifier::updateSpace(std::optional<QString> spaceId,
                                                  QString spaceName) {
    const std::optional<QString> next = normalizeStoredSpaceId(spaceId);
    if (state().noteDetail) {
        const NoteDetail& detail = *state().noteDetail;
        const std::optional<QString> previous = normalizeStoredSpaceId(detail.spaceId);
        if (previous == next)
            co_return;
        appLog().debug(QStringLiteral("[NOTE] updateSpace noteId=") + orNull(state().noteDetailId) +
                       QStringLiteral(" historyId=\"") + detail.historyId +
                       QStringLiteral("\" oldSpaceId=") + orNull(previous) +
                       QStringLiteral(" newSpaceId=") + orNull(next));
        NoteDetail moved = detail;
        moved.spaceId = next;
        moved.spaceName = spaceName;
        moved.metaJson = JsonTreeSerializer::encodeMetaMap(state().meta);
        setState(state().copyWith({.noteDetail = NoteDetailOf{*state().noteDetailId, moved},
                                   .draftSpaceId = next,
                                   .updateDraftSpaceId = true,
                                   .saveStatus = SaveStatus::unsaved}));
        co_await saveNow();
        co_return;
    }
    const std::optional<QString> previous = normalizeStoredSpaceId(state().draftSpaceId);
    if (previous == next)
        co_return;
    appLog().debug(QStringLiteral("[NOTE] updateSpace draft only oldSpaceId=") + orNull(previous) +
                   QStringLiteral(" newSpaceId=") + orNull(next));
    setState(state().copyWith({.draftSpaceId = next, .updateDraftSpaceId = true}));
}
