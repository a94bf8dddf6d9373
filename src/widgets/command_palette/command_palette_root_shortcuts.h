#pragma once

#include "services/command_shortcuts/command_shortcut_bindings.h"
#include "widgets/common/pass_through_host.h"

#include <QPointer>
#include <QTimer>

class ProviderContainer;
class QKeyEvent;

// The application-wide command shortcuts around every page. A key press anywhere in this
// window whose chord is bound to a command that may fire in the active scopes goes to the
// command dispatch (CommandShortcutDispatch) instead of the focused widget; every other key
// press passes on untouched. While a chord is being recorded nothing is taken, so the recorder
// sees every key.
//
// It also tells the scopes where the focus is (the note editor's text, the note list), and
// shows a toast when the user's shortcuts file cannot be used.
class CommandPaletteRootShortcuts final : public PassThroughHost {
    Q_OBJECT
public:
    // How long the editor may lose the focus before the editor scope ends (a dialog flashing
    // past does not end it).
    static constexpr int kEditorFocusLossDelayMs = 100;

    CommandPaletteRootShortcuts(ProviderContainer& container, QWidget* child,
                                QWidget* parent = nullptr);
    ~CommandPaletteRootShortcuts() override;

    // The command a key press triggers here now, or none.
    std::optional<QString> commandFor(const QKeyEvent& event) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFocusChanged(QWidget* now);
    void onBindingsChanged();

    ProviderContainer& m_container;
    QTimer m_editorFocusLoss;
    // The last problem with the user's file a toast told of.
    QString m_lastUserFileProblem;
};
