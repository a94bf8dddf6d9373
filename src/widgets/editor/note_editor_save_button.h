#pragma once

#include "models/note_editor_state.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

class ProviderContainer;

// The trailing control of the editor's header: a save button while the note has unsaved
// changes, a saving indicator once a save has run for 180 ms, and the "More Actions" menu once
// everything is saved. Every entry goes out as a command identifier, so the menu runs what the
// palette and the shortcuts run. A blank new note shows nothing.
class NoteEditorSaveButton final : public QToolButton {
    Q_OBJECT
public:
    using Dispatch = std::function<void(const QString& commandId)>;
    static constexpr int kSavingIndicatorDelayMs = 180;

    NoteEditorSaveButton(ProviderContainer& container, Dispatch dispatch, QWidget* parent = nullptr);

    // What the button shows now.
    SaveStatus displayedStatus() const { return m_displayed; }
    bool isSavingIndicatorVisible() const { return m_savingIndicatorVisible; }
    // The command identifiers of the menu's entries as it would open now; "-" is the divider.
    QStringList moreActionCommandIds() const;
    // Builds the menu afresh (entries follow the note's trash state); a click pops it up.
    QMenu* buildMoreActionsMenu();

protected:
    void changeEvent(QEvent* event) override;

private:
    void sync();
    void syncSavingIndicator(SaveStatus status);
    void onClicked();

    ProviderContainer& m_container;
    Dispatch m_dispatch;
    std::optional<SaveStatus> m_lastStableStatus;
    bool m_savingIndicatorVisible = false;
    QPointer<QTimer> m_savingIndicatorTimer;
    SaveStatus m_displayed = SaveStatus::saved;
    QPointer<QMenu> m_menu;
};
