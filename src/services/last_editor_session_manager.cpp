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
