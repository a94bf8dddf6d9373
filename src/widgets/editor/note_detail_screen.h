#pragma once

#include "models/editor_ui_restore_request.h"
#include "platform/state_container.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class EditorStateNotifier;
class NoteEditorScreen;
class NoteEditorSaveButton;
class NoteEditorSearchIndicatorNotifier;
class NoteEditorSearchIndicatorTitle;
class ProgressRing;
class QLabel;
class QStackedWidget;
class QToolButton;
class RoutePageAppBar;

// The page of the route "note/:noteId" in the narrow layout: one note (none for a new note) in
// the editor screen under a page app bar. After its first frame it loads the note (or starts a
// blank one for "new") and builds the view-state restore request for it. Back is refused while
// the properties drawer is open (it closes instead). Leaving saves what was typed; leaving
// because the window became wide hands the note to the wide editor, otherwise the next launch
// no longer resumes it.
class NoteDetailScreen final : public QWidget {
    Q_OBJECT
public:
    NoteDetailScreen(ProviderContainer& container, std::optional<QString> noteId,
                     QString openReason, QString pageKey = {}, QWidget* parent = nullptr);
    ~NoteDetailScreen() override;

    const std::optional<QString>& noteId() const { return m_noteId; }
    const QString& openReason() const { return m_openReason; }
    // The router reuses the page for another note or reason.
    void setRouteInputs(std::optional<QString> noteId, QString openReason);

    bool isLoading() const { return m_isLoading; }
    const std::optional<EditorUiRestoreRequest>& uiRestoreRequest() const {
        return m_uiRestoreRequest;
    }
    NoteEditorScreen* editorScreen() const { return m_editorScreen; }
    NoteEditorSaveButton* saveButton() const { return m_saveButton; }
    RoutePageAppBar* appBar() const { return m_appBar; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* propertiesButton() const { return m_properties; }
    QString title() const;
    const NotifierProvider<EditorStateNotifier>& editorStateProvider() const {
        return m_editorStateProvider;
    }
    NoteEditorSearchIndicatorNotifier& searchIndicator() const { return *m_searchIndicator; }
    // Shown in place of the title while the find session has a keyword (null when the app
    // bar has no room for it).
    NoteEditorSearchIndicatorTitle* searchIndicatorTitle() const { return m_searchTitle; }

    // Back (button, Alt+Left, the mouse's back button). False when the pop guard kept the page.
    bool requestPop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scheduleApply();
    QCoro::Task<void> applyRouteNoteId(std::optional<QString> noteId, QString openReason);
    void showLoading(bool loading);
    void updateAppBar();
    bool titleOpensRecentNotes() const;
    void onRouterChanged();
    void onRoutePopConfirmed();

    ProviderContainer& m_container;
    std::optional<QString> m_noteId;
    QString m_openReason;
    QString m_pageKey;
    NotifierProvider<EditorStateNotifier> m_editorStateProvider;
    std::unique_ptr<NoteEditorSearchIndicatorNotifier> m_searchIndicator;
    bool m_isLoading = true;
    std::optional<EditorUiRestoreRequest> m_uiRestoreRequest;
    int m_restoreGeneration = 0;
    bool m_applyScheduled = false;
    bool m_left = false;

    RoutePageAppBar* m_appBar;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_titleArrow = nullptr;
    NoteEditorSearchIndicatorTitle* m_searchTitle = nullptr;
    QToolButton* m_back;
    QToolButton* m_properties;
    QStackedWidget* m_body;
    QWidget* m_loadingBody;
    NoteEditorScreen* m_editorScreen = nullptr;
    NoteEditorSaveButton* m_saveButton = nullptr;
    QWidget* m_saveButtonHolder = nullptr;
    ProgressRing* m_loadingRing = nullptr;
};
