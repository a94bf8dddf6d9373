#pragma once

#include "models/recent_opened_note.h"
#include "platform/service_provider.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/common/picker/picker_list_focus_controller.h"
#include "widgets/common/picker/picker_search_query_history.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DesktopOverlayPickerRow;
class PickerFilterBar;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QPushButton;

// The entries whose trimmed title or whose id contains the trimmed filter text, ignoring case;
// all of them for a blank filter. The store's order (newest first) is kept.
QList<RecentOpenedNote> filterRecentOpenedNotes(const QList<RecentOpenedNote>& entries,
                                                const QString& filter);

// The body of the recently opened notes switcher: a filter bar with Clear, and the filtered
// entries as picker rows, driven by keys or the pointer. Opening a note is left to the caller.
class RecentOpenedNotesContent final : public QWidget {
    Q_OBJECT
public:
    // Asks the user whether every entry may be forgotten; a message box by default.
    using ClearConfirmer = std::function<void(QWidget* parent, std::function<void(bool)> answer)>;

    struct Options {
        std::function<void(const QString& noteId)> onOpenNote;
        std::function<void(DesktopOverlayFocusRestoreReason)> onDismiss;
        std::optional<QString> currentNoteId;
        PickerInteractionProfile profile = PickerInteractionProfile::desktopOverlay;
        bool showCloseButton = false;
        // Told once, when the filter has taken the keyboard focus.
        std::function<void()> onReady;
    };

    RecentOpenedNotesContent(ProviderContainer& container, Options options,
                             QWidget* parent = nullptr);
    ~RecentOpenedNotesContent() override;


    // See Options::onReady.
    void setOnReady(std::function<void()> onReady) { m_options.onReady = std::move(onReady); }

    QLineEdit* filterField() const;
    QPushButton* clearButton() const { return m_clear; }
    QScrollArea* listArea() const { return m_scroll; }
    std::optional<int> focusedIndex() const { return m_focus.focusedIndex(); }
    // The ids of the rows shown, in order.
    QStringList shownNoteIds() const;
    // The message shown instead of rows, empty while rows are shown.
    QString emptyMessage() const;
    DesktopOverlayPickerRow* rowAt(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct RowParts {
        DesktopOverlayPickerRow* row = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
        QLabel* check = nullptr;
        // What the row shows now (selected, focused), -1 until first drawn.
        int shownState = -1;
    };

    bool handleKey(QKeyEvent* key);
    void onFilterChanged();
    void holdKeyboardFocusUntilPointerMoves();
    void refreshRows();
    void refreshRowStates();
    void moveSelection(int delta);
    void moveSelectionToBoundary(bool start);
    void activateFocused();
    void activateAt(int index);
    void confirmClear();
    RowParts& rowParts(int index);

    ProviderContainer& m_container;
    Options m_options;
    PickerListFocusController m_focus;
    ListKeyboardSelectionScrollGate m_scrollGate;
    std::unique_ptr<PickerFilterSearchHistoryHandle> m_history;
    PickerFilterBar* m_filterBar = nullptr;
    QPushButton* m_clear = nullptr;
    QStackedWidget* m_bodyStack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rowsHost = nullptr;
    QLabel* m_empty = nullptr;
    std::vector<RowParts> m_rows;
    QList<RecentOpenedNote> m_filtered;
    bool m_storeEmpty = true;
    bool m_dismissed = false;
    bool m_initialFocusDone = false;
    // Rows past the first screenful are made after the switcher's first frame.
    bool m_allRowsWanted = false;
    bool m_restOfRowsScheduled = false;
};

// How Clear asks before every entry is forgotten: a message box unless a test answers itself.
struct RecentNotesClearConfirm {
    RecentOpenedNotesContent::ClearConfirmer ask;
};

inline const ServiceProvider<RecentNotesClearConfirm> recentNotesClearConfirmProvider;
