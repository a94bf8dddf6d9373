#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QLineEdit;

// Whether a field differs from its stored value (both trimmed). It turns dirty at the first
// keystroke that makes them differ, but clean only after the text has matched for `cleanDelayMs`,
// so a Save button does not flicker while the user retypes the stored value.
class ThrottledDirtyTextTracker final : public QObject {
public:
    ThrottledDirtyTextTracker(QLineEdit* field, std::function<void(bool dirty)> onDirtyChanged,
                              int cleanDelayMs = 300);

    // The stored value; with `writeField` the field takes it too.
    void setBaseline(const QString& baseline, bool writeField);
    bool isDirty() const { return m_dirty; }

private:
    void evaluate();
    void setDirty(bool dirty);

    QLineEdit* m_field;
    std::function<void(bool)> m_onDirtyChanged;
    QString m_baseline;
    bool m_dirty = false;
    QTimer m_clean;
};
