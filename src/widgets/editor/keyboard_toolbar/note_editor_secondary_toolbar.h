#pragma once

#include "widgets/editor/keyboard_toolbar/note_user_commands_panel.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CursorTouchpadTracker;
class EditorCommandManager;
class NoteEditorCursorTouchpadAdapter;
class NoteEditorToolbarNotifier;
class QStackedWidget;
class QTabBar;
class QToolButton;

// Acts on what a user command answered: show the keyboard, open a tab of the panel, or open
// find and replace. Case does not matter; anything else does nothing. True when acted on.
bool applyUserCommandResult(const QString& result, NoteEditorToolbarNotifier& notifier,
                            const std::function<void()>& openFindReplace);

// Where the cells of the regular tab stand: each group starts on a new row. Returns the
// (row, column) of every cell, groups in order.
QList<std::pair<int, int>> regularGridPlacement(const QList<int>& groupSizes, int columns);
int regularGridColumns(double width);

// The keys of a punctuation text: one per line, trimmed; one character inserts itself, two
// wrap the first placeholder ("（${1}）${2}"); other lengths are skipped.
QList<std::pair<QString, QString>> punctuationKeys(const QString& lines);

// The three-tab panel that takes the soft keyboard's place under the primary toolbar:
// Regular (Markdown inserts and punctuation keys), Cursor (a touchpad, step buttons and a
// selection mode switch) and Extended (the user commands).
class NoteEditorSecondaryToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCellSize = 60;
    static constexpr int kTouchpadSize = 80;

    struct Inputs {
        EditorCommandManager* commands = nullptr;
        int initialTab = 0;
        NoteEditorCursorTouchpadAdapter* touchpad = nullptr;
        NoteEditorToolbarNotifier* notifier = nullptr;
        // Runs an editor command (image insertion goes through it).
        std::function<void(const QString&)> dispatch;
        // Runs a user command by run key; its result is acted on by the runner's owner.
        std::function<void(const QString&)> runUserCommand;
        NoteUserCommandsPanel::Loader loadUserCommands;
    };

    explicit NoteEditorSecondaryToolbar(Inputs inputs, QWidget* parent = nullptr);
    ~NoteEditorSecondaryToolbar() override;

    int currentTab() const;
    bool selectionMode() const { return m_selectionMode; }
    void setSelectionMode(bool on);
    QTabBar* tabBar() const { return m_tabBar; }
    QWidget* regularTab() const { return m_regular; }
    QWidget* cursorTab() const { return m_cursor; }
    NoteUserCommandsPanel* userCommandsPanel() const { return m_userCommands; }

    // Caret moves of the cursor tab.
    void moveToLineBound(bool forward);
    void moveCursorByCharacter(int delta);
    // A tap on a regular key.
    void applyTemplateSource(const QString& source, const std::optional<QString>& linePrefix,
                             bool numbered, bool focusKeyboard);

private:
    void handleTabChange(int index);
    void followNotifierTab();
    QWidget* buildRegularTab();
    QWidget* buildCursorTab();
    void restyleCursorTab();

    Inputs m_inputs;
    QPointer<NoteEditorToolbarNotifier> m_notifier;
    QTabBar* m_tabBar;
    QStackedWidget* m_pages;
    QWidget* m_regular = nullptr;
    QWidget* m_cursor = nullptr;
    NoteUserCommandsPanel* m_userCommands = nullptr;
    QWidget* m_touchpad = nullptr;
    QToolButton* m_selectionToggle = nullptr;
    QList<QToolButton*> m_cornerButtons;
    std::unique_ptr<CursorTouchpadTracker> m_tracker;
    bool m_selectionMode = false;
    int m_lastTab = 0;
};
