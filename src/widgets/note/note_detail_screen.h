#pragma once

#include "widgets/common/screen_placeholder.h"

#include <QString>

#include <optional>

// The page of the route "note/:noteId": a note (no id for a new note) and why it was opened
// ("new_note", "open_note", …). Stands in until the note editor screen is built.
class NoteDetailScreen final : public ScreenPlaceholder {
public:
    NoteDetailScreen(std::optional<QString> noteId, QString openReason, QWidget* parent = nullptr)
        : ScreenPlaceholder(QStringLiteral("NoteDetailScreen"),
                            {QStringLiteral("noteId: ") + noteId.value_or(QStringLiteral("(new)")),
                             QStringLiteral("openReason: ") + openReason},
                            parent),
          m_noteId(std::move(noteId)), m_openReason(std::move(openReason)) {}

    const std::optional<QString>& noteId() const { return m_noteId; }
    const QString& openReason() const { return m_openReason; }

private:
    std::optional<QString> m_noteId;
    QString m_openReason;
};
