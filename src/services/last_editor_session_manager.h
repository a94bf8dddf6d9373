#pragma once

#include "models/last_editor_session.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The note to reopen at the next launch, kept in the preferences under "last_editor_session_v1".
// Every operation logs its own failure and never throws.
class LastEditorSessionManager {
public:
    static inline const QString kPreferenceKey = QStringLiteral("last_editor_session_v1");

    // None when nothing is stored, the text is not a JSON object, or the object is not a valid
    // session (logged); the stored text is left as it is.
    static QCoro::Task<std::optional<LastEditorSession>> load();
    // Resumes `noteId` at the next launch; a blank id is stored as none, any other as given.
    static QCoro::Task<void> setLastEditor(QString noteId);
    static QCoro::Task<void> clear();
};
