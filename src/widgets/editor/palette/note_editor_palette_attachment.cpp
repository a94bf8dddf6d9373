#include "widgets/editor/palette/note_editor_palette_attachment.h"
#include "widgets/editor/note_editor_font_size_dialog.h"
#include "widgets/editor/assets/insert_image_dialog.h"

#include "core_bridge/core_errors.h"
#include "l10n/app_localizations.h"
#include "models/note_trash.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/app_language_provider.h"
#include "providers/command_palette/command_palette_registry.h"
#include "providers/note_editor_actions.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "providers/widget_shell_context.h"
#include "services/settings/app_links_config.h"
#include "utils/show_toast.h"
#include "widgets/editor/palette/note_editor_command_palette_delegate.h"
#include "widgets/editor/palette/note_editor_desktop_formatting_toolbar.h"
#include "widgets/common/command_palette/command_palette_overlay.h"
#include "widgets/common/feature_links.h"
#include "widgets/editor/note_editor_screen.h"
#include "widgets/editor/palette/note_editor_palette_host.h"
#include "widgets/editor/palette/note_editor_search_indicator_commands.h"
#include "widgets/editor/note_editor_search_indicator_notifier.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/editor_user_commands.h"
#include "widgets/editor/note_editor_note_commands_delegate.h"

namespace {

QCoro::Task<void> nothingToRun() {
    co_return;
}

void notAvailable(const char* what) {
    appLog().info(QStringLiteral("[NoteEditorPaletteAttachment] %1 is not available yet")
                      .arg(QLatin1String(what)));
}

} // namespace

NoteEditorPaletteAttachment::NoteEditorPaletteAttachment(
    ProviderContainer& container, QWidget* view, EditorCommandManager& commands,
    NoteEditorSearchIndicatorNotifier* searchIndicator, bool hostsPalette, QObject* parent)
    : QObject(parent), m_container(container), m_view(view), m_commands(commands) {
    if (searchIndicator)
        m_searchCommands =
            std::make_unique<NoteEditorSearchIndicatorCommands>(commands.editor(), *searchIndicator);
    // A command edits the note it started on: the session names it.
    m_userCommands = std::make_unique<EditorUserCommands>(
        container, commands, view,
        [owner = &container] {
            return QString::number(owner->read(noteEditorProvider).sessionEpoch());
        });
    m_userCommands->setOpenFindReplace([self = QPointer<NoteEditorPaletteAttachment>(this)] {
        if (self)
            self->openFindReplace();
    });

    QPointer<NoteEditorPaletteAttachment> self(this);
    ProviderContainer* owner = &container;
    NoteEditorCommandPaletteDelegate::Callbacks callbacks;
    callbacks.onInsertImage = [self, owner](QWidget* context,
                                            std::function<void(const QString&)> onMarkdown) {
        if (!self || self->m_commands.editor().isReadOnly())
            return;
        showInsertImageMarkdownDialog(*owner, context, std::move(onMarkdown));
    };
    callbacks.runUserCommand = [self](QString runKey) -> QCoro::Task<void> {
        if (!self)
            return nothingToRun();
        return self->runUserCommand(std::move(runKey));
    };
    m_delegate = new NoteEditorCommandPaletteDelegate(container, view, commands,
                                                      m_searchCommands.get(), callbacks,
                                                      hostsPalette, this);
    connectDelegate();
    if (hostsPalette) {
        QPointer<MarkdownEditor> editor(&commands.editor());
        m_host = new NoteEditorPaletteHost(container, view, m_delegate, [editor] {
            if (editor && editor->isVisible())
                editor->setFocus(Qt::OtherFocusReason);
        }, this);
        m_delegate->updatePaletteWiring(true);
        connect(m_delegate, &NoteEditorCommandPaletteDelegate::commandPaletteToggleRequested,
                m_host, &NoteEditorPaletteHost::toggle);
    }
    QPointer<NoteEditorCommandPaletteDelegate> delegate(m_delegate);
    m_toolbar = new NoteEditorDesktopFormattingToolbar(
        [delegate](const QString& commandId) {
            if (delegate)
                delegate->dispatchCommand(commandId);
        },
        commands);

    // The built-in entries follow the editor's state.
    auto resync = [delegate] {
        if (delegate)
            delegate->scheduleSyncBuiltins();
    };
    connect(&commands.templateManager(), &TemplateSessionManager::sessionChanged, this, resync);
    connect(&commands.editor(), &MarkdownEditor::ancestorTagsChanged, this, resync);
    container.select(
        noteEditorProvider, this,
        [](const NoteEditorState& s) {
            return std::make_tuple(s.saveStatus, s.noteDetail && isNoteInTrash(s.noteDetail->deletedAt),
                                   s.noteDetailId);
        },
        [resync](const auto&, const auto&) { resync(); });
    container.listen(openedNoteIdProvider, this, [resync](const auto&, const auto&) { resync(); });
    container.listen(commandShortcutLabelsProvider, this,
                     [resync](const auto&, const auto&) { resync(); });
    container.listen(appLanguageProvider, this, [resync](const auto&, const auto&) { resync(); });
    // The find commands are enabled while a search keyword is set.
    if (searchIndicator) {
        // Shared: the holder may call a copy of the listener.
        const auto shown = [searchIndicator] {
            const NoteEditorSearchIndicatorState& state = searchIndicator->state();
            return std::make_pair(state.keyword, state.isActive());
        };
        auto last = std::make_shared<std::pair<QString, bool>>(shown());
        searchIndicator->addListener(this, [resync, shown, last] {
            if (shown() == *last)
                return;
            *last = shown();
            resync();
        });
    }
    m_delegate->init();
}

void NoteEditorPaletteAttachment::connectDelegate() {
    using Delegate = NoteEditorCommandPaletteDelegate;
    ProviderContainer* owner = &m_container;
    connect(m_delegate, &Delegate::saveNoteRequested, this, [owner] {
        fireAndForget(owner->read(noteEditorProvider).saveNow(),
                      QStringLiteral("[NoteEditorPaletteAttachment] save"));
    });
    connect(m_delegate, &Delegate::findReplaceRequested, this,
            &NoteEditorPaletteAttachment::openFindReplace);
    connect(m_delegate, &Delegate::recentNotesRequested, this, [this, owner] {
        if (m_view)
            owner->read(featureLinksProvider)
                .showRecentNotes(m_view, *owner, NoteEditorScreen::recentNotePickActions(m_view));
    });
    // A note in the trash takes no images: nothing is picked or stored for it.
    connect(m_delegate, &Delegate::galleryImagesRequested, this, [this, owner](QWidget* context) {
        if (m_commands.editor().isReadOnly())
            return;
        auto insert = [self = QPointer<NoteEditorPaletteAttachment>(this)](const QString& markdown) {
            if (self && !markdown.isEmpty())
                self->m_commands.applyTemplate(markdown);
        };
        fireAndForget(insertMultipleMarkdownImagesFromGallery(*owner, context, std::move(insert)),
                      QStringLiteral("[NoteEditorPaletteAttachment] insert images"));
    });
    connect(m_delegate, &Delegate::previewRequested, this, [this] {
        if (m_noteCommands)
            m_noteCommands->openPreview();
        else
            notAvailable("the preview page");
    });
    connect(m_delegate, &Delegate::pdfExportRequested, this, [this] {
        if (m_noteCommands)
            m_noteCommands->openPdfExport();
        else
            notAvailable("PDF export");
    });
    // Delete and restore go through the note commands (confirmation, trash or for good, one at
    // a time); an editor without them has no such commands.
    connect(m_delegate, &Delegate::deleteNoteRequested, this, [this](const QString& noteId) {
        if (!m_noteCommands)
            return notAvailable("note deletion");
        fireAndForget(m_noteCommands->handleDeleteCommand(noteId),
                      QStringLiteral("[NoteEditorPaletteAttachment] delete note"));
    });
    connect(m_delegate, &Delegate::restoreNoteRequested, this, [this](const QString& noteId) {
        if (!m_noteCommands)
            return notAvailable("note restore");
        fireAndForget(m_noteCommands->handleRestoreCommand(noteId),
                      QStringLiteral("[NoteEditorPaletteAttachment] restore note"));
    });
    connect(m_delegate, &Delegate::propertiesDrawerToggleRequested, this, [this] {
        if (m_togglePropertiesDrawer)
            m_togglePropertiesDrawer();
    });
    connect(m_delegate, &Delegate::editorFontSizeRequested, this,
            [owner](QWidget* context) { NoteEditorFontSizeDialog::show(*owner, context); });
    connect(m_delegate, &Delegate::helpRequested, this,
            [owner](QWidget* context, const QString& url) {
                // A build without a documentation address has nothing to open (F1 still
                // reaches here): say why instead.
                if (url.isEmpty()) {
                    showToast(AppLinksConfig::helpUnavailableReason(), ToastType::Info);
                    return;
                }
                try {
                    WidgetShellContext shell(context, *owner);
                    shell.pushLocation(Routes::webBrowser(url));
                } catch (const std::exception& error) {
                    appLog().error(QStringLiteral("[NoteEditorPaletteAttachment] help: "), error);
                }
            });
}

NoteEditorPaletteAttachment::~NoteEditorPaletteAttachment() {
    dispose();
}

void NoteEditorPaletteAttachment::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    disconnect(&m_commands.templateManager(), nullptr, this, nullptr);
    disconnect(&m_commands.editor(), nullptr, this, nullptr);
    if (m_delegate)
        m_delegate->dispose();
    // Everything below holds the editor's commands, which go right after this.
    delete std::exchange(m_host, nullptr);
    delete std::exchange(m_delegate, nullptr);
    delete m_toolbar.data();
    m_userCommands.reset();
    m_searchCommands.reset();
}

void NoteEditorPaletteAttachment::dispatchCommand(const QString& commandId) {
    if (m_delegate)
        m_delegate->dispatchCommand(commandId);
}

void NoteEditorPaletteAttachment::toggleCommandPalette() {
    // Only the desktop editor hosts a palette; the note page's editor has none.
    if (m_host)
        m_host->toggle();
}

QCoro::Task<void> NoteEditorPaletteAttachment::prepareBeforeOpen() {
    if (!m_delegate)
        return nothingToRun();
    return m_delegate->prepareBeforeOpen();
}

void NoteEditorPaletteAttachment::scheduleSyncBuiltins() {
    if (m_delegate)
        m_delegate->scheduleSyncBuiltins();
}

void NoteEditorPaletteAttachment::openFindReplace() {
    if (m_openFindReplace)
        m_openFindReplace();
    else
        notAvailable("find and replace");
}

QCoro::Task<void> NoteEditorPaletteAttachment::runUserCommand(QString runKey) {
    // The run key is the command's id in this core.
    if (!m_userCommands)
        return nothingToRun();
    return m_userCommands->runByIdAndWait(std::move(runKey));
}
