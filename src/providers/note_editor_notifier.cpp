#include "providers/note_editor_notifier.h"

#include "providers/tag_tree_controller.h"

#include "analytics/analytics_service.h"
#include "bridge/notes.h"
#include "models/json_tree_serializer.h"
#include "models/space_id.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/heap_trim.h"
#include "platform/logger.h"
#include "providers/filter_state_notifier.h"
#include "providers/note_editor_explicit_blank_session_notifier.h"
#include "providers/note_list_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/selected_note_ids_notifier.h"
#include "providers/tag_tree_controller.h"
#include "services/last_editor_session_manager.h"
#include "services/repositories/notes_repository.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <utility>

// ---- free functions -------------------------------------------------------------------------

namespace {

// Property maps of more characters are read on a worker thread when a note opens.
constexpr qsizetype kMetaReadInPlaceChars = 64 * 1024;

QFuture<JsonTreeSerializer::MetaRead> readMetaMapAside(QString metaJson) {
    return QtConcurrent::run(
        [metaJson = std::move(metaJson)] { return JsonTreeSerializer::readMetaMap(metaJson); });
}

} // namespace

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

// ---- one save at a time --------------------------------------------------------------------

// The turn of one save: it passes to the next save when this goes, also when the save throws.
// The next save resumes on a later event-loop turn, never inside the finishing save's stack.
class NoteEditorNotifier::SaveTurn {
public:
    explicit SaveTurn(Completer<bool> done) : m_done(std::move(done)) {}
    SaveTurn(SaveTurn&& other) noexcept : m_done(std::exchange(other.m_done, std::nullopt)) {}
    SaveTurn(const SaveTurn&) = delete;
    SaveTurn& operator=(const SaveTurn&) = delete;
    SaveTurn& operator=(SaveTurn&&) = delete;
    ~SaveTurn() {
        if (m_done)
            m_done->complete(true);
    }

private:
    std::optional<Completer<bool>> m_done;
};

// Puts a save at the end of the line: `previous` is the save to wait for (first come, first
// served), and the returned turn ends this one.
NoteEditorNotifier::SaveTurn NoteEditorNotifier::queueSave(Completer<bool>& previous) {
    Completer<bool> mine;
    previous = std::exchange(m_lastSave, mine);
    return SaveTurn(std::move(mine));
}

// Completes once every save asked for before the call has finished. It waits in line like a
// save: a save asked for meanwhile cannot start between the last one and the caller going on
// (a load must not ask for a note while a save of it is on its way).
QCoro::Task<void> NoteEditorNotifier::savesIdle() {
    if (m_lastSave.isCompleted())
        co_return;
    Completer<bool> previous;
    SaveTurn turn = queueSave(previous);
    co_await previous.future();
}

namespace {

using Notifier = NoteEditorNotifier;

QString orNull(const std::optional<QString>& text) {
    return text ? *text : QStringLiteral("null");
}

QCoro::Task<bool> asBool(QCoro::Task<void> task) {
    co_await task;
    co_return true;
}

// Runs `task` and completes `done` with its outcome, for callers that share one run.
QCoro::Task<void> settle(Completer<bool> done, QCoro::Task<bool> task) {
    try {
        const bool value = co_await task;
        done.complete(value);
    } catch (...) {
        done.fail(std::current_exception());
    }
}

} // namespace

// ---- the notifier ---------------------------------------------------------------------------

NoteEditorNotifier::Options NoteEditorNotifier::defaultOptions() {
    Options options;
    options.deviceNameLookup = [] { return QSysInfo::machineHostName(); };
    // A save of a long note goes through several whole copies of its text (the text, its UTF-8
    // form, the core's copy), made on the interface thread and the core's workers. glibc keeps
    // what they freed inside each thread's heap, where it stays resident: 5-7 MiB a save for a
    // 1 MiB note. Nothing is typed for seconds before an autosave, so giving it back then costs
    // the typing nothing.
    options.afterSave = [] {
        QThreadPool::globalInstance()->start([] { releaseFreeHeapMemory(); });
    };
    return options;
}

std::unique_ptr<NoteEditorNotifier> makeNoteEditorNotifier(Ref& ref) {
    NoteEditorNotifier::Options options = NoteEditorNotifier::defaultOptions();
    ProviderContainer* container = &ref.container();
    options.tagTreeRefresh = [container] {
        fireAndForget(container->read(tagTreeStateProvider).refresh(),
                      QStringLiteral("[TagTreeController] refresh after save"));
    };
    return std::make_unique<NoteEditorNotifier>(ref, std::move(options));
}

NoteEditorNotifier::NoteEditorNotifier(Ref& ref, Options options)
    : StateNotifier(ref, NoteEditorState{}), m_options(std::move(options)) {
    m_lastSave.complete(true); // no save has been asked for yet
    // Both timers are stopped whenever another session starts, so they only save this one.
    m_saveTimer = new QTimer(this);
    m_saveTimer->setSingleShot(true);
    connect(m_saveTimer, &QTimer::timeout, this,
            [this] { fireAndForget(saveNow(), QStringLiteral("[NOTE] autosave")); });
    m_propertyTimer = new QTimer(this);
    m_propertyTimer->setSingleShot(true);
    connect(m_propertyTimer, &QTimer::timeout, this,
            [this] { fireAndForget(saveNow(), QStringLiteral("[NOTE] property autosave")); });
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

QString NoteEditorNotifier::metaJsonToSave() const {
    // Properties the editor could not read are written back exactly as they were stored.
    if (state().metaUnshown && state().noteDetail)
        return state().noteDetail->metaJson;
    return JsonTreeSerializer::encodeMetaMap(state().meta);
}

void NoteEditorNotifier::updateMeta(const PropertyMap& meta) {
    // Shown read-only: nothing may replace what the editor could not read.
    if (state().metaUnshown)
        return;
    if (!_hasMetaChanged(meta, state().meta))
        return;
    const bool dirty = _isDirtyVsBaseline(state().content, meta, state().tags, state().title);
    setState(state().copyWith(
        {.meta = meta, .saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
    if (dirty)
        schedulePropertySave();
}

void NoteEditorNotifier::_scheduleSave() {
    m_saveTimer->start(m_options.saveDelayMs);
}

void NoteEditorNotifier::schedulePropertySave() {
    m_propertyTimer->start(m_options.propertySaveDelayMs);
}

void NoteEditorNotifier::stopAutosave() {
    m_saveTimer->stop();
    m_propertyTimer->stop();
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
    if (state().saveStatus != SaveStatus::unsaved) {
        co_await savesIdle();
        co_return;
    }
    QPointer<NoteEditorNotifier> self(this);
    Completer<bool> previous;
    SaveTurn turn = queueSave(previous);
    co_await previous.future();
    // The save that ran meanwhile may already have taken these edits along.
    if (!self || self->state().saveStatus != SaveStatus::unsaved)
        co_return;
    co_await self->_performSave(updateOpenedNoteIdAfterCreate);
    if (self && self->m_options.afterSave)
        self->m_options.afterSave();
}

QCoro::Task<bool> NoteEditorNotifier::flushUnsavedBeforeSessionTransition() {
    QPointer<NoteEditorNotifier> self(this);
    co_await savesIdle();
    if (!self)
        co_return false;
    if (self->state().saveStatus == SaveStatus::unsaved)
        co_await self->saveNow(false);
    co_return self && self->state().saveStatus != SaveStatus::unsaved;
}

QCoro::Task<void> NoteEditorNotifier::_performSave(bool updateOpenedNoteIdAfterCreate) {
    const GenerationGuard::Ticket session = m_session.currentTicket();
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
    const auto stale = [&] { return !self || !session.isCurrent(); };
    const auto switched = [&] { return stale() || self->state().noteDetailId != target; };
    const auto switchLine = [&](const QString& what) {
        appLog().debug(
            what + QStringLiteral(" saveTarget=") + target + QStringLiteral(" current=") +
            orNull(self ? self->m_currentNoteId : std::nullopt) + QStringLiteral(" epoch=") +
            QString::number(session.generation()) + QStringLiteral(" currentEpoch=") +
            QString::number(self ? self->m_session.current() : 0));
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

        const SavedEdit edit{state().content, state().tags, state().meta, metaJsonToSave()};
        const NoteUpdateOut out = co_await ref().read(notesRepositoryProvider)
                                      .update(target, QString(), edit.content, old.spaceId,
                                              edit.tags, edit.metaJson, device, old.historyId,
                                              old.branch, std::nullopt);

        if (switched()) {
            if (self)
                switchLine(QStringLiteral("[NOTE] _performSave DISCARD: note switched during "
                                          "noteUpdate."));
            co_return;
        }
        self->_applySaved(target, old, edit, out);
    } catch (const std::exception& e) {
        if (!stale())
            self->reportSaveFailure(std::current_exception(), errorText(e));
    }
}

void NoteEditorNotifier::_applySaved(const QString& target, const NoteDetail& old,
                                     const SavedEdit& edit, const NoteUpdateOut& out) {
    // Built on the detail as it is now, so that a move made during the call stays pending.
    NoteDetail saved = *state().noteDetail;
    saved.title = out.title;
    saved.content = edit.content;
    saved.updatedAt = out.updatedAt;
    saved.tags = edit.tags;
    saved.historyId = out.historyId;
    saved.branch = out.branch ? out.branch : old.branch;
    saved.metaJson = edit.metaJson;
    setState(state().copyWith({.noteDetail = NoteDetailOf{target, saved},
                               .title = out.title,
                               .saveStatus = SaveStatus::saving}));
    ref()
        .read(noteListProvider)
        .patchOrUpsertFromEditor({.createdAt = old.createdAt,
                                  .noteId = target,
                                  .spaceId = old.spaceId,
                                  .spaceName = old.spaceName,
                                  .summary = out.summary,
                                  .tags = edit.tags,
                                  .title = out.title,
                                  .updatedAt = out.updatedAt});
    // The tag tree counts the notes of the shown directory: new tags or a move change it.
    if (_hasTagsChanged(edit.tags, old.tags) ||
        normalizeStoredSpaceId(old.spaceId) != m_baseline.spaceId)
        requestTagTreeRefresh();
    _resetBaseline(edit.content, edit.meta, edit.tags, out.title, old.spaceId);
    const NoteEditorState& now = state();
    const bool dirty = _isDirtyVsBaseline(now.content, now.meta, now.tags, now.title);
    setState(
        now.copyWith({.saveStatus = dirty ? SaveStatus::unsaved : SaveStatus::saved}));
    if (dirty)
        _scheduleSave();
}

QCoro::Task<std::optional<QString>>
NoteEditorNotifier::_createNoteInternal(bool updateOpenedNoteIdAfterCreate) {
    if (state().title.isEmpty() && state().content.isEmpty())
        co_return std::nullopt; // an empty blank note is never created
    const QString title =
        state().title.isEmpty() ? _extractTitleFromContent(state().content) : state().title;
    const GenerationGuard::Ticket session = m_session.currentTicket();
    QPointer<NoteEditorNotifier> self(this);
    const auto stale = [&] { return !self || !session.isCurrent(); };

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

        const NoteCreateOut out = co_await ref().read(notesRepositoryProvider)
                                      .create(title, content, space, tags, metaJson, device);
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
                           QString::number(session.generation()) +
                           QStringLiteral(" currentGen=") +
                           QString::number(self->m_session.current()) +
                           QStringLiteral(" — discarding"));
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
    if (const auto pending = m_pendingLoads.constFind(noteId); pending != m_pendingLoads.cend()) {
        // Shared only while the session has not moved on from that load: once another note
        // or a blank note took over, an open of this note must load it again.
        if (m_session.current() == pending->sessionAtStart || m_currentNoteId == noteId) {
            const Completer<bool> shared = pending->done;
            co_return co_await shared.future();
        }
    }
    const Completer<bool> done;
    m_pendingLoads.insert(noteId, PendingLoad{done, m_session.current()});
    settle(done, _loadNoteImpl(noteId));
    QPointer<NoteEditorNotifier> self(this);
    const auto forget = [&] {
        if (self && self->m_pendingLoads.contains(noteId) &&
            self->m_pendingLoads.value(noteId).done == done)
            self->m_pendingLoads.remove(noteId);
    };
    try {
        const bool loaded = co_await done.future();
        forget();
        co_return loaded;
    } catch (...) {
        forget();
        throw;
    }
}

QCoro::Task<bool> NoteEditorNotifier::reloadNote(QString noteId) {
    m_reloadNoteId = noteId;
    co_return co_await loadNote(std::move(noteId));
}

QCoro::Task<bool> NoteEditorNotifier::_loadNoteImpl(QString noteId) {
    QPointer<NoteEditorNotifier> self(this);
    const bool reload = std::exchange(m_reloadNoteId, QString()) == noteId;
    if (!reload && m_currentNoteId == noteId && state().noteDetail &&
        state().noteDetailId == noteId) {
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

    stopAutosave();
    const GenerationGuard::Ticket session = m_session.next();
    m_currentNoteId = noteId;
    ref().read(noteEditorExplicitBlankSessionProvider).disable();
    setState(state().copyWith({.saveStatus = SaveStatus::saved, .isLoading = true}));
    // A later load or blank start overtakes this load: its answer is dropped.
    const auto current = [&] {
        return self && session.isCurrent() && self->m_currentNoteId == noteId;
    };

    std::exception_ptr failure;
    QString failureText;
    bool notFound = false;
    try {
        const NoteDetail detail = co_await ref().read(notesRepositoryProvider)
                                      .detail(noteId, true, _getDeviceName());
        if (!current()) {
            if (self)
                appLog().debug(QStringLiteral("[NOTE] loadNote STALE noteId=") + noteId +
                               QStringLiteral(" currentNoteId=") + orNull(self->m_currentNoteId) +
                               QStringLiteral(" gen=") + QString::number(session.generation()) +
                               QStringLiteral(" currentGen=") +
                               QString::number(self->m_session.current()) +
                               QStringLiteral(" — discarding result"));
            co_return false;
        }
        appLog().debug(QStringLiteral("[NOTE] loadNote OK noteId=") + noteId +
                       QStringLiteral(" historyId=\"") + detail.historyId +
                       QStringLiteral("\" branch=") + orNull(detail.branch) +
                       QStringLiteral(" spaceId=") + orNull(detail.spaceId));
        // A large map takes a while to read (tens of milliseconds for 100,000 keys): off this
        // thread.
        JsonTreeSerializer::MetaRead read;
        if (detail.metaJson.size() > kMetaReadInPlaceChars)
            read = co_await readMetaMapAside(detail.metaJson);
        else
            read = JsonTreeSerializer::readMetaMap(detail.metaJson);
        if (!current())
            co_return false;
        if (read.unshown)
            appLog().warning(QStringLiteral("[NOTE] loadNote noteId=") + noteId +
                             QStringLiteral(": its properties are kept as stored: ") +
                             *read.unshown);
        const PropertyMap meta = read.map;
        self->setState(
            self->state().copyWith({.noteDetail = NoteDetailOf{noteId, detail},
                                    .title = detail.title,
                                    .content = detail.content,
                                    .tags = detail.tags,
                                    .meta = meta,
                                    .metaUnshown = read.unshown,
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
        appLog().error(QStringLiteral("loading the note's details failed: ") + noteId +
                           QStringLiteral(": "),
                       e);
    }
    // The note is gone: do not try to reopen it at the next launch.
    if (notFound)
        co_await ref().read(lastEditorSessionProvider).clear();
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
    const std::optional<Completer<bool>> previous = m_pendingBlank;
    const Completer<bool> done;
    m_pendingBlank = done;
    settle(done, asBool(_startBlankNoteSessionImpl()));
    QPointer<NoteEditorNotifier> self(this);
    if (previous) {
        try {
            co_await previous->future();
        } catch (...) {
            // The earlier start reported its own failure to its own caller.
        }
    }
    std::exception_ptr failure;
    try {
        co_await done.future();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_pendingBlank == done)
        self->m_pendingBlank.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> NoteEditorNotifier::_startBlankNoteSessionImpl() {
    QPointer<NoteEditorNotifier> self(this);
    const bool flushed = co_await flushUnsavedBeforeSessionTransition();
    if (!self || !flushed)
        co_return;
    m_session.bump();
    stopAutosave();
    m_currentNoteId.reset();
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
        moved.metaJson = metaJsonToSave();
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
