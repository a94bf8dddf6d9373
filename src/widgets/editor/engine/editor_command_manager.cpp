#include "widgets/editor/engine/editor_command_manager.h"

#include "core_bridge_generated.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "widgets/editor/engine/editor_templates.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>

EditorCommandManager::EditorCommandManager(MarkdownEditor& editor, TemplateSessionManager& templates,
                                           MessageCallback info, MessageCallback error,
                                           RichPasteHook richPaste)
    : m_editor(editor), m_editorAlive(&editor), m_templates(templates), m_keys(templates), m_info(std::move(info)),
      m_error(std::move(error)), m_richPaste(std::move(richPaste)), m_tasks(editor),
      m_footnotes(editor)
{
    // Tab, Shift+Tab and Enter walk the placeholder marks while there are some.
    m_editor.setKeyInterceptor([this](QKeyEvent* event) {
        using Result = TemplateInteractionKeyHandler::KeyResult;
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        if (event->key() == Qt::Key_Tab && mods == Qt::NoModifier)
            return m_keys.handleTab(m_editor) == Result::Handled;
        if (event->key() == Qt::Key_Backtab)
            return m_keys.handleShiftTab(m_editor) == Result::Handled;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier)
            return m_keys.handleEnter(m_editor) == Result::Handled;
        return false;
    });
    QObject::connect(m_editor.document(), &QTextDocument::contentsChanged, &m_templates,
                     [this] { m_templates.refreshSessionFromText(m_editor.text()); });
    QObject::connect(&m_editor, &QPlainTextEdit::cursorPositionChanged, &m_templates,
                     [this] { m_keys.onValueChanged(m_editor.selection()); });
    QObject::connect(&m_editor, &QPlainTextEdit::selectionChanged, &m_templates,
                     [this] { m_keys.onValueChanged(m_editor.selection()); });
}

EditorCommandManager::~EditorCommandManager()
{
    if (m_editorAlive)
        m_editor.setKeyInterceptor({});
}

bool EditorCommandManager::runCommand(const QString& id)
{
    static const QHash<QString, void (EditorCommandManager::*)()> commands{
        {QStringLiteral("editor.cmd.move_to_prev_line_bound"), &EditorCommandManager::moveToPrevLineBound},
        {QStringLiteral("editor.cmd.move_to_next_line_bound"), &EditorCommandManager::moveToNextLineBound},
        {QStringLiteral("editor.cmd.move_line_up"), &EditorCommandManager::moveLineUp},
        {QStringLiteral("editor.cmd.move_line_down"), &EditorCommandManager::moveLineDown},
        {QStringLiteral("editor.cmd.duplicate_lines_below"), &EditorCommandManager::duplicateCurrentLinesBelow},
        {QStringLiteral("editor.cmd.select_current_line"), &EditorCommandManager::selectCurrentLine},
        {QStringLiteral("editor.cmd.delete_line"), &EditorCommandManager::deleteCurrentLine},
        {QStringLiteral("editor.cmd.delete_to_line_start"), &EditorCommandManager::deleteToLineStart},
        {QStringLiteral("editor.cmd.scroll_to_doc_start"), &EditorCommandManager::scrollToTop},
        {QStringLiteral("editor.cmd.scroll_to_doc_end"), &EditorCommandManager::scrollToBottom},
        {QStringLiteral("editor.cmd.select_parent"), &EditorCommandManager::expandToParentNode},
    };
    if (auto it = commands.find(id); it != commands.end()) {
        (this->*it.value())();
        return true;
    }
    const bool inTemplate = showTemplateContextButtons();
    const bool hasHoles = m_templates.session().isActive();
    if (id == QLatin1String("editor.cmd.template_next")) {
        if (inTemplate && canTemplateNext())
            templateNext();
        return true;
    }
    if (id == QLatin1String("editor.cmd.template_prev")) {
        if (hasHoles && canTemplatePrev())
            templatePrev();
        return true;
    }
    if (id == QLatin1String("editor.cmd.template_remove")) {
        if (hasHoles)
            templateRemovePlaceholders();
        return true;
    }
    if (id == QLatin1String("editor.cmd.footnote_goto_reference")) {
        footnoteGotoReference();
        return true;
    }
    if (id == QLatin1String("editor.cmd.footnote_goto_definition")) {
        footnoteGotoDefinition();
        return true;
    }
    if (id == QLatin1String("editor.cmd.footnote_add_definition")) {
        footnoteAddDefinition();
        return true;
    }
    if (auto definition = editor_templates::forCommand(id)) {
        definition->apply(*this);
        return true;
    }
    return false;
}

void EditorCommandManager::undo()
{
    m_editor.undo();
}

void EditorCommandManager::redo()
{
    m_editor.redo();
}

bool EditorCommandManager::canUndo() const
{
    return m_editor.canUndo();
}

bool EditorCommandManager::canRedo() const
{
    return m_editor.canRedo();
}

QString EditorCommandManager::getFullContentText() const
{
    return m_editor.text();
}

std::optional<QString> EditorCommandManager::getSelectedContentTextOrNull() const
{
    const LinearSelection sel = m_editor.selection();
    const QString text = m_editor.text();
    if (sel.start() < 0 || sel.isCollapsed() || sel.end() > text.size())
        return std::nullopt;
    return text.mid(sel.start(), sel.end() - sel.start());
}

void EditorCommandManager::copy()
{
    const auto selected = getSelectedContentTextOrNull();
    const bool fromSelection = selected && !selected->isEmpty();
    const QString content = fromSelection ? *selected : getFullContentText();
    if (content.isEmpty()) {
        m_error(tr("Nothing to copy"));
        return;
    }
    QGuiApplication::clipboard()->setText(content);
    m_info(fromSelection ? tr("Selected text copied") : tr("Whole text copied"));
}

void EditorCommandManager::cut()
{
    const auto selected = getSelectedContentTextOrNull();
    if (!selected || selected->isEmpty()) {
        m_error(tr("Select the text to cut first"));
        return;
    }
    m_editor.deleteSelectionHook();
    m_editor.cut();
    m_info(tr("Text cut"));
}

QCoro::Task<void> EditorCommandManager::paste()
{
    // The rich paste's task is named: GCC 12 mishandles a task awaited inside a condition, and
    // a paste that suspends (storing an image) then resumed a freed frame.
    bool handled = false;
    if (m_richPaste) {
        QCoro::Task<bool> rich = m_richPaste();
        handled = co_await std::move(rich);
    }
    if (!handled)
        pastePlainText();
}

void EditorCommandManager::pastePlainText()
{
    m_editor.paste();
}

void EditorCommandManager::scrollCursorIntoView(bool toTop)
{
    if (toTop)
        m_editor.makeCaretLineTop();
    else
        m_editor.makeCaretVisible();
}

void EditorCommandManager::moveCursorSmart(bool forward)
{
    const QString text = m_editor.text();
    if (text.isEmpty())
        return;
    const LinearSelection sel = m_editor.selection();
    if (!sel.isCollapsed()) {
        m_editor.setSelection(LinearSelection::caret(forward ? sel.end() : sel.start()));
        scrollCursorIntoView();
        return;
    }
    const int length = int(text.size());
    const int c = std::clamp(sel.extent, 0, length);
    int lineEnd = int(text.indexOf(QLatin1Char('\n'), c));
    if (lineEnd < 0)
        lineEnd = length;
    const int previousBreak = c == 0 ? -1 : int(text.lastIndexOf(QLatin1Char('\n'), c - 1));
    const int lineStart = previousBreak + 1;
    const bool emptyLine = lineStart == lineEnd;
    int target = 0;
    if (forward)
        target = (emptyLine || c == lineEnd) ? std::min(lineEnd + 1, length) : lineEnd;
    else
        target = (!emptyLine && c != lineStart) ? lineStart : std::max(previousBreak, 0);
    m_editor.setSelection(LinearSelection::caret(target));
    scrollCursorIntoView();
}

void EditorCommandManager::moveLineUp()
{
    m_editor.moveSelectedLines(true);
    scrollCursorIntoView();
}

void EditorCommandManager::moveLineDown()
{
    m_editor.moveSelectedLines(false);
    scrollCursorIntoView();
}

std::optional<std::pair<int, int>> EditorCommandManager::currentLineRange() const
{
    if (m_editor.text().isEmpty())
        return std::nullopt;
    const LinearSelection sel = m_editor.selection();
    const LinePosition base = m_editor.positionOf(sel.base);
    const LinePosition extent = m_editor.positionOf(sel.extent);
    if (!sel.isCollapsed())
        return std::pair{std::min(base.line, extent.line), std::max(base.line, extent.line)};
    // A plain-text editor has no caret affinity, so a caret stands on its own line.
    return std::pair{extent.line, extent.line};
}

void EditorCommandManager::duplicateCurrentLinesBelow()
{
    const auto range = currentLineRange();
    if (!range || range->first < 0 || range->second >= m_editor.lineCount()
        || range->second < range->first)
        return;
    // The copy keeps the separators between the lines (a U+2029 of the note included).
    const int start = m_editor.offsetOf({range->first, 0});
    const int at = m_editor.offsetOf({range->second, int(m_editor.lineText(range->second).size())});
    const QString inserted = QLatin1Char('\n') + m_editor.text().mid(start, at - start);
    m_editor.replaceRange(at, at, inserted, LinearSelection::caret(at + int(inserted.size())));
    scrollCursorIntoView();
}

void EditorCommandManager::selectCurrentLine()
{
    const auto range = currentLineRange();
    if (!range)
        return;
    if (range->first == range->second)
        m_editor.selectLine(range->first);
    else
        m_editor.selectLines(range->first, range->second);
}

void EditorCommandManager::deleteCurrentLine()
{
    if (m_editor.text().isEmpty())
        return;
    m_editor.deleteSelectedLines();
    scrollCursorIntoView();
}

void EditorCommandManager::deleteToLineStart()
{
    m_editor.deleteToLineStart();
    scrollCursorIntoView();
}

void EditorCommandManager::scrollToTop()
{
    if (m_editor.text().isEmpty())
        return;
    m_editor.moveCaretToDocumentStart();
    scrollViewportToTop();
}

void EditorCommandManager::scrollToBottom()
{
    if (m_editor.text().isEmpty())
        return;
    m_editor.moveCaretToDocumentEnd();
    scrollViewportToBottom();
}

void EditorCommandManager::scrollViewportToTop()
{
    QScrollBar* bar = m_editor.verticalScrollBar();
    bar->setValue(0);
    // The content height may change with the next frame.
    QTimer::singleShot(0, bar, [bar] { bar->setValue(0); });
}

void EditorCommandManager::scrollViewportToBottom()
{
    QScrollBar* bar = m_editor.verticalScrollBar();
    bar->setValue(bar->maximum());
    QTimer::singleShot(0, bar, [bar] { bar->setValue(bar->maximum()); });
}

void EditorCommandManager::scrollViewportToLinearOffsetTop(int offset)
{
    const int clamped = std::clamp(offset, 0, m_editor.textLength());
    m_editor.scrollToLineTop(m_editor.positionOf(clamped).line);
}

namespace {

// Runs without the manager, which may be gone when the core answers.
QCoro::Task<void> selectParentNode(QPointer<MarkdownEditor> editor, LinearSelection sel,
                                   EditorCommandManager::MessageCallback reportError)
{
    try {
        // Typing styles the text only after its paint; the core needs this version's analysis.
        auto asked = editor->noteDocument().parentRange(sel.start(), sel.end());
        const std::optional<std::pair<int, int>> range = co_await asked;
        // The text or the selection changed meanwhile: the answer is for a state now gone.
        if (!editor || !range || editor->selection() != sel)
            co_return;
        editor->setSelection(LinearSelection(range->first, range->second));
    } catch (const std::exception& e) {
        appLog().debug(QStringLiteral("expanding to the parent node failed: ") + errorText(e));
        if (editor && reportError)
            reportError(EditorCommandManager::tr(
                "The surrounding part of the note could not be selected. Try again."));
    }
}

} // namespace

void EditorCommandManager::expandToParentNode()
{
    if (m_editor.text().isEmpty())
        return;
    const LinearSelection sel = m_editor.selection();
    if (sel.start() < 0 || sel.end() < 0)
        return;
    fireAndForget(selectParentNode(&m_editor, sel, m_error),
                  QStringLiteral("[EDITOR] select the parent node"));
}

void EditorCommandManager::applyTemplate(const QString& source,
                                         const std::optional<QString>& linePrefix,
                                         bool useNumberedPrefix)
{
    m_templates.applyTemplateAtSelection(m_editor, source, linePrefix, useNumberedPrefix);
    scrollCursorIntoView();
}

void EditorCommandManager::templateNext()
{
    m_templates.next(m_editor);
    scrollCursorIntoView();
}

void EditorCommandManager::templatePrev()
{
    m_templates.prev(m_editor);
    scrollCursorIntoView();
}

void EditorCommandManager::templateRemovePlaceholders()
{
    m_templates.removePlaceholders(m_editor);
}

bool EditorCommandManager::showTemplateContextButtons() const
{
    return m_templates.session().isActive();
}

bool EditorCommandManager::canTemplateNext() const
{
    return m_templates.canNextAtCursor(m_editor.selection());
}

bool EditorCommandManager::canTemplatePrev() const
{
    return m_templates.canNextAtCursor(m_editor.selection());
}

FootnoteContextState EditorCommandManager::footnoteContext() const
{
    return m_footnotes.resolve(m_editor.ancestorTags());
}

bool EditorCommandManager::footnoteGotoReference()
{
    const bool moved = m_footnotes.gotoReference(m_editor.ancestorTags());
    if (moved)
        scrollCursorIntoView();
    return moved;
}

bool EditorCommandManager::footnoteGotoDefinition()
{
    const bool moved = m_footnotes.gotoDefinition(m_editor.ancestorTags());
    if (moved)
        scrollCursorIntoView();
    return moved;
}

bool EditorCommandManager::footnoteAddDefinition()
{
    const QList<AstTag> tags = m_editor.ancestorTags();
    const FootnoteContextState state = m_footnotes.resolve(tags);
    if (state.kind != FootnoteContextKind::AddDefinition
        && state.kind != FootnoteContextKind::GotoDefinition)
        return false;
    const auto source = m_footnotes.buildAddDefinitionTemplateSource(tags);
    if (!source) {
        const bool moved = m_footnotes.jumpToDefinitionLabel(state.label);
        if (moved)
            scrollCursorIntoView();
        return moved;
    }
    m_footnotes.moveSelectionToDocumentEnd();
    applyTemplate(*source);
    return true;
}

bool EditorCommandManager::toggleTask()
{
    const QList<AstTag> tags = m_editor.ancestorTags();
    const TaskState state = TaskManager::calculateTaskState(tags);
    if (!state.inTaskItem)
        return false;
    return m_tasks.toggleTaskListMarker(tags, !state.checked.value_or(false));
}
