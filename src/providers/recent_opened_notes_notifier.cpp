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
            fireAndForget(_loadFromStorage(), QStringLiteral("[RecentOpenedNotes] 首次加载"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> RecentOpenedNotesNotifier::_loadFromStorage() {
    QPointer<RecentOpenedNotesNotifier> self(this);
    QList<RecentOpenedNote> loaded;
    try {
        loaded = co_await m_repository.load();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("加载最近打开笔记失败: "), e);
    }
    if (self)
        self->setState(std::move(loaded));
}

QCoro::Task<void> RecentOpenedNotesNotifier::refresh() {
    co_await _loadFromStorage();
}

QCoro::Task<void> RecentOpenedNotesNotifier::recordOpened(QString noteId, QString title) {
    QPointer<RecentOpenedNotesNotifier> self(this);
    try {
        QList<RecentOpenedNote> next = co_await m_repository.recordOpened(noteId, title);
        if (self)
            self->setState(std::move(next));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("recordOpened 失败: ") + noteId + QStringLiteral(": "), e);
    }
}

QCoro::Task<void> RecentOpenedNotesNotifier::removeAll(QStringList noteIds) {
    QPointer<RecentOpenedNotesNotifier> self(this);
    try {
        QList<RecentOpenedNote> next = co_await m_repository.removeAll(noteIds);
        if (self)
            self->setState(std::move(next));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("removeAll 失败: [") + noteIds.join(QStringLiteral(", ")) +
                           QStringLiteral("]: "),
                       e);
    }
}

QCoro::Task<void> RecentOpenedNotesNotifier::clear() {
    QPointer<RecentOpenedNotesNotifier> self(this);
    try {
        co_await m_repository.clear();
        if (self)
            self->setState({});
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("清空最近打开笔记失败: "), e);
    }
}
