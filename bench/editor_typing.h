#pragma once

// Typing into the Markdown editor for the editor benchmarks.

#include "markdown_highlight/markdown_highlight.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <QApplication>
#include <QKeyEvent>

#include <fstream>

// Runs events until the text typed last is styled from its analysis and painted.
inline void settleEditor(MarkdownEditor& editor)
{
    QApplication::processEvents();
    while (!editor.highlight()->hasResult())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
}

inline void typeKey(MarkdownEditor& editor, QChar ch)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(&editor, &press);
}

// The process's resident memory.
inline double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
}
