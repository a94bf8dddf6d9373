/*
 * Each text change runs evaluate(): a difference goes straight to setDirty(), while a match only
 * starts the single-shot timer, which compares once more when it ends. The tracker is the field's
 * child, so it does not outlive it.
 */
#include "widgets/publish/throttled_dirty_text_tracker.h"

#include <QLineEdit>
#include <QSignalBlocker>

ThrottledDirtyTextTracker::ThrottledDirtyTextTracker(QLineEdit* field,
                                                     std::function<void(bool)> onDirtyChanged,
                                                     int cleanDelayMs)
    : QObject(field), m_field(field), m_onDirtyChanged(std::move(onDirtyChanged)) {
    m_clean.setSingleShot(true);
    m_clean.setInterval(cleanDelayMs);
    connect(&m_clean, &QTimer::timeout, this, [this] {
        if (m_field->text().trimmed() == m_baseline)
            setDirty(false);
    });
    connect(field, &QLineEdit::textChanged, this, [this] { evaluate(); });
}

void ThrottledDirtyTextTracker::setBaseline(const QString& baseline, bool writeField) {
    m_baseline = baseline.trimmed();
    if (writeField && m_field->text() != m_baseline) {
        // Blocked so that this write does not run evaluate(); the state is settled below, without
        // the delay.
        const QSignalBlocker block(m_field);
        m_field->setText(m_baseline);
    }
    m_clean.stop();
    setDirty(m_field->text().trimmed() != m_baseline);
}

void ThrottledDirtyTextTracker::evaluate() {
    if (m_field->text().trimmed() != m_baseline) {
        m_clean.stop();
        setDirty(true);
    } else if (m_dirty) {
        // Each further matching change starts the wait afresh; a clean field needs none.
        m_clean.start();
    }
}

void ThrottledDirtyTextTracker::setDirty(bool dirty) {
    if (m_dirty == dirty)
        return;
    m_dirty = dirty;
    if (m_onDirtyChanged)
        m_onDirtyChanged(dirty);
}
