#include "widgets/editor/palette/note_editor_command_palette_delegate.h"

#include "models/note_trash.h"
#include "l10n/app_localizations.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/desktop_panel_toggle_requests.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "services/app_documents.h"
#include "services/repositories/commands_repository.h"
#include "services/settings/app_links_config.h"
#include "utils/show_toast.h"
#include "widgets/common/command_palette/command_palette_async_runner.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/editor/editor_focus.h"
#include "widgets/editor/palette/note_editor_search_indicator_commands.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/editor_templates.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QSet>
#include <QTimer>

namespace {

const QString kUserCommandPrefix = QStringLiteral("editor.user_cmd.");

// Commands that open something of their own (a dialog, a page, a panel, the palette): what they
// open decides where the focus goes.
bool opensAnotherSurface(const QString& id) {
    static const QSet<QString> ids{
        QStringLiteral("editor.cmd.toggle_command_palette"),
        QStringLiteral("editor.cmd.insert_image"),
        QStringLiteral("editor.cmd.insert_images_from_gallery"),
        QStringLiteral("editor.cmd.open_recent_notes"),
        QStringLiteral("editor.cmd.find_replace"),
        QStringLiteral("editor.cmd.open_preview"),
        QStringLiteral("editor.cmd.open_pdf_export"),
        QStringLiteral("editor.cmd.adjust_editor_font_size"),
        QStringLiteral("editor.cmd.open_help"),
        QStringLiteral("editor.cmd.delete_note"),
        QStringLiteral("editor.cmd.restore_note"),
        QStringLiteral("editor.cmd.toggle_properties_drawer"),
    };
    return ids.contains(id);
}

} // namespace

NoteEditorCommandPaletteDelegate::NoteEditorCommandPaletteDelegate(
    ProviderContainer& container, QWidget* view, EditorCommandManager& commandManager,
    NoteEditorSearchIndicatorCommands* searchIndicatorCommands, Callbacks callbacks,
    bool hasPalette, QObject* parent)
    : QObject(parent), m_container(container), m_view(view), m_commands(commandManager),
      m_searchCommands(searchIndicatorCommands), m_callbacks(std::move(callbacks)),
      m_hasPalette(hasPalette) {}

NoteEditorCommandPaletteDelegate::~NoteEditorCommandPaletteDelegate() {
    dispose();
}

void NoteEditorCommandPaletteDelegate::init() {
    if (m_initialized || m_disposed)
        return;
    m_initialized = true;
    m_bus = &m_container.read(commandPaletteBusProvider);
    m_registry = &m_container.read(commandPaletteRegistryProvider);
    m_activeEditor = &m_container.read(activeEditorCommandSurfaceProvider);
    // The claim waits for the view's first frame; a view gone by then claims nothing.
    QPointer<NoteEditorCommandPaletteDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->claimSlot();
    });
    // The editor the user sees takes the commands back whenever it shows again (a layout
    // switch hid it while another editor held the slot) or the slot falls empty because the
    // editor holding it went away; otherwise chords, menus and the palette reach no editor.
    if (m_view)
        m_view->installEventFilter(this);
    m_commands.editor().installEventFilter(this);
    m_container.listen(activeEditorCommandSurfaceProvider, this,
                       [self](const auto&, const std::shared_ptr<const ActiveEditorCommandSlot>& now) {
                           if (now || !self)
                               return;
                           QTimer::singleShot(0, self, [self] {
                               if (self && self->isShown() && !self->holdsSlot())
                                   self->claimSlot();
                           });
                       });
}

bool NoteEditorCommandPaletteDelegate::isShown() const {
    return isMounted() && m_view->isVisible();
}

bool NoteEditorCommandPaletteDelegate::holdsSlot() const {
    if (!m_activeEditor || !m_activeSlotId)
        return false;
    const auto slot = m_activeEditor->state();
    return slot && slot->slotId == *m_activeSlotId;
}

void NoteEditorCommandPaletteDelegate::claimSlot() {
    if (m_disposed || !isMounted() || !m_activeEditor)
        return;
    QPointer<NoteEditorCommandPaletteDelegate> self(this);
    NoteEditorCommandPaletteDelegate* raw = this;
    m_activeSlotId = m_activeEditor->claim([raw, self](const CommandExecuteRequest& request) {
        return self && raw->handleBusDispatch(request);
    });
    syncBuiltins(m_container.read(commandShortcutLabelsProvider).state());
}

bool NoteEditorCommandPaletteDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (m_disposed)
        return false;
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show && watched == m_view.data()) ||
        (type == QEvent::FocusIn && watched == &m_commands.editor())) {
        // Only once the first claim has been made: until then the first frame decides.
        if (m_activeSlotId && isShown() && !holdsSlot())
            claimSlot();
    }
    return QObject::eventFilter(watched, event);
}

void NoteEditorCommandPaletteDelegate::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    const std::optional<int> slotId = std::exchange(m_activeSlotId, std::nullopt);
    QPointer<ActiveEditorCommandNotifier> holder = std::exchange(m_activeEditor, nullptr);
    CommandPaletteRegistryNotifier* registry = std::exchange(m_registry, nullptr);
    m_bus = nullptr;
    if (!slotId || !holder || m_container.isTearingDown())
        return;
    // Later turns of the loop, release first: a newer editor's claim keeps its entries.
    QPointer<ProviderContainer> container(&m_container);
    const int id = *slotId;
    QTimer::singleShot(0, holder, [holder, id] {
        if (holder)
            holder->release(id);
    });
    if (!registry)
        return;
    QTimer::singleShot(0, holder, [holder, container, id] {
        if (!holder || !container || container->isTearingDown())
            return;
        if (!holder->shouldAllowRegistryUnregister(id))
            return;
        auto& registry = container->read(commandPaletteRegistryProvider);
        registry.unregisterSource(CommandPaletteRegistryNotifier::kEditorBuiltinSource);
        registry.unregisterSource(CommandPaletteRegistryNotifier::kEditorExtendedSource);
    });
}

bool NoteEditorCommandPaletteDelegate::isMounted() const {
    return !m_disposed && m_view;
}

void NoteEditorCommandPaletteDelegate::dispatchCommand(const QString& commandId) {
    if (m_bus)
        m_bus->dispatch(CommandExecuteRequest{commandId, {}});
}

QCoro::Task<void> NoteEditorCommandPaletteDelegate::prepareBeforeOpen() {
    if (!m_hasPalette)
        co_return;
    syncBuiltins();
    co_await refreshUserCommands();
}

NoteEditorBuiltinCommandContext NoteEditorCommandPaletteDelegate::buildBuiltinCommandContext() const {
    NoteEditorBuiltinCommandContext context;
    if (!m_initialized || m_disposed)
        return context; // save enabled, everything else off
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    context.canSave = state.saveStatus == SaveStatus::unsaved;
    const bool noteOpen = readCurrentNoteId().has_value();
    const bool inTrash = state.noteDetail && isNoteInTrash(state.noteDetail->deletedAt);
    context.canDelete = noteOpen && !inTrash;
    context.canRestore = noteOpen && inTrash;
    context.isFindActive = m_searchCommands && m_searchCommands->isSearchIndicatorActive();
    const QList<AstTag>& tags = m_commands.editor().ancestorTags();
    const bool holes = m_commands.templateManager().session().isActive();
    context.canTemplateRemove = holes;
    context.canTemplatePrev = holes && m_commands.canTemplatePrev();
    context.canTemplateNext = holes && m_commands.canTemplateNext();
    context.canToggleTask = TaskManager::calculateTaskState(tags).inTaskItem;
    const FootnoteContextKind footnote = m_commands.footnoteContext().kind;
    context.canFootnoteAddDefinition = footnote == FootnoteContextKind::AddDefinition;
    context.canFootnoteGotoDefinition = footnote == FootnoteContextKind::GotoDefinition;
    context.canFootnoteGotoReference = footnote == FootnoteContextKind::GotoReference;
    return context;
}

void NoteEditorCommandPaletteDelegate::syncBuiltins(const QHash<QString, QString>& shortcutLabels) {
    if (!m_registry || !isMounted())
        return;
    m_registry->registerSource(
        CommandPaletteRegistryNotifier::kEditorBuiltinSource,
        buildNoteEditorBuiltinCommandPaletteEntries(buildBuiltinCommandContext(), shortcutLabels));
}

void NoteEditorCommandPaletteDelegate::scheduleSyncBuiltins() {
    if (m_syncScheduled)
        return;
    m_syncScheduled = true;
    QPointer<NoteEditorCommandPaletteDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_syncScheduled = false;
        if (self->isMounted())
            self->syncBuiltins(self->m_container.read(commandShortcutLabelsProvider).state());
    });
}

void NoteEditorCommandPaletteDelegate::clearUserCommands() {
    for (auto it = m_userCommandKeys.begin(); it != m_userCommandKeys.end();) {
        if (it.key().startsWith(kUserCommandPrefix))
            it = m_userCommandKeys.erase(it);
        else
            ++it;
    }
}

QCoro::Task<void> NoteEditorCommandPaletteDelegate::refreshUserCommands() {
    if (!m_hasPalette || !isMounted())
        co_return;
    QPointer<NoteEditorCommandPaletteDelegate> self(this);
    try {
        const AppLocalizations* texts = AppLocalizations::of(m_view);
        const std::optional<QString> langCode =
            texts ? std::optional<QString>(texts->locale().toLanguageTag()) : std::nullopt;
        const QString documents = getAppDocumentsDirectory();
        const QList<CommandOne> commands =
            co_await m_container.read(commandsRepositoryProvider).list(documents, langCode);
        if (!self || !self->isMounted())
            co_return;
        clearUserCommands();
        QList<CommandPaletteEntry> entries;
        for (const CommandOne& command : commands) {
            CommandPaletteEntry entry =
                userCommandPaletteEntry(command.id, command.name, command.description);
            m_userCommandKeys.insert(entry.commandId, command.command);
            entries.append(std::move(entry));
        }
        if (m_registry)
            m_registry->registerSource(CommandPaletteRegistryNotifier::kEditorExtendedSource,
                                       entries);
        co_return;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("[NoteEditorCommandPaletteDelegate] user commands: "), error);
    }
    if (!self)
        co_return;
    clearUserCommands();
    if (m_registry)
        m_registry->registerSource(CommandPaletteRegistryNotifier::kEditorExtendedSource, {});
}

bool NoteEditorCommandPaletteDelegate::handleBusDispatch(const CommandExecuteRequest& request) {
    if (!isMounted())
        return false;
    const bool handled = dispatchNoteEditorPaletteCommand(request.commandId);
    // A user command gives the focus back once it has run.
    if (handled && !request.commandId.startsWith(kUserCommandPrefix) &&
        !opensAnotherSurface(request.commandId))
        returnFocusToEditor();
    return handled;
}

void NoteEditorCommandPaletteDelegate::returnFocusToEditor() {
    QPointer<QPlainTextEdit> editor(&m_commands.editor());
    // After the click or the palette's closing has settled where the focus is.
    QTimer::singleShot(0, editor, [editor] {
        if (!editor || !editor->isVisible() || QApplication::activeModalWidget() ||
            QApplication::activePopupWidget() || AdaptiveModal::holdsFocus())
            return;
        QWidget* focus = QApplication::focusWidget();
        if (focus == editor.data())
            return;
        if (focus && focus->window() == editor->window() && takesTypedText(focus))
            return;
        editor->setFocus(Qt::OtherFocusReason);
    });
}

bool NoteEditorCommandPaletteDelegate::dispatchNoteEditorPaletteCommand(const QString& commandId) {
    if (commandId.startsWith(kUserCommandPrefix))
        return dispatchCoreUserCommand(commandId);
    return dispatchBuiltInMarkdownCommand(commandId);
}

std::optional<QString> NoteEditorCommandPaletteDelegate::readCurrentNoteId() const {
    if (!m_initialized || m_disposed)
        return std::nullopt;
    const std::optional<QString> id = m_container.read(openedNoteIdProvider).state();
    if (!id || id->trimmed().isEmpty())
        return std::nullopt;
    return id->trimmed();
}

bool NoteEditorCommandPaletteDelegate::dispatchBuiltInMarkdownCommand(const QString& id) {
    auto is = [&id](const char* name) { return id == QLatin1String(name); };
    if (is("editor.cmd.toggle_command_palette")) {
        toggleCommandPalette();
        return true;
    }
    if (const auto definition = editor_templates::forCommand(id)) {
        definition->apply(m_commands);
        return true;
    }
    const bool holes = m_commands.templateManager().session().isActive();
    if (is("editor.cmd.template_remove")) {
        if (!holes)
            return false;
        m_commands.templateRemovePlaceholders();
        return true;
    }
    if (is("editor.cmd.template_prev")) {
        if (!holes || !m_commands.canTemplatePrev())
            return false;
        m_commands.templatePrev();
        return true;
    }
    if (is("editor.cmd.template_next")) {
        if (!holes || !m_commands.canTemplateNext())
            return false;
        m_commands.templateNext();
        return true;
    }
    if (is("editor.cmd.toggle_task"))
        return m_commands.toggleTask();
    if (is("editor.cmd.footnote_add_definition"))
        return m_commands.footnoteAddDefinition();
    if (is("editor.cmd.footnote_goto_definition"))
        return m_commands.footnoteGotoDefinition();
    if (is("editor.cmd.footnote_goto_reference"))
        return m_commands.footnoteGotoReference();
    static const QHash<QString, void (EditorCommandManager::*)()> lineOperations{
        {QStringLiteral("editor.cmd.delete_line"), &EditorCommandManager::deleteCurrentLine},
        {QStringLiteral("editor.cmd.delete_to_line_start"), &EditorCommandManager::deleteToLineStart},
        {QStringLiteral("editor.cmd.move_to_prev_line_bound"), &EditorCommandManager::moveToPrevLineBound},
        {QStringLiteral("editor.cmd.move_to_next_line_bound"), &EditorCommandManager::moveToNextLineBound},
        {QStringLiteral("editor.cmd.select_parent"), &EditorCommandManager::expandToParentNode},
        {QStringLiteral("editor.cmd.scroll_to_doc_start"), &EditorCommandManager::scrollToTop},
        {QStringLiteral("editor.cmd.scroll_to_doc_end"), &EditorCommandManager::scrollToBottom},
        {QStringLiteral("editor.cmd.select_current_line"), &EditorCommandManager::selectCurrentLine},
        {QStringLiteral("editor.cmd.duplicate_lines_below"), &EditorCommandManager::duplicateCurrentLinesBelow},
        {QStringLiteral("editor.cmd.move_line_up"), &EditorCommandManager::moveLineUp},
        {QStringLiteral("editor.cmd.move_line_down"), &EditorCommandManager::moveLineDown},
    };
    if (const auto it = lineOperations.constFind(id); it != lineOperations.cend()) {
        (m_commands.*(*it))();
        return true;
    }
    if (is("editor.cmd.insert_image")) {
        if (!isMounted())
            return false;
        if (m_callbacks.onInsertImage) {
            EditorCommandManager* commands = &m_commands;
            QPointer<NoteEditorCommandPaletteDelegate> self(this);
            m_callbacks.onInsertImage(m_view, [self, commands](const QString& markdown) {
                if (self && self->isMounted() && !markdown.isEmpty())
                    commands->applyTemplate(markdown);
            });
        }
        return true;
    }
    if (is("editor.cmd.insert_images_from_gallery")) {
        if (!isMounted())
            return false;
        emit galleryImagesRequested(m_view);
        return true;
    }
    if (is("editor.cmd.save_note")) {
        emit saveNoteRequested();
        return true;
    }
    if (is("editor.cmd.find_replace")) {
        emit findReplaceRequested();
        return true;
    }
    if (is("editor.cmd.open_recent_notes")) {
        emit recentNotesRequested();
        return true;
    }
    if (is("editor.cmd.clear_find_results") || is("editor.cmd.search_next_match") ||
        is("editor.cmd.search_previous_match")) {
        if (!m_searchCommands)
            return false;
        if (is("editor.cmd.clear_find_results"))
            m_searchCommands->clearFindResults();
        else if (is("editor.cmd.search_next_match"))
            m_searchCommands->goToNextMatch();
        else
            m_searchCommands->goToPreviousMatch();
        return true;
    }
    if (is("editor.cmd.open_preview")) {
        if (!isMounted())
            return true;
        const double width = m_view->window()->width();
        if (width >= DesktopPanelToggleRequests::kWideLayoutMinWidth)
            DesktopPanelToggleRequests::requestPreview(m_container, width);
        else
            emit previewRequested();
        return true;
    }
    if (is("editor.cmd.open_pdf_export")) {
        emit pdfExportRequested();
        return true;
    }
    if (is("editor.cmd.adjust_editor_font_size")) {
        if (!isMounted())
            return false;
        emit editorFontSizeRequested(m_view);
        return true;
    }
    if (is("editor.cmd.open_help")) {
        if (isMounted())
            emit helpRequested(m_view, AppLinksConfig::documentationUrl());
        return true;
    }
    if (is("editor.cmd.delete_note")) {
        if (const auto noteId = readCurrentNoteId())
            emit deleteNoteRequested(*noteId);
        return true;
    }
    if (is("editor.cmd.restore_note")) {
        if (const auto noteId = readCurrentNoteId())
            emit restoreNoteRequested(*noteId);
        return true;
    }
    if (is("editor.cmd.toggle_properties_drawer")) {
        emit propertiesDrawerToggleRequested();
        return true;
    }
    return false;
}

bool NoteEditorCommandPaletteDelegate::dispatchCoreUserCommand(const QString& commandId) {
    const auto key = m_userCommandKeys.constFind(commandId);
    if (key == m_userCommandKeys.cend() || !m_callbacks.runUserCommand)
        return false;
    // Two user commands editing the same note at once would interleave their edits: a second
    // one is refused while the first runs.
    if (m_userCommandRunning) {
        showToast(tr("Another command is still running on this note."), ToastType::Info);
        return true;
    }
    m_userCommandRunning = true;
    // Not awaited: the bus hears at once that the command was handled.
    fireAndForget(runUserCommand(*key),
                  QStringLiteral("[NoteEditorCommandPaletteDelegate] user command"));
    return true;
}

QCoro::Task<void> NoteEditorCommandPaletteDelegate::runUserCommand(QString runKey) {
    QPointer<NoteEditorCommandPaletteDelegate> self(this);
    auto run = m_callbacks.runUserCommand;
    struct Finished {
        QPointer<NoteEditorCommandPaletteDelegate> delegate;
        ~Finished() {
            if (delegate)
                delegate->m_userCommandRunning = false;
        }
    } finished{self};
    std::function<QCoro::Task<void>()> task = [run, runKey]() { return run(runKey); };
    auto running = CommandPaletteAsyncRunner::runWithDelayedProgress(m_view, std::move(task));
    co_await std::move(running);
    if (self && self->isMounted())
        self->returnFocusToEditor();
}
