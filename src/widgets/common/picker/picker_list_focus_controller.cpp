/*
 * Decides which row of a picker list is focused and whether the keyboard or the pointer may move
 * it. Keyboard calls switch the modality and hold hover back until onPointerMove sees a real move,
 * after which onPointerEnterRow can take the focus. While the user scrolls, hover results are
 * parked in the deferred fields, and onListUserScrollIdle applies or drops them. Row counts are
 * passed in and not stored, so after a list shrinks clampToLength has to be called to bring the
 * index back in range.
 */
#include "widgets/common/picker/picker_list_focus_controller.h"

#include <QLineF>

#include <algorithm>

namespace {

// A resting mouse wobbles; only a real move hands the focus to the pointer.
constexpr double kPointerMoveThreshold = 2.0;

// Needs a count of at least 1: with 0 the upper bound would be -1, below the lower one, which
// std::clamp does not allow.
int clampIndex(int index, int count) {
    return std::clamp(index, 0, count - 1);
}

} // namespace

std::optional<int> nextListIndexByDelta(std::optional<int> current, int delta, int count) {
    if (count < 1)
        return std::nullopt;
    if (!current)
        return 0;
    // With 5 rows, row 4 and a delta of 1 give 5, clamped back to 4, so setFocus reports no change
    // at the end of the list.
    return clampIndex(*current + delta, count);
}

PickerListFocusController::PickerListFocusController(PickerInteractionProfile profile) {
    if (profile == PickerInteractionProfile::desktopOverlay)
        m_focusedIndex = 0;
}

void PickerListFocusController::enterKeyboardModality() {
    m_modality = PickerInputModality::keyboard;
    // Without a stored position the next pointer event only sets a new baseline; it takes a second
    // one to switch the modality back.
    m_lastPointerPosition.reset();
    m_pointerSuppressedUntilMove = true;
}

void PickerListFocusController::resetScrollDeferral() {
    m_userScrollActive = false;
    m_deferredPointerFocusPending = false;
    m_deferredPointerIndex.reset();
}

bool PickerListFocusController::setFocus(std::optional<int> index) {
    const bool changed = m_focusedIndex != index;
    m_focusedIndex = index;
    return changed;
}

bool PickerListFocusController::onKeyboardNavigateDelta(int delta, int count) {
    // Runs before the count is looked at, so an arrow key claims the modality even in an empty
    // list.
    enterKeyboardModality();
    const std::optional<int> next = nextListIndexByDelta(m_focusedIndex, delta, count);
    if (!next)
        return false;
    return setFocus(next);
}

bool PickerListFocusController::onKeyboardNavigateToStart(int count) {
    if (count <= 0)
        return false;
    enterKeyboardModality();
    if (m_focusedIndex == 0)
        return false;
    return setFocus(0);
}

bool PickerListFocusController::onKeyboardNavigateToEnd(int count) {
    if (count < 1)
        return false;
    enterKeyboardModality();
    if (m_focusedIndex == count - 1)
        return false;
    return setFocus(count - 1);
}

bool PickerListFocusController::onFilterChanged(int count, bool selectFirst) {
    m_modality = PickerInputModality::keyboard;
    m_lastPointerPosition.reset();
    // Lifts any hold on the pointer, so holdUntilPointerMoves has to be called after this method,
    // not before it, to have an effect.
    m_pointerSuppressedUntilMove = false;
    resetScrollDeferral();
    if (selectFirst)
        return setFocus(count < 1 ? std::nullopt : std::optional<int>(0));
    if (count > 0)
        return false;
    return setFocus(std::nullopt);
}

bool PickerListFocusController::alignInitialFocus(int index, int count) {
    if (count <= 0)
        return setFocus(std::nullopt);
    m_modality = PickerInputModality::keyboard;
    m_lastPointerPosition.reset();
    m_pointerSuppressedUntilMove = false;
    resetScrollDeferral();
    return setFocus(clampIndex(index, count));
}

bool PickerListFocusController::clampToLength(int count) {
    if (count <= 0)
        return setFocus(std::nullopt);
    if (!m_focusedIndex || *m_focusedIndex < count)
        return false;
    return setFocus(count - 1);
}

bool PickerListFocusController::onPointerMove(QPointF position) {
    // The distance is taken between consecutive events, since the baseline moves each time:
    // (10,10) to (11,11) is about 1.41 and ignored, (10,10) to (12,10) is 2 and counts.
    const std::optional<QPointF> previous = m_lastPointerPosition;
    m_lastPointerPosition = position;
    if (m_modality == PickerInputModality::pointer || !previous)
        return false;
    if (QLineF(*previous, position).length() < kPointerMoveThreshold)
        return false;
    m_modality = PickerInputModality::pointer;
    m_pointerSuppressedUntilMove = false;
    return true;
}

bool PickerListFocusController::onPointerEnterRow(int index, int count) {
    if (count <= 0 || m_pointerSuppressedUntilMove)
        return false;
    const int row = clampIndex(index, count);
    // Scrolling slides rows under a resting mouse, so only the latest row is remembered and the
    // focus stays put for now.
    if (m_userScrollActive) {
        m_deferredPointerIndex = row;
        m_deferredPointerFocusPending = true;
        return false;
    }
    m_modality = PickerInputModality::pointer;
    m_deferredPointerIndex.reset();
    m_deferredPointerFocusPending = false;
    return setFocus(row);
}

bool PickerListFocusController::onListPointerExit() {
    if (m_modality != PickerInputModality::pointer)
        return false;
    if (!m_userScrollActive)
        return setFocus(std::nullopt);
    m_deferredPointerIndex.reset();
    // Pending with no index means "clear the focus once the scroll rests".
    m_deferredPointerFocusPending = true;
    return false;
}

void PickerListFocusController::onListUserScrollActivity() {
    m_userScrollActive = true;
    // Each new scroll event discards what hover left behind, so only a hover after the last one
    // counts.
    m_deferredPointerFocusPending = false;
    m_deferredPointerIndex.reset();
}

bool PickerListFocusController::onListUserScrollIdle(int count) {
    if (!m_userScrollActive)
        return false;
    m_userScrollActive = false;
    if (m_modality == PickerInputModality::pointer) {
        if (m_deferredPointerFocusPending) {
            const std::optional<int> index = m_deferredPointerIndex;
            m_deferredPointerFocusPending = false;
            m_deferredPointerIndex.reset();
            if (!index || count <= 0)
                return setFocus(std::nullopt);
            // The list may have shrunk meanwhile: deferred row 7 with 5 rows left becomes row 4.
            return setFocus(clampIndex(*index, count));
        }
        m_deferredPointerIndex.reset();
        return false;
    }
    // The keyboard owns the focus here, so a deferred hover is dropped.
    resetScrollDeferral();
    return false;
}
