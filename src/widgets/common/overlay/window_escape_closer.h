#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Closes a modal surface (a side sheet, a drawer) on Escape pressed anywhere in its window while
// it is armed. Keys the surface's own widgets get go to them first: a field that uses Escape
// (clearing what was being typed, say) keeps it, and one that leaves it unused lets it reach the
// surface. A press that lands outside the surface (no widget has the focus, or the page beneath
// kept it) closes the surface at once. Nothing happens while a dialog or popup of its own asks
// something.
class WindowEscapeCloser final : public QObject {
public:
    WindowEscapeCloser(QWidget* surface, std::function<void()> close);
    ~WindowEscapeCloser() override;

    void setArmed(bool armed);
    bool isArmed() const { return m_armed; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_surface;
    std::function<void()> m_close;
    bool m_armed = false;
};
