#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QString>

#include <optional>

// The note that was open when the application last ran, and whether to reopen it.
struct LastEditorSession {
    std::optional<QString> noteId;
    bool resumeOnLaunch = false;

    // "noteId" must be a text, null or missing; "resumeOnLaunch" a bool. Throws FormatError
    // otherwise.
    static LastEditorSession fromJson(const nlohmann::ordered_json& json);
    // {"noteId": …, "resumeOnLaunch": …} in this order.
    nlohmann::ordered_json toJson() const;

    bool operator==(const LastEditorSession&) const = default;
};

size_t qHash(const LastEditorSession& session, size_t seed = 0);
QString toString(const LastEditorSession& session);
