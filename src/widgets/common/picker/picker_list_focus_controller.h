#pragma once

#include <QPointF>

#include <optional>

// How a picker is shown: a bottom sheet on a narrow window (no row focused until the keyboard
// is used, hover ignored) or a floating overlay on a wide one (a row is always focused).
enum class PickerInteractionProfile { touchSheet, desktopOverlay };

// The input that last moved the focus.
enum class PickerInputModality { pointer, keyboard };

// The row a keyboard move of `delta` lands on: nothing for an empty list, the first row when
// nothing was focused, otherwise clamped to the list (no wrap-around).
std::optional<int> nextListIndexByDelta(std::optional<int> current, int delta, int count);

// Armed by a keyboard move; consumed by the next focused row that is built, so that only
// keyboard moves scroll a row into view.
struct ListKeyboardSelectionScrollGate {
    bool armed = false;

    void arm() { armed = true; }
    bool consume() {
        const bool was = armed;
        armed = false;
        return was;
    }
};

// The focused row of one picker list and the rules that decide whether keyboard or pointer
// moves it. Methods return true when the focused row changed unless said otherwise.
class PickerListFocusController {
public:
    explicit PickerListFocusController(PickerInteractionProfile profile);

    std::optional<int> focusedIndex() const { return m_focusedIndex; }
    PickerInputModality modality() const { return m_modality; }
    bool pointerSuppressedUntilMove() const { return m_pointerSuppressedUntilMove; }
    bool userScrollActive() const { return m_userScrollActive; }

    bool onKeyboardNavigateDelta(int delta, int count);
    bool onKeyboardNavigateToStart(int count);
    bool onKeyboardNavigateToEnd(int count);
    bool onFilterChanged(int count, bool selectFirst);
    bool alignInitialFocus(int index, int count);
    // Keyboard modality, with the pointer ignored until it really moves: rows built under a
    // resting mouse (an opening, a refilter) must not take the focus from the keyboard's row.
    void holdUntilPointerMoves() { enterKeyboardModality(); }
    bool clampToLength(int count);
    // True when the modality switched to pointer.
    bool onPointerMove(QPointF position);
    bool onPointerEnterRow(int index, int count);
    bool onListPointerExit();
    void onListUserScrollActivity();
    bool onListUserScrollIdle(int count);

private:
    void enterKeyboardModality();
    void resetScrollDeferral();
    bool setFocus(std::optional<int> index);

    std::optional<int> m_focusedIndex;
    PickerInputModality m_modality = PickerInputModality::keyboard;
    std::optional<QPointF> m_lastPointerPosition;
    bool m_pointerSuppressedUntilMove = false;
    bool m_userScrollActive = false;
    bool m_deferredPointerFocusPending = false;
    std::optional<int> m_deferredPointerIndex;
};
