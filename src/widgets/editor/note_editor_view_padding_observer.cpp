#include "widgets/editor/note_editor_view_padding_observer.h"

#include "platform/logger.h"

#include <QEvent>
#include <QWidget>

#include <atomic>

bool NoteEditorLayoutDebug::logViewPaddingObserverAttached() {
    static std::atomic<bool> logged{false};
    if (logged.exchange(true))
        return false;
    appLog().debug(QStringLiteral(
        "[NoteEditorLayout] view padding observer mounted; with layout logging on, view padding "
        "changes would be logged after the keyboard closes (layout logging is off)"));
    return true;
}

NoteEditorViewPaddingMetricsObserver::NoteEditorViewPaddingMetricsObserver(
    QWidget* column, std::function<void()> onMetrics)
    : QObject(column), m_column(column), m_onMetrics(std::move(onMetrics)) {
    column->installEventFilter(this);
    watchWindow();
}

void NoteEditorViewPaddingMetricsObserver::watchWindow() {
    QWidget* window = m_column ? m_column->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window && m_window != m_column)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window && m_window != m_column)
        m_window->installEventFilter(this);
}

bool NoteEditorViewPaddingMetricsObserver::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_column && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        watchWindow();
    if (watched == m_column && event->type() == QEvent::Show && !m_mounted) {
        m_mounted = true;
        m_onMetrics();
    } else if (m_mounted && watched == m_window &&
               (event->type() == QEvent::Resize || event->type() == QEvent::ScreenChangeInternal)) {
        m_onMetrics();
    }
    return QObject::eventFilter(watched, event);
}
