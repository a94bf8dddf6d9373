#pragma once

#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/common/picker/picker_list_focus_controller.h"
#include "widgets/spaces/selector_tag/tag_selector_model.h"

#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PickerFilterBar;
class PickerFilterSearchHistoryHandle;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QToolButton;
class SpaceSelectorList;

// One system directory or user space row of the selector.
struct SpaceSelectorDirectoryRow {
    enum class Icon { note, inbox, trash, folder };

    QString label;
    Icon icon = Icon::folder;
    FilterType type = FilterType::all;
    // None for the three system directories.
    std::optional<QString> spaceId;
    // "(n)", or none.
    std::optional<QString> countText;

    bool matchesQuery(const QString& query) const;
    bool isSelected(const FilterState& filter) const;
    bool operator==(const SpaceSelectorDirectoryRow&) const = default;
};

// All Notes, Inbox, Trash, then one row per space in list order; counts only with a list.
QList<SpaceSelectorDirectoryRow>
buildSpaceSelectorDirectoryRows(const SpaceListWithCountOut* spaces);
QList<SpaceSelectorDirectoryRow> filterSpaceSelectorDirectoryRows(
    const QList<SpaceSelectorDirectoryRow>& rows, const QString& query);

// What the selector's rows do to the view filter. Failures are caught and logged here.
struct SpaceSelectorActions {
    static bool isUserSpaceSelected(const FilterState& filter, const QString& spaceId);
    static bool isSystemDirectorySelected(const FilterState& filter, FilterType type);
    // Drops the tag; the space already shown goes back to All Notes.
    static void switchToUserSpace(ProviderContainer& container, const QString& spaceId);
    // Keeps the tag; false when nothing changed (already shown, or not a system directory).
    static bool switchToSystemDirectory(ProviderContainer& container, FilterType type);
};

// The filterable list of directories, spaces and tags that changes the view filter in one step.
// Directory rows and tag rows share one focus order; every choice closes the selector through
// `dismiss`. Shown inside the desktop overlay or the bottom sheet.
class SpaceSelectorContent final : public QWidget {
    Q_OBJECT

public:
    struct Config {
        std::function<void(DesktopOverlayFocusRestoreReason)> dismiss;
        bool showCloseButton = false;
        PickerInteractionProfile profile = PickerInteractionProfile::desktopOverlay;
        // Where the tag pages come from; by default the core of the container.
        TagFlatLoader::PageFetch fetchTags;
    };

    SpaceSelectorContent(ProviderContainer& container, Config config, QWidget* parent = nullptr);
    ~SpaceSelectorContent() override;

    // The filtered directory rows and the tag section, as shown.
    const QList<SpaceSelectorDirectoryRow>& directoryRows() const { return m_directoryRows; }
    const TagSelectorController& tagController() const { return *m_tags; }
    TagSelectorController& tagController() { return *m_tags; }
    int totalSelectableCount() const;
    std::optional<int> focusedIndex() const { return m_focus.focusedIndex(); }
    // The label of the row at a focus position ("" past the end).
    QString labelAt(int position) const;
    QLineEdit* filterField() const;
    QToolButton* cancelTagButton() const { return m_cancelTag; }
    // The centred message shown in place of the list, or "" while the list shows.
    QString messageText() const;
    SpaceSelectorList* list() const { return m_list; }

    // True while tag pages that arrived are still to be drawn.
    bool isRedrawPending() const;

    void activateAt(int position);
    void retryTagLoad();

    // Tests build the content without an event loop turn before the first frame.
    void startNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    void start();
    void startTagLoading();
    void onFilterChanged(const QString& text);
    void onTagSectionChanged();
    void alignFocusToSelectedTag();
    void refresh();
    void recomputeDirectoryRows();
    void moveSelection(int delta);
    void moveSelectionToStart();
    void moveSelectionToEnd();
    void activateFocused();
    void activateTagRow(const TagSelectorVisibleRow& row);
    void cancelTagFilter();
    void dismiss(DesktopOverlayFocusRestoreReason reason);
    void focusChanged(bool keyboard);
    FilterState filter() const;

    ProviderContainer& m_container;
    Config m_config;
    PickerListFocusController m_focus;
    ListKeyboardSelectionScrollGate m_scrollGate;
    std::unique_ptr<TagSelectorController> m_tags;
    std::unique_ptr<PickerFilterSearchHistoryHandle> m_history;
    QList<SpaceSelectorDirectoryRow> m_directoryRows;
    bool m_initialFocusDone = false;
    bool m_tagFocusPending = false;
    bool m_started = false;
    bool m_dismissed = false;
    QTimer* m_tagRefresh = nullptr;

    PickerFilterBar* m_bar = nullptr;
    QToolButton* m_cancelTag = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_message = nullptr;
    SpaceSelectorList* m_list = nullptr;
};

// The selector's scrolling list. Only the rows in view exist as widgets; they are reused as the
// list scrolls or changes, so thousands of tags cost no more than a screenful.
class SpaceSelectorList final : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString title;
        QPixmap icon;
        bool isTag = false;
        bool selected = false;
        bool directoryCheck = false;
        TagPickerRowAppliedState appliedState = TagPickerRowAppliedState::none;
        std::optional<QString> countText;
    };
    enum class Trailer { none, loading, loadError };

    SpaceSelectorList(PickerListFocusController* focus, bool hoverFocus,
                      std::function<void(int)> onTap, std::function<void()> onRetry,
                      std::function<void()> onPointerFocus, QWidget* parent = nullptr);
    ~SpaceSelectorList() override;

    // `rowAt(i)` describes focus position i of `count`.
    void setRows(int count, std::function<Row(int)> rowAt, Trailer trailer);
    // Redraws the focus marks; scrolls the focused row into view when `scroll` is set.
    void updateFocus(bool scroll);
    void scrollToStart();
    void scrollToEnd();
    int rowHeight() const { return m_rowHeight; }
    int rowCount() const { return m_count; }
    Trailer trailer() const { return m_trailer; }
    // The row widgets that exist now (the pool), for tests.
    int liveRowWidgets() const;
    QWidget* retryButton() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Slot;
    void layoutRows();

    PickerListFocusController* m_focus;
    bool m_hoverFocus;
    std::function<void(int)> m_onTap;
    std::function<void()> m_onRetry;
    std::function<void()> m_onPointerFocus;
    class QScrollArea* m_area;
    QWidget* m_canvas;
    QWidget* m_loadingRow;
    QWidget* m_errorRow;
    QWidget* m_retry = nullptr;
    QList<Slot*> m_slots;
    int m_count = 0;
    std::function<Row(int)> m_rowAt;
    Trailer m_trailer = Trailer::none;
    int m_rowHeight = 40;
};
