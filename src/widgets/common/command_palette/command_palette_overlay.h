#pragma once

#include "models/command_palette/command_palette_entry.h"
#include "platform/service_provider.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/common/picker/picker_list_focus_controller.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CommandPaletteController;
class CommandPaletteRowModel;
class CommandPaletteShortcutSettingsButton;
class DesktopOverlayPickerListContainer;
class PickerFilterBar;
class PickerFilterSearchHistoryHandle;
class ProviderContainer;
class QLabel;
class QLineEdit;
class QListView;

// Opens the recorder of a command's chord over the palette; `onClose` ends the recording.
// Set by the shortcut bindings; without it the rows show no settings button.
struct CommandShortcutRecorder {
    std::function<void(QWidget* over, const QString& commandId, std::function<void()> onClose)>
        open;
};

inline const ServiceProvider<CommandShortcutRecorder> commandShortcutRecorderProvider;

// The keyboard-first command palette: a search field over the list of every command,
// filtered as the user types. Arrow keys move, Enter runs, Escape closes, Alt+Up/Down recall
// earlier searches. Running a command closes the palette first and posts the request on the
// command bus after the next frame. It covers the window (a dimmed scrim) and closes on a
// click outside its panel.
class EditorCommandPaletteOverlay final : public QWidget {
    Q_OBJECT

public:
    EditorCommandPaletteOverlay(ProviderContainer& container, CommandPaletteController& controller,
                                std::shared_ptr<DesktopOverlayFocusRestore> focusRestore,
                                std::function<void()> requestEditorFocus,
                                QWidget* parent = nullptr);
    ~EditorCommandPaletteOverlay() override;

    QLineEdit* searchField() const;
    QListView* list() const { return m_list; }
    QWidget* panel() const { return m_panel; }
    QLabel* emptyLabel() const { return m_empty; }
    // The row the pointer is over (held back while the user scrolls the list), or -1.
    int hoveredRow() const;
    // The settings button over the hovered row; hidden while no row is hovered and when no
    // recorder is set.
    CommandPaletteShortcutSettingsButton* settingsButton() const { return m_settingsButton; }
    // Tells the hover logic that the user scrolls the list (the wheel and the scroll bar do).
    void noteUserScroll();
    // The rows the list shows now.
    const QList<CommandPaletteDisplayRow>& filteredRows() const { return m_filtered; }

    // Runs the selected row (Enter).
    void activateCurrentSelection();
    void close(DesktopOverlayFocusRestoreReason reason);

    static constexpr int kMaxPanelWidth = 580;
    static constexpr int kMaxPanelHeight = 480;
    static constexpr int kMargin = 24;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyFilter();
    void syncSelection();
    void onRowClicked(int row, bool onSettingsButton);
    void pointerOverList(QPointF globalPosition, QPoint viewportPosition);
    void applyHover();
    void placeSettingsButton();
    void layoutPanel();
    bool handlePanelKey(QKeyEvent* event);
    void closeRoute();

    ProviderContainer& m_container;
    QPointer<CommandPaletteController> m_controller;
    std::shared_ptr<DesktopOverlayFocusRestore> m_focusRestore;
    std::function<void()> m_requestEditorFocus;
    std::unique_ptr<PickerFilterSearchHistoryHandle> m_history;
    QList<CommandPaletteDisplayRow> m_allRows;
    QList<CommandPaletteDisplayRow> m_filtered;
    QWidget* m_panel;
    PickerFilterBar* m_filterBar;
    QListView* m_list;
    DesktopOverlayPickerListContainer* m_listContainer;
    // Hover of the rows: no row at first; what the pointer does during a user scroll is
    // applied once the list rests.
    PickerListFocusController m_hover{PickerInteractionProfile::touchSheet};
    CommandPaletteShortcutSettingsButton* m_settingsButton = nullptr;
    CommandPaletteRowModel* m_model;
    QLabel* m_empty;
    bool m_closed = false;
};
