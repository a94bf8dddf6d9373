#pragma once

#include "widgets/common/feature_links.h"
#include "widgets/common/overlay/desktop_overlay.h"
#include "widgets/note_list/recent_opened_notes_content.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ProviderContainer;

// The switcher centred over a wide window: a scrim and a floating panel. Closing it by a key,
// the scrim, the close button or a choice gives the focus back according to the reason.
class RecentOpenedNotesOverlayHost final : public QWidget {
public:
    RecentOpenedNotesOverlayHost(ProviderContainer& container,
                                 std::shared_ptr<DesktopOverlayFocusRestore> focusRestore,
                                 std::function<void(const QString&)> onOpenNote,
                                 std::optional<QString> currentNoteId,
                                 std::function<void()> onRequestEditorFocus,
                                 QWidget* parent = nullptr);
    ~RecentOpenedNotesOverlayHost() override;

    void closeWith(DesktopOverlayFocusRestoreReason reason);
    RecentOpenedNotesContent* content() const { return m_content; }
    QWidget* panel() const { return m_panel; }
    // The panel's place in a host of `size`.
    static QRect panelGeometry(QSize size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ProviderContainer& m_container;
    std::shared_ptr<DesktopOverlayFocusRestore> m_focusRestore;
    std::function<void()> m_onRequestEditorFocus;
    QWidget* m_panel = nullptr;
    RecentOpenedNotesContent* m_content = nullptr;
    bool m_closing = false;
};

// The switcher as a bottom sheet on a narrow window: half the height at first, dragged by its
// handle between 30 and 95 percent; dragged lower, or a tap above it, closes it.
class RecentOpenedNotesSheet final : public QWidget {
public:
    static constexpr double kInitialExtent = 0.5;
    static constexpr double kMinExtent = 0.3;
    static constexpr double kMaxExtent = 0.95;

    RecentOpenedNotesSheet(ProviderContainer& container,
                           std::function<void(const QString&)> onOpenNote,
                           std::optional<QString> currentNoteId, QWidget* parent = nullptr);

    RecentOpenedNotesContent* content() const { return m_content; }
    QWidget* surface() const { return m_surface; }
    double extent() const { return m_extent; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    QWidget* m_surface = nullptr;
    QWidget* m_handle = nullptr;
    RecentOpenedNotesContent* m_content = nullptr;
    double m_extent = kInitialExtent;
    bool m_dragging = false;
    double m_dragStartY = 0;
    double m_dragStartExtent = kInitialExtent;
};

// Opens the switcher: an overlay from 600 logical pixels of window width, a bottom sheet below.
// Completes when it has closed. `onOpenNote` receives the chosen note; `onRequestEditorFocus`
// (overlay only) moves the focus to the editor after a choice.
struct OpenRecentOpenedNotes {
    static constexpr int kOverlayMinWindowWidth = 600;

    // Opens it over `context` with the application's choice: the chosen note opens in the
    // editor beside the list in a wide window (which then takes the focus), on its own page in
    // a narrow one. The open editor's pick action, when given, opens the chosen note instead
    // (it saves its view state of the note it leaves first); its focus action gives it the
    // focus back after a pick in a wide window.
    static void openFrom(QWidget* context, ProviderContainer& container,
                         EditorPickActions editor = {});

    // `onReady` is told when the switcher has the keyboard focus (or did not open).
    static QCoro::Task<void> show(QWidget* context, ProviderContainer& container,
                                  std::optional<QString> currentNoteId,
                                  std::function<void(const QString&)> onOpenNote,
                                  std::function<void()> onRequestEditorFocus = {},
                                  std::function<void()> onReady = {});
    static QCoro::Task<void> showOverlay(QWidget* context, ProviderContainer& container,
                                         std::optional<QString> currentNoteId,
                                         std::function<void(const QString&)> onOpenNote,
                                         std::function<void()> onRequestEditorFocus,
                                         std::function<void()> onReady = {});
    static QCoro::Task<void> showSheet(QWidget* context, ProviderContainer& container,
                                       std::optional<QString> currentNoteId,
                                       std::function<void(const QString&)> onOpenNote,
                                       std::function<void()> onReady = {});

    // Builds and paints the switcher's content once, hidden, in `window`, so that the first
    // Ctrl+P of a session finds its styles, icons and glyphs ready; for a quiet moment after
    // start-up.
    static void prewarm(QWidget* window, ProviderContainer& container);
};
