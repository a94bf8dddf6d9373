/*
 * A toolbar button that saves while there are unsaved edits and opens the More Actions menu once
 * the note is saved. sync turns the editor state into icon, tool tip, enabled state and
 * visibility; it runs at construction, on a change of save status or blankness, on a language
 * change and when the saving timer fires. A save disables the button at once, but the hourglass
 * appears only after kSavingIndicatorDelayMs, and until then m_displayed keeps the last stable
 * face. Clicks and menu entries do no work themselves: they send command ids through m_dispatch.
 */
#include "widgets/editor/note_editor_save_button.h"

#include "widgets/common/app_popup_menu.h"
#include "models/note_trash.h"
#include "platform/state_container.h"
#include "providers/note_editor_notifier.h"
#include "providers/opened_note_id_notifier.h"
#include "services/settings/app_links_config.h"
#include "theme/app_theme.h"
#include "widgets/common/literal_ampersands.h"
#include "widgets/editor/note_editor_tool_icons.h"

#include <QEvent>
#include <QMenu>

#include <tuple>

namespace {

struct MoreAction {
    const char* title; // translated in the context "NoteEditorSaveButton"
    const char* commandId;
};

// In menu order. QT_TRANSLATE_NOOP only marks the titles for translation; the lookup happens when
// the menu is built, so it follows the current language.
const MoreAction kGeneralActions[] = {
    {QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Preview"), "editor.cmd.open_preview"},
    {QT_TRANSLATE_NOOP("NoteEditorSaveButton", "PDF & Print"), "editor.cmd.open_pdf_export"},
    {QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Editor text size"),
     "editor.cmd.adjust_editor_font_size"},
    {QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Find & Replace"), "editor.cmd.find_replace"},
    {QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Help"), "editor.cmd.open_help"},
};
const MoreAction kRestore{QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Restore"),
                          "editor.cmd.restore_note"};
// Both delete entries send the same command: its handler decides trash or for good.
const MoreAction kDeletePermanently{QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Delete permanently"),
                                    "editor.cmd.delete_note"};
const MoreAction kDelete{QT_TRANSLATE_NOOP("NoteEditorSaveButton", "Delete"),
                         "editor.cmd.delete_note"};

// Empty without an opened note, Restore and Delete permanently for a note in the trash, otherwise
// Delete. A note whose detail is absent counts as not in the trash. The pointers refer to file
// constants, so they stay valid after the call.
QList<const MoreAction*> deleteRelatedActions(ProviderContainer& container) {
    const std::optional<QString> opened = container.read(openedNoteIdProvider).state();
    if (!opened || opened->trimmed().isEmpty())
        return {};
    const auto& detail = container.read(noteEditorProvider).state().noteDetail;
    if (detail && isNoteInTrash(detail->deletedAt))
        return {&kRestore, &kDeletePermanently};
    return {&kDelete};
}

// Whitespace counts as empty. An existing note whose text was cleared is not blank here, because
// it still has its noteDetail, so the button stays visible for saving the change.
bool isBlankNewNote(const NoteEditorState& state) {
    return !state.noteDetail && state.title.trimmed().isEmpty() &&
           state.content.trimmed().isEmpty();
}

} // namespace

NoteEditorSaveButton::NoteEditorSaveButton(ProviderContainer& container, Dispatch dispatch,
                                           QWidget* parent)
    : QToolButton(parent), m_container(container), m_dispatch(std::move(dispatch)) {
    setObjectName(QStringLiteral("editorSaveButton"));
    setAutoRaise(true);
    // A toolbar button: the keys typed next still go to the editor.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QToolButton::clicked, this, &NoteEditorSaveButton::onClicked);
    // The selector picks out the two things sync takes from the state, the save status and the
    // blankness. If sync comes to depend on more of the state, add it here too.
    container.select(
        noteEditorProvider, this,
        [](const NoteEditorState& s) { return std::make_tuple(s.saveStatus, isBlankNewNote(s)); },
        [this](const auto&, const auto&) { sync(); });
    sync();
}

void NoteEditorSaveButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        sync(); // the tool tip says what the button does
}

// Must run before m_displayed is worked out, as it updates both values used there. While saving it
// only arms the timer; any other status is remembered as the stable one and ends the indicator.
void NoteEditorSaveButton::syncSavingIndicator(SaveStatus status) {
    if (status == SaveStatus::saving) {
        // One save starts at most one timer; the fired one stays until the save ends.
        if (!m_savingIndicatorTimer) {
            m_savingIndicatorTimer = new QTimer(this);
            m_savingIndicatorTimer->setSingleShot(true);
            connect(m_savingIndicatorTimer, &QTimer::timeout, this, [this] {
                m_savingIndicatorVisible = true;
                sync();
            });
            m_savingIndicatorTimer->start(kSavingIndicatorDelayMs);
        }
        return;
    }
    m_lastStableStatus = status;
    // Cancels a timer that has not fired, so a save shorter than the delay never shows the
    // hourglass. It also leaves the pointer null, which lets the next save arm a new timer.
    delete m_savingIndicatorTimer.data();
    m_savingIndicatorVisible = false;
}

void NoteEditorSaveButton::sync() {
    const NoteEditorState& state = m_container.read(noteEditorProvider).state();
    if (isBlankNewNote(state)) {
        // Kept up to date even while the button is hidden, so that no timer or old stable status
        // is left over when it shows again.
        syncSavingIndicator(state.saveStatus);
        setVisible(false);
        return;
    }
    const SaveStatus status = state.saveStatus;
    syncSavingIndicator(status);
    const bool saving = status == SaveStatus::saving;
    // When an unsaved note starts saving, the save icon stays until the timer fires, then the
    // hourglass takes over. If `saving` is the first status ever seen there is no stable one yet,
    // and `unsaved` stands in.
    m_displayed = saving && !m_savingIndicatorVisible
                      ? m_lastStableStatus.value_or(SaveStatus::unsaved)
                      : status;

    const int iconSize = 20;
    QString tooltip;
    switch (m_displayed) {
    case SaveStatus::saved:
        setIcon(noteEditorToolIcon(NoteEditorToolIcon::moreVertical, iconSize,
                                   &AppColorScheme::onSurfaceVariant));
        tooltip = tr("More Actions");
        break;
    case SaveStatus::unsaved:
        setIcon(noteEditorToolIcon(NoteEditorToolIcon::saveOutlined, iconSize,
                                   &AppColorScheme::primary));
        tooltip = tr("Save");
        break;
    case SaveStatus::saving:
        setIcon(noteEditorToolIcon(NoteEditorToolIcon::hourglassEmpty, iconSize,
                                   QColor(0xFF, 0x98, 0x00)));
        break;
    }
    // Follows the real status, not the displayed one: during the delay the icon is still the old
    // one but the tool tip already says "Saving...". That is why the hourglass case sets no text.
    if (saving)
        tooltip = tr("Saving...");
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // While a save runs the button does nothing.
    setEnabled(!saving);
    // Shown again after a blank new note; a button without its bar yet would open as a window.
    if (!isWindow())
        setVisible(true);
}

void NoteEditorSaveButton::onClicked() {
    // Asks the live state, since m_displayed still reads `unsaved` or `saved` in the first moments
    // of a save.
    if (m_container.read(noteEditorProvider).state().saveStatus == SaveStatus::saving)
        return;
    if (m_displayed == SaveStatus::unsaved) {
        if (m_dispatch)
            m_dispatch(QStringLiteral("editor.cmd.save_note"));
        return;
    }
    if (m_displayed == SaveStatus::saved) {
        QMenu* menu = buildMoreActionsMenu();
        popupMenuAt(menu, this);
    }
}

// Lists what buildMoreActionsMenu would show, with "-" for the separator; for a note in the trash
// it ends with "-", "editor.cmd.restore_note", "editor.cmd.delete_note". It repeats that method's
// order, so change the two together. An entry shown disabled is still listed.
QStringList NoteEditorSaveButton::moreActionCommandIds() const {
    QStringList ids;
    for (const MoreAction& action : kGeneralActions)
        ids << QString::fromLatin1(action.commandId);
    const QList<const MoreAction*> related = deleteRelatedActions(m_container);
    if (!related.isEmpty())
        ids << QStringLiteral("-");
    for (const MoreAction* action : related)
        ids << QString::fromLatin1(action->commandId);
    return ids;
}

QMenu* NoteEditorSaveButton::buildMoreActionsMenu() {
    // The entries are built each time the menu opens.
    delete m_menu.data();
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("editorMoreActionsMenu"));
    // The menu frees itself on closing, so the delete above matters only for one that still exists
    // when the next is built.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const MoreAction& action) {
        // Titles such as "PDF & Print" would otherwise lose their ampersand to a mnemonic.
        QAction* item = m_menu->addAction(literalAmpersands(tr(action.title)));
        item->setData(QString::fromLatin1(action.commandId));
        const QString commandId = QString::fromLatin1(action.commandId);
        connect(item, &QAction::triggered, this, [this, commandId] {
            if (m_dispatch)
                m_dispatch(commandId);
        });
        // Without a documentation address Help stays in the menu, greyed out, with the reason as
        // its tool tip.
        if (commandId == QLatin1String("editor.cmd.open_help") &&
            AppLinksConfig::documentationUrl().isEmpty()) {
            item->setEnabled(false);
            item->setToolTip(AppLinksConfig::helpUnavailableReason());
            // QMenu does not show the tool tips of its actions by default, so the reason would
            // stay unseen without this.
            m_menu->setToolTipsVisible(true);
        }
    };
    for (const MoreAction& action : kGeneralActions)
        add(action);
    const QList<const MoreAction*> related = deleteRelatedActions(m_container);
    if (!related.isEmpty())
        m_menu->addSeparator();
    for (const MoreAction* action : related)
        add(*action);
    return m_menu;
}
