#include "services/last_editor_session_manager.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>

#include <QSettings>

namespace {

using Json = nlohmann::ordered_json;

QString statusText(QSettings::Status status) {
    return status == QSettings::AccessError ? QStringLiteral("AccessError")
                                            : QStringLiteral("FormatError");
}

} // namespace

QCoro::Task<std::optional<LastEditorSession>> LastEditorSessionManager::load() const {
    try {
        QSettings settings;
        if (settings.status() != QSettings::NoError)
            throw StateError(QStringLiteral("preferences unreadable: ") +
                             statusText(settings.status()));
        const QString text = settings.value(kPreferenceKey).toString();
        if (text.trimmed().isEmpty())
            co_return std::nullopt;
        const Json decoded = Json::parse(text.toStdString());
        if (!decoded.is_object())
            co_return std::nullopt;
        co_return LastEditorSession::fromJson(decoded);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("reading the last editor session failed: "), e);
        co_return std::nullopt;
    }
}

QCoro::Task<void> LastEditorSessionManager::setLastEditor(QString noteId) const {
    if (m_deleted->contains(noteId.trimmed())) {
        co_await clear();
        co_return;
    }
    try {
        LastEditorSession session;
        if (!noteId.trimmed().isEmpty())
            session.noteId = noteId;
        session.resumeOnLaunch = true;
        QSettings settings;
        settings.setValue(kPreferenceKey, QString::fromStdString(session.toJson().dump()));
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw StateError(QStringLiteral("preferences not written: ") +
                             statusText(settings.status()));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("saving the last editor session failed: "), e);
    }
    co_return;
}

QCoro::Task<void> LastEditorSessionManager::clear() const {
    try {
        QSettings settings;
        settings.remove(kPreferenceKey);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            throw StateError(QStringLiteral("preferences not written: ") +
                             statusText(settings.status()));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("clearing the last editor session failed: "), e);
    }
    co_return;
}

QCoro::Task<void> LastEditorSessionManager::notesDeleted(QStringList noteIds) const {
    bool stored = false;
    const std::optional<LastEditorSession> session = co_await load();
    for (const QString& id : noteIds) {
        const QString trimmed = id.trimmed();
        if (trimmed.isEmpty())
            continue;
        m_deleted->insert(trimmed);
        stored = stored || (session && session->noteId && session->noteId->trimmed() == trimmed);
    }
    if (stored)
        co_await clear();
}

void LastEditorSessionManager::notesRestored(const QStringList& noteIds) const {
    for (const QString& id : noteIds)
        m_deleted->remove(id.trimmed());
}
