#pragma once

#include "widgets/editor/engine/linear_selection.h"

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPlainTextEdit;
class TextTarget;

// The editor's floating cursor: a caret that follows a drag on a touchpad and, when the drag
// ends, leaves the real caret where it stands.
class FloatingCursorTarget {
public:
    virtual ~FloatingCursorTarget() = default;

    virtual void startFloatingCursor() = 0;
    // `offset` is measured in logical pixels from where the drag began.
    virtual void updateFloatingCursor(QPointF offset) = 0;
    // The caret moves to the floating cursor (collapsed) and the floating cursor goes away.
    virtual void endFloatingCursor() = 0;
    // The drag was cut short: the floating cursor goes away and the caret stays where it was.
    virtual void cancelFloatingCursor() {}
};

// What the touchpad of an editor view may see and change of that editor: its whole text, its
// linear selection and its floating cursor. One per editor view, owned by whoever assembles it.
class NoteEditorCursorTouchpadAdapter {
public:
    NoteEditorCursorTouchpadAdapter(TextTarget& content, FloatingCursorTarget& floatingCursor)
        : m_content(&content), m_floatingCursor(&floatingCursor) {}

    QString text() const;
    int textLength() const;
    LinearSelection selection() const;
    void setSelection(LinearSelection selection);
    FloatingCursorTarget& floatingCursor() const { return *m_floatingCursor; }

private:
    TextTarget* m_content;
    FloatingCursorTarget* m_floatingCursor;
};

// One drag on the touchpad at a time: the floating cursor moves 2.5 times as far as the finger;
// with selection mode on when the drag began, the drag selects from the selection's base at
// that moment to where the caret lands.
class CursorTouchpadTracker {
public:
    static constexpr double kSpeedFactor = 2.5;

    explicit CursorTouchpadTracker(NoteEditorCursorTouchpadAdapter* adapter,
                                   std::function<void()> onTrackingEnd = {})
        : m_adapter(adapter), m_onTrackingEnd(std::move(onTrackingEnd)) {}

    void setSelectionMode(bool on) { m_selectionMode = on; }
    bool selectionMode() const { return m_selectionMode; }
    bool isTracking() const { return m_tracking; }
    std::optional<int> anchorOffset() const { return m_anchorOffset; }

    // Global positions of the pointer.
    void start(QPointF point);
    void update(QPointF point);
    // `commit` is false when the pad goes away in the middle of a drag: the floating cursor
    // is then dropped without moving the caret, and the selection stays.
    void stop(bool commit);

private:
    NoteEditorCursorTouchpadAdapter* m_adapter;
    std::function<void()> m_onTrackingEnd;
    bool m_tracking = false;
    bool m_selectionMode = false;
    bool m_selectionModeAtStart = false;
    std::optional<int> m_anchorOffset;
    std::optional<QPointF> m_startPosition;
    std::optional<QPointF> m_currentPosition;
};

// The floating cursor of a plain-text editor: a thin caret drawn over the viewport at the text
// position nearest to where the real caret was plus the drag offset.
class PlainTextFloatingCursor final : public FloatingCursorTarget {
public:
    explicit PlainTextFloatingCursor(QPlainTextEdit* editor);
    ~PlainTextFloatingCursor() override;

    void startFloatingCursor() override;
    void updateFloatingCursor(QPointF offset) override;
    void endFloatingCursor() override;
    void cancelFloatingCursor() override;

    bool isActive() const { return m_active; }
    // The text position the floating caret stands at.
    int floatingPosition() const { return m_position; }
    QWidget* caretWidget() const { return m_caret; }

private:
    QPointer<QPlainTextEdit> m_editor;
    QPointer<QWidget> m_caret;
    QPointF m_origin;
    int m_position = 0;
    bool m_active = false;
};

// The square pad that steers the caret. Only touch input drives it; a mouse does nothing. The
// tracker may go before the pad (its owner and the pad's parent end in either order).
class CursorTouchpadPad final : public QWidget {
public:
    explicit CursorTouchpadPad(std::weak_ptr<CursorTouchpadTracker> tracker,
                               QWidget* parent = nullptr);
    ~CursorTouchpadPad() override;

    QSize sizeHint() const override { return {220, 220}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::weak_ptr<CursorTouchpadTracker> m_tracker;
};
