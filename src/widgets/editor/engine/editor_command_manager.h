#pragma once

#include "widgets/editor/engine/footnote_task.h"
#include "widgets/editor/engine/template_session.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "widgets/editor/engine/markdown_editor.h"

// The one way toolbars, key bindings, the command palette and text commands act on the open
// note's text. Every operation that changes the text is one undo step.
class EditorCommandManager {
    Q_DECLARE_TR_FUNCTIONS(EditorCommandManager)

public:
    using MessageCallback = std::function<void(const QString&)>;
    using RichPasteHook = std::function<QCoro::Task<bool>()>;

    EditorCommandManager(MarkdownEditor& editor, TemplateSessionManager& templates,
                         MessageCallback info, MessageCallback error,
                         RichPasteHook richPaste = {});
    ~EditorCommandManager();
    EditorCommandManager(const EditorCommandManager&) = delete;
    EditorCommandManager& operator=(const EditorCommandManager&) = delete;

    MarkdownEditor& editor() { return m_editor; }
    TemplateSessionManager& templateManager() { return m_templates; }
    TaskManager& taskManager() { return m_tasks; }
    FootnoteContextManager& footnoteManager() { return m_footnotes; }

    // Runs a command by its id; false when the id is not one of the editor's commands.
    bool runCommand(const QString& commandId);

    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    // Message texts follow the application's language.
    void copy();
    void cut();
    QCoro::Task<void> paste();
    void pastePlainText();
    QString getFullContentText() const;
    std::optional<QString> getSelectedContentTextOrNull() const;
    void scrollCursorIntoView(bool toTop = false);

    void moveToPrevLineBound() { moveCursorSmart(false); }
    void moveToNextLineBound() { moveCursorSmart(true); }
    void moveLineUp();
    void moveLineDown();
    void duplicateCurrentLinesBelow();
    void selectCurrentLine();
    void deleteCurrentLine();
    void deleteToLineStart();
    void scrollToTop();
    void scrollToBottom();
    void scrollViewportToTop();
    void scrollViewportToBottom();
    void scrollViewportToLinearOffsetTop(int offset);
    void expandToParentNode();

    void applyTemplate(const QString& source, const std::optional<QString>& linePrefix = std::nullopt,
                       bool useNumberedPrefix = false);
    void templateNext();
    void templatePrev();
    void templateRemovePlaceholders();
    bool showTemplateContextButtons() const;
    bool canTemplateNext() const;
    bool canTemplatePrev() const;

    FootnoteContextState footnoteContext() const;
    bool footnoteGotoReference();
    bool footnoteGotoDefinition();
    bool footnoteAddDefinition();
    // Toggles the task item around the cursor; false when the cursor is in none.
    bool toggleTask();

private:
    void moveCursorSmart(bool forward);
    std::optional<std::pair<int, int>> currentLineRange() const;

    MarkdownEditor& m_editor;
    // The editor may go first; then there is no key handler to take back.
    QPointer<MarkdownEditor> m_editorAlive;
    TemplateSessionManager& m_templates;
    TemplateInteractionKeyHandler m_keys;
    MessageCallback m_info;
    MessageCallback m_error;
    RichPasteHook m_richPaste;
    TaskManager m_tasks;
    FootnoteContextManager m_footnotes;
};
