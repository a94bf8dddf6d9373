#pragma once

#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/common/picker/picker_list_focus_controller.h"
#include "widgets/spaces/space_selector_rows.h"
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
    QWidget* m_loading = nullptr;
    SpaceSelectorList* m_list = nullptr;
};
