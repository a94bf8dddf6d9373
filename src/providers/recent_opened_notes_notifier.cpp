#include "providers/recent_opened_notes_notifier.h"

#include "platform/async_task.h"
#include "platform/logger.h"

#include <QPointer>

RecentOpenedNotesNotifier::RecentOpenedNotesNotifier(RecentOpenedNotesRepository repository)
    : m_repository(std::move(repository)) {
    // Once the holder is in place, so that its listeners hear the stored list arrive.
    QMetaObject::invokeMethod(
        this,
        [this] {
            fireAndForget(_loadFromStorage(), QStringLiteral("[RecentOpenedNotes] first load"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> RecentOpenedNotesNotifier::_loadFromStorage() {
    QPointer<RecentOpenedNotesNotifier> self(this);
    QList<RecentOpenedNote> loaded;
    try {
        loaded = co_await m_repository.load();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("loading the recently opened notes failed: "), e);
    }
    if (self)
        self->_publishStored(std::move(loaded));
}

void RecentOpenedNotesNotifier::_publishStored(QList<RecentOpenedNote> stored) {
    for (RecentOpenedNote& entry : stored) {
        const auto queued = m_queuedEditorStates.constFind(entry.noteId);
        if (queued != m_queuedEditorStates.cend())
            entry.editorState = queued->state;
    }
    setState(std::move(stored));
}

QCoro::Task<void> RecentOpenedNotesNotifier::updateEditorState(
    QString noteId, QString titleSnapshot, std::optional<EditorUiState> editorState) {
    QPointer<RecentOpenedNotesNotifier> self(this);
    noteId = noteId.trimmed();
    if (noteId.isEmpty())
        co_return;
    const quint64 sequence = ++m_editorStateSequence;
    m_queuedEditorStates.insert(noteId, {editorState, sequence});
    // Shown as the file will hold it, so the write's answer publishes nothing again; a save
    // that changes no entry wakes no listener.
    const QString title = titleSnapshot.trimmed();
    QList<RecentOpenedNote> shown = state();
    bool changed = false;
    for (RecentOpenedNote& entry : shown) {
        if (entry.noteId != noteId ||
            (entry.editorState == editorState && entry.titleSnapshot == title))
            continue;
        entry.editorState = editorState;
        entry.titleSnapshot = title;
        changed = true;
    }
    if (changed)
        setState(std::move(shown));
    QList<RecentOpenedNote> stored;
    try {
        stored = co_await m_repository.updateEditorState(noteId, titleSnapshot, editorState);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("updateEditorState failed: ") + noteId + QStringLiteral(": "),
                       e);
        co_return;
    }
    if (!self)
        co_return;
    const auto queued = self->m_queuedEditorStates.constFind(noteId);
    if (queued != self->m_queuedEditorStates.cend() && queued->sequence == sequence)
        self->m_queuedEditorStates.erase(queued);
    self->_publishStored(std::move(stored));
}

QCoro::Task<void> RecentOpenedNotesNotifier::refresh() {
    co_await _loadFromStorage();
}

QCoro::Task<void> RecentOpenedNotesNotifier::recordOpened(QString noteId, QString title) {
    QPointer<RecentOpenedNotesNotifier> self(this);
    try {
        QList<RecentOpenedNote> next = co_await m_repository.recordOpened(noteId, title);
        if (self)
            self->_publishStored(std::move(next));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("recordOpened failed: ") + noteId + QStringLiteral(": "), e);
    }
}

QCoro::Task<void> RecentOpenedNotesNotifier::removeAll(QStringList noteIds) {
    QPointer<RecentOpenedNotesNotifier> self(this);
    for (const QString& id : noteIds)
        m_queuedEditorStates.remove(id.trimmed());
    try {
        QList<RecentOpenedNote> next = co_await m_repository.removeAll(noteIds);
        if (self)
            self->_publishStored(std::move(next));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("removeAll failed: [") + noteIds.join(QStringLiteral(", ")) +
                           QStringLiteral("]: "),
                       e);
    }
}

QCoro::Task<void> RecentOpenedNotesNotifier::clear() {
    QPointer<RecentOpenedNotesNotifier> self(this);
    m_queuedEditorStates.clear();
    try {
        co_await m_repository.clear();
        if (self)
            self->setState({});
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("clearing the recently opened notes failed: "), e);
    }
}
