#pragma once

#include "models/last_editor_session.h"
#include "platform/service_provider.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The note to reopen at the next launch, kept in the preferences under "last_editor_session_v1".
// Every operation logs its own failure and never throws. Held by the container, so a test
// replaces it as it replaces any service.
class LastEditorSessionManager {
public:
    static inline const QString kPreferenceKey = QStringLiteral("last_editor_session_v1");

    // None when nothing is stored, the text is not a JSON object, or the object is not a valid
    // session (logged); the stored text is left as it is.
    QCoro::Task<std::optional<LastEditorSession>> load() const;
    // Resumes `noteId` at the next launch; a blank id is stored as none, any other as given.
    // A deleted note (see notesDeleted) clears the session instead.
    QCoro::Task<void> setLastEditor(QString noteId) const;
    QCoro::Task<void> clear() const;

    // The notes are gone: a stored session naming one of them is cleared, and so is every later
    // attempt to resume one (the editor records the note it leaves after the delete), until the
    // note is restored.
    QCoro::Task<void> notesDeleted(QStringList noteIds) const;
    void notesRestored(const QStringList& noteIds) const;

private:
    // Shared by the copies of this manager, which live as long as the container's.
    std::shared_ptr<QSet<QString>> m_deleted = std::make_shared<QSet<QString>>();
};

inline const ServiceProvider<LastEditorSessionManager> lastEditorSessionProvider;
