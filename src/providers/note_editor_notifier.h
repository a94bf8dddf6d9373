#pragma once

#include "models/note_editor_state.h"
#include "platform/completer.h"
#include "platform/generation_guard.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The space a stored note is in towards the core library: the inbox ("inbox" in any case, or
// the empty text) becomes none; anything else is kept.
std::optional<QString> normalizeStoredSpaceId(const std::optional<QString>& spaceId);
// The space a new note goes to from the view filter's space: none for all notes, the trash and
// the inbox, else that space.
std::optional<QString> spaceIdForNewNoteFromFilter(const std::optional<QString>& spaceId);
// Whether the core library answered that the note does not exist.
bool noteEditorErrorIsNotFound(const std::exception& error);

// The one open note of the application: loads a stored note, starts blank notes, keeps the
// editor's text, tags and properties, and saves them (creating the note on its first save)
// 4 s after the last text or tag edit, 500 ms after a property change, at once after a space
// change, and on request.
//
// Saves run one at a time: a save asked for while another runs waits for it and then sends the
// newest text, so a new note is created once and no two updates name the same parent version.
// A save always goes to the note its detail belongs to; while another note loads, or after its
// load failed, nothing is written under that other note's id. A session generation, started
// anew by every load and blank start, drops results that arrive after the user moved on.
class NoteEditorNotifier final : public StateNotifier<NoteEditorState> {
public:
    struct Options {
        int saveDelayMs = 4000;
        int propertySaveDelayMs = 500;
        // The computer's name as the core records it with each version.
        std::function<QString()> deviceNameLookup;
        // Reloads the tag tree after a save changed tags (not awaited). Set by the tag tree.
        std::function<void()> tagTreeRefresh;
        // Runs once a save has ended (not awaited). By default it hands the memory the save's
        // copies of the text left free back to the system, off the interface thread.
        std::function<void()> afterSave;
    };
    static Options defaultOptions();

    explicit NoteEditorNotifier(Ref& ref, Options options = defaultOptions());
    ~NoteEditorNotifier() override;

    // True when the note is the open note afterwards. Calls for the note being loaded share
    // that load; the open note is not reloaded (it is only recorded as recently opened again).
    QCoro::Task<bool> loadNote(QString noteId);
    // Reads the note again even when it is the open note: it changed outside the editor (it
    // came back from the trash, say).
    QCoro::Task<bool> reloadNote(QString noteId);
    // Saves the current note, then shows an empty new note in the filter's space. Does nothing
    // when the current note could not be saved.
    QCoro::Task<void> startBlankNoteSession();
    // Saves now when something is unsaved (after the save that is running, if any); otherwise
    // waits for the running save. A quit awaits this, so nothing typed is lost.
    QCoro::Task<void> saveNow(bool updateOpenedNoteIdAfterCreate = true);
    // False when the note is still unsaved afterwards.
    QCoro::Task<bool> flushUnsavedBeforeSessionTransition();

    void updateContent(const QString& content);
    void updateTags(const QStringList& tags);
    // Throws when the map has no JSON form (an infinite number). Ignored while the stored
    // properties cannot be shown (`metaUnshown`).
    void updateMeta(const PropertyMap& meta);
    // Moves the note (saved at once) or, for a blank note, the space it will be created in.
    // `spaceName` is "Inbox" / "收件箱" for none.
    QCoro::Task<void> updateSpace(std::optional<QString> spaceId, QString spaceName);

    // The note loads and saves address: the note being opened, or the open one.
    const std::optional<QString>& currentNoteId() const { return m_currentNoteId; }
    quint64 sessionEpoch() const { return m_session.current(); }

    // The title sent with a create when the editor has none: the heading text of a one-line
    // heading, else the first line with text (markup removed, cut to 50 UTF-16 units plus
    // "..."), else "无标题文档".
    static QString _extractTitleFromContent(const QString& content);

private:
    // The property text a save writes.
    QString metaJsonToSave() const;
    struct Baseline {
        QString title;
        QString content;
        QStringList tags;
        PropertyMap meta;
        // The stored note's space as last loaded or saved (none for the inbox or a blank note).
        std::optional<QString> spaceId;
    };

    bool _isDirtyVsBaseline(const QString& content, const PropertyMap& meta,
                            const QStringList& tags, const QString& title) const;
    static bool _hasTagsChanged(const QStringList& a, const QStringList& b);
    static bool _hasMetaChanged(const PropertyMap& a, const PropertyMap& b);
    void _resetBaseline(const QString& content, const PropertyMap& meta, const QStringList& tags,
                        const QString& title, const std::optional<QString>& spaceId);
    void _scheduleSave();
    void schedulePropertySave();
    QString _getDeviceName();

    // A save: the session's checks around one repository call, then _applySaved.
    QCoro::Task<void> _performSave(bool updateOpenedNoteIdAfterCreate);
    // What a save sent, taken from the state when the call started.
    struct SavedEdit {
        QString content;
        QStringList tags;
        PropertyMap meta;
        QString metaJson;
    };
    // The stored edit becomes the detail and the baseline; the list and tag tree follow.
    void _applySaved(const QString& target, const NoteDetail& old, const SavedEdit& edit,
                     const NoteUpdateOut& out);
    QCoro::Task<std::optional<QString>> _createNoteInternal(bool updateOpenedNoteIdAfterCreate);
    QCoro::Task<bool> _loadNoteImpl(QString noteId);
    QCoro::Task<void> _syncRecentOpenedNotesAfterLoad(QString noteId, NoteDetail detail);
    QCoro::Task<void> _startBlankNoteSessionImpl();

    void reportSaveFailure(const std::exception_ptr& error, const QString& text);
    void requestTagTreeRefresh();
    void stopAutosave();

    class SaveTurn;
    SaveTurn queueSave(Completer<bool>& previous);
    QCoro::Task<void> savesIdle();

    Options m_options;
    QTimer* m_saveTimer = nullptr;
    QTimer* m_propertyTimer = nullptr;
    std::optional<QString> m_currentNoteId;
    // The next load of this note reads it again even when it is the open note.
    QString m_reloadNoteId;
    Baseline m_baseline;
    std::optional<QString> m_deviceName;
    // Started anew by every load and blank start; work of an earlier session drops its result.
    GenerationGuard m_session;
    // Done once the latest save asked for has finished; each save waits for the one before it.
    Completer<bool> m_lastSave;
    std::optional<Completer<bool>> m_pendingBlank;
    struct PendingLoad {
        Completer<bool> done;
        quint64 sessionAtStart = 0;
    };
    QHash<QString, PendingLoad> m_pendingLoads;
};

// The open-note session of the application; its saves refresh the tag tree.
std::unique_ptr<NoteEditorNotifier> makeNoteEditorNotifier(Ref& ref);
inline const NotifierProvider<NoteEditorNotifier> noteEditorProvider{&makeNoteEditorNotifier};
