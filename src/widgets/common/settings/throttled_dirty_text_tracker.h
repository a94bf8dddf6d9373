#pragma once

#include "platform/one_shot_timer.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLineEdit;

// Tells a form whether a text field differs from its stored value, without reporting every
// keystroke: turning dirty is reported at once, turning clean again 300 ms later (a return to
// dirty meanwhile cancels that report). Texts are compared trimmed. The owner disposes it before
// the field (or lets it go with the field).
class ThrottledDirtyTextTracker {
public:
    static constexpr int kCleanDelayMs = 300;

    // Without a timer the event loop's is used.
    ThrottledDirtyTextTracker(QLineEdit* field, std::function<void(bool dirty)> onDirtyChanged,
                              std::unique_ptr<OneShotTimer> timer = nullptr);
    ~ThrottledDirtyTextTracker();
    ThrottledDirtyTextTracker(const ThrottledDirtyTextTracker&) = delete;
    ThrottledDirtyTextTracker& operator=(const ThrottledDirtyTextTracker&) = delete;

    // The field's text, trimmed.
    QString current() const;
    bool isDirty() const { return m_isDirty; }
    QString baseline() const { return m_baseline; }

    // The stored value. With `writeField` the field shows it too; that never calls back (read
    // isDirty afterwards). Without, a change of the dirty state is reported at once.
    void setBaseline(const QString& baseline, bool writeField);
    // Stops listening and cancels a pending report.
    void dispose();

private:
    void _handleTextChanged();
    void _recompute(bool report, bool immediate = false);
    void _scheduleNotify(bool immediate);
    void _withPausedListener(const std::function<void()>& action);

    QPointer<QLineEdit> m_field;
    std::function<void(bool)> m_onDirtyChanged;
    std::unique_ptr<OneShotTimer> m_timer;
    QMetaObject::Connection m_listener;
    QString m_baseline;
    bool m_isDirty = false;
    bool m_paused = false;
};
