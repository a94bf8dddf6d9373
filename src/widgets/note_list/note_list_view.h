#pragma once

#include "platform/state_container.h"
#include "widgets/common/picker/picker_search_query_history.h"

#include <QCoroTask>
#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <functional>

class LeftFlingOpenEditorWrapper;
class NoteListPullRefresh;
class NoteListModel;
class NoteListRowsView;
class QStackedLayout;
class NoteRowDelegate;
class QAction;
class QKeyEvent;
class QLabel;
class QMenu;
class QPoint;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QTimer;
class QToolButton;
struct NoteListState;

// The note list's own search history, newest first and bounded, for as long as the container
// lives; Alt+Up and Alt+Down walk it from the search field.
inline const NotifierProvider<PickerSearchQueryHistory> noteListSearchHistoryProvider;

// The note list column: a header (navigation toggle on the desktop, the view's name), the search
// field, and the loaded rows of noteListProvider. The next page is asked for when the scroll
// position comes within kLoadAheadPx of the end, and also whenever the loaded rows do not fill
// the view. A click opens the note.
class NoteListView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kLoadAheadPx = 200;
    static constexpr int kLoadAheadScreens = 3;
    static constexpr int kSearchMaxLength = 50;
    static constexpr int kSearchDebounceMs = 500;
    // A finger held this long on a row, moving no farther than the slop, picks the note.
    static constexpr int kLongPressMs = 500;
    static constexpr double kLongPressSlopPx = 10;

    NoteListView(ProviderContainer& container, bool showNavigationToggle, bool isNavigationOpen,
                 QWidget* parent = nullptr);

    bool showNavigationToggle() const { return m_showNavigationToggle; }
    bool isNavigationOpen() const { return m_isNavigationOpen; }
    void setNavigationOpen(bool open);

    // The keyboard highlight: a loaded row for the arrow keys and Enter, apart from the selection.
    int highlightedRow() const { return m_highlight; }

    // Asks the user to confirm a deletion and calls back with the answer; a card by default.
    using DeleteConfirmer =
        std::function<void(const QString& title, const QString& message, std::function<void(bool)>)>;
    void setDeleteConfirmer(DeleteConfirmer confirmer) { m_confirmDelete = std::move(confirmer); }

    QWidget* selectionToolbar() const { return m_selectionBar; }
    // Replaces the header on a wide window in selection mode: close, count, select all.
    QWidget* selectionHeader() const { return m_selectionHeader; }
    QWidget* header() const { return m_headerBar; }
    // The round "+" over the rows of a narrow window, outside selection mode and the trash.
    QToolButton* floatingNewNote() const { return m_fab; }
    static constexpr int kFloatingButtonRoom = 80;
    // The row's menu: pin, unpin and delete (delete only in the trash), then Refresh outside
    // selection mode. An invalid index (empty space, the header) offers Refresh alone.
    QMenu* showContextMenu(const QModelIndex& index, const QPoint& globalPos);
    // Reloads from the first page, search kept (F5 and the Refresh entry of the menus); does
    // nothing while notes are being picked. Says so when the reloaded list is empty.
    void refreshList();
    QListView* listView() const;
    NoteListRowsView* rowsView() const { return m_list; }
    QLineEdit* searchField() const { return m_search; }
    // In the search field while a query is applied.
    QAction* clearSearchAction() const { return m_clearSearch; }
    NoteListModel* model() const { return m_model; }
    NoteRowDelegate* rowDelegate() const { return m_delegate; }
    // Around the list body: the narrow window's left drag that opens the editor.
    LeftFlingOpenEditorWrapper* openGesture() const { return m_openGesture; }
    NoteListPullRefresh* pullRefreshGesture() const { return m_pullRefresh; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onListChanged(const NoteListState& next);
    void updateHeader();
    void applyThemeColours();
    void elideTitle();
    void updateStatus(const NoteListState& state);
    void scheduleLoadCheck();
    void loadMoreIfNeeded();
    void runSearch();
    // Shows the query the rows were searched with, unless the user is typing another.
    void syncSearchField(const NoteListState& state);
    QCoro::Task<void> refreshAndReport();
    // A finger's pull: the search field lets go of the focus, then the list reloads.
    QCoro::Task<void> pullRefresh();
    void clearSearchKeepFocus();
    QString noMoreText(int loaded) const;
    void retranslateUi();
    void retry();
    void openRow(const QModelIndex& index);

    bool isWide() const;
    bool inSelectionMode() const;
    void setHighlight(int row, bool scrollTo = true);
    void moveHighlight(bool up);
    void jumpToBoundary(bool up);
    int visibleEdgeRow(bool up) const;
    enum class OpenSource { keyboard, pointer };
    void openAt(int row, bool keepListHighlight, bool keepSearchFocus, OpenSource source);
    void openFromClick(int row);
    // Selects the rows from the anchor (else the open note) to `row`.
    void selectRangeTo(int row);
    void requestNextPage();
    bool handleListKey(QKeyEvent* key);
    bool handleSearchKey(QKeyEvent* key);
    bool handleLongPressEvent(QEvent* event);
    bool handleChipClick(QEvent* event);
    void updateRowContext();
    void updateFloatingButton();
    void onLongPress();

    enum class BulkAction { pin, unpin, restore, remove };
    void buildSelectionToolbar();
    // The constructor's parts, in the order the view is put together.
    void buildHeader();
    void buildSearchRow();
    void buildBody();
    void buildFloatingButton();
    void connectListInteractions();
    void listenToState();
    DeleteConfirmer cardDeleteConfirmer();
    void buildSelectionHeader();
    void updateSelectionHeader();
    void updateHeaderMode();
    bool allLoadedSelected() const;
    void updateSelectionToolbar();
    void startBulkAction(BulkAction action);
    void confirmAndDelete(const QStringList& ids, bool endsSelection);
    // endsSelection: the notes were the selection, which ends once they are done.
    QCoro::Task<void> runBulkAction(BulkAction action, QStringList ids, bool permanent,
                                    bool endsSelection);
    // On a wide window, the editor beside the list drops a deleted note that it shows.
    QCoro::Task<void> resetWideEditorIfDeleted(QStringList ids);

    ProviderContainer& m_container;
    bool m_showNavigationToggle;
    bool m_isNavigationOpen;
    QWidget* m_headerBar = nullptr;
    QWidget* m_searchRow = nullptr;
    QToolButton* m_newNote = nullptr;
    QToolButton* m_fab = nullptr;
    QWidget* m_selectionHeader = nullptr;
    QLabel* m_selectionCount = nullptr;
    QToolButton* m_selectAll = nullptr;
    QToolButton* m_navigationToggle = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_titleArrow = nullptr;
    QLabel* m_tagLine = nullptr;
    QString m_titleText;
    QString m_tagLineText;
    QLineEdit* m_search = nullptr;
    QAction* m_clearSearch = nullptr;
    QTimer* m_searchDebounce = nullptr;
    NoteListRowsView* m_list = nullptr;
    QStackedLayout* m_bodyStack = nullptr;
    QWidget* m_statePage = nullptr;
    QLabel* m_stateIcon = nullptr;
    QLabel* m_statusDetail = nullptr;
    NoteListModel* m_model = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_retry = nullptr;
    NoteRowDelegate* m_delegate = nullptr;
    LeftFlingOpenEditorWrapper* m_openGesture = nullptr;
    NoteListPullRefresh* m_pullRefresh = nullptr;
    QWidget* m_selectionBar = nullptr;
    QToolButton* m_pinButton = nullptr;
    QToolButton* m_unpinButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QToolButton* m_restoreButton = nullptr;
    DeleteConfirmer m_confirmDelete;
    bool m_loadCheckQueued = false;
    int m_highlight = -1;
    QList<QString> m_shownIds;
    QString m_selectionAnchorId;
    QTimer* m_longPressTimer = nullptr;
    QString m_longPressId;
    QPointF m_longPressStart;
    bool m_longPressFired = false;
};
