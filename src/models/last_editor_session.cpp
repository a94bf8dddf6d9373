#include "models/last_editor_session.h"

#include "platform/app_error.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

LastEditorSession LastEditorSession::fromJson(const Json& json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("LastEditorSession: not an object"));
    LastEditorSession session;
    if (const auto it = json.find("noteId"); it != json.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("LastEditorSession.noteId: unexpected ") +
                              QString::fromUtf8(it->type_name()));
        session.noteId = QString::fromStdString(it->get<std::string>());
    }
    const auto resume = json.find("resumeOnLaunch");
    if (resume == json.end() || !resume->is_boolean())
        throw FormatError(QStringLiteral("LastEditorSession.resumeOnLaunch: a bool is required"));
    session.resumeOnLaunch = resume->get<bool>();
    return session;
}

Json LastEditorSession::toJson() const {
    Json json = Json::object();
    json["noteId"] = noteId ? Json(noteId->toStdString()) : Json(nullptr);
    json["resumeOnLaunch"] = resumeOnLaunch;
    return json;
}

size_t qHash(const LastEditorSession& session, size_t seed) {
    return qHashMulti(seed, QStringLiteral("LastEditorSession"), session.noteId.value_or(QString()),
                      session.noteId.has_value(), session.resumeOnLaunch);
}

QString toString(const LastEditorSession& session) {
    return QStringLiteral("LastEditorSession(noteId: %1, resumeOnLaunch: %2)")
        .arg(session.noteId.value_or(QStringLiteral("null")),
             session.resumeOnLaunch ? QStringLiteral("true") : QStringLiteral("false"));
}
