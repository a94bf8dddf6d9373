#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Layout diagnostics of the note editor. Layout logging is off: only the observer's mounting is
// announced, once per process.
namespace NoteEditorLayoutDebug {
// Writes the "NoteEditorLayout" developer line the first time it is called in this process;
// answers whether it wrote it.
bool logViewPaddingObserverAttached();
} // namespace NoteEditorLayoutDebug

// Watches the window metrics (size, screen) of the editor column it is given, which it leaves as
// it is: when the column is first shown and after every later metrics change it reports through
// `onMetrics` (by default the developer line above).
class NoteEditorViewPaddingMetricsObserver final : public QObject {
public:
    explicit NoteEditorViewPaddingMetricsObserver(
        QWidget* column,
        std::function<void()> onMetrics = [] {
            NoteEditorLayoutDebug::logViewPaddingObserverAttached();
        });

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();

    QPointer<QWidget> m_column;
    QPointer<QWidget> m_window;
    std::function<void()> m_onMetrics;
    bool m_mounted = false;
};
