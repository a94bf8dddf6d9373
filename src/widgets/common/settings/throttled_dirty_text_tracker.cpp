/*
 * Compares the field's trimmed text with a baseline on each textChanged and passes on changes of
 * the dirty state, through _recompute and then _scheduleNotify. setBaseline may write the field
 * with the listener paused, and then recomputes by itself. A clean report waits on the timer,
 * whose callback reads m_isDirty when it fires.
 */
#include "widgets/common/settings/throttled_dirty_text_tracker.h"

#include <QLineEdit>

ThrottledDirtyTextTracker::ThrottledDirtyTextTracker(QLineEdit* field,
                                                     std::function<void(bool)> onDirtyChanged,
                                                     std::unique_ptr<OneShotTimer> timer)
    : m_field(field), m_onDirtyChanged(std::move(onDirtyChanged)),
      m_timer(timer ? std::move(timer) : makeQtOneShotTimer()) {
    if (field)
        m_listener = QObject::connect(field, &QLineEdit::textChanged, field,
                                      [this] { _handleTextChanged(); });
}

ThrottledDirtyTextTracker::~ThrottledDirtyTextTracker() {
    dispose();
}

QString ThrottledDirtyTextTracker::current() const {
    return m_field ? m_field->text().trimmed() : QString();
}

void ThrottledDirtyTextTracker::setBaseline(const QString& baseline, bool writeField) {
    m_baseline = baseline.trimmed();
    if (writeField) {
        _withPausedListener([this] {
            // Compares the untrimmed text, so stray spaces around the baseline are rewritten too,
            // while an exact match keeps its cursor and undo history.
            if (m_field && m_field->text() != m_baseline)
                m_field->setText(m_baseline);
        });
    }
    _recompute(true, true);
}

void ThrottledDirtyTextTracker::dispose() {
    m_timer->cancel();
    if (!m_paused)
        QObject::disconnect(m_listener);
}

void ThrottledDirtyTextTracker::_handleTextChanged() {
    if (!m_paused)
        _recompute(true);
}

void ThrottledDirtyTextTracker::_recompute(bool report, bool immediate) {
    const bool dirty = current() != m_baseline;
    if (!report) {
        m_isDirty = dirty;
        return;
    }
    if (dirty == m_isDirty)
        return;
    m_isDirty = dirty;
    _scheduleNotify(immediate || dirty);
}

void ThrottledDirtyTextTracker::_scheduleNotify(bool immediate) {
    // Drops a pending clean report first: with baseline "a", typing "ab", "a", "ab" quickly
    // reports true twice and false not at all.
    m_timer->cancel();
    if (immediate) {
        if (m_onDirtyChanged)
            m_onDirtyChanged(m_isDirty);
        return;
    }
    m_timer->start(kCleanDelayMs, [this] {
        if (m_onDirtyChanged)
            m_onDirtyChanged(m_isDirty);
    });
}

void ThrottledDirtyTextTracker::_withPausedListener(const std::function<void()>& action) {
    m_paused = true;
    try {
        action();
    } catch (...) {
        // Resumes listening before the exception goes on, or later edits would be ignored.
        m_paused = false;
        _recompute(false);
        throw;
    }
    m_paused = false;
    _recompute(false);
}
