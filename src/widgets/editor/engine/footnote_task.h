#pragma once

#include "core_bridge_generated.h"
#include "widgets/editor/engine/text_target.h"

#include <QList>
#include <QString>

#include <optional>

enum class FootnoteContextKind { None, AddDefinition, GotoDefinition, GotoReference };

struct FootnoteContextState {
    FootnoteContextKind kind = FootnoteContextKind::None;
    QString label;
    bool operator==(const FootnoteContextState&) const = default;
};

// Footnotes around the cursor, read from the nodes around it (outermost first).
class FootnoteContextManager {
public:
    explicit FootnoteContextManager(TextTarget& target) : m_target(target) {}

    FootnoteContextState resolve(const QList<AstTag>& tags) const;
    bool gotoReference(const QList<AstTag>& tags);
    bool gotoDefinition(const QList<AstTag>& tags);
    bool jumpToDefinitionLabel(const QString& label);
    std::optional<QString> buildAddDefinitionTemplateSource(const QList<AstTag>& tags) const;
    void moveSelectionToDocumentEnd();

    static bool definitionExists(const QString& text, const QString& label);

private:
    TextTarget& m_target;
};

struct TaskState {
    bool inTaskItem = false;
    std::optional<bool> checked;
    bool operator==(const TaskState&) const = default;
};

// The task item around the cursor and its checkbox.
class TaskManager {
public:
    explicit TaskManager(TextTarget& target) : m_target(target) {}

    static TaskState calculateTaskState(const QList<AstTag>& tags);
    // Writes "[x]" or "[ ]" over the marker as one undo step. Nothing when the marker's range
    // (from an analysis that may be older than the text) no longer holds a checkbox.
    bool toggleTaskListMarker(const QList<AstTag>& tags, bool checked);

private:
    TextTarget& m_target;
};

// Selections of the keyboard toolbar's selection mode, where moves extend the selection.
namespace selection_mode {
LinearSelection moveToLineBound(LinearSelection selection, const QString& text, bool forward);
LinearSelection moveCharacter(LinearSelection selection, int delta, int textLength);
} // namespace selection_mode
