#pragma once

#include "analytics/analytics_service.h"
#include "markdown_highlight/highlight_style.h"
#include "support/real_core.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <QKeyEvent>
#include <QString>

// An editor's services backed by the real core (start it with startRealCore() first).
inline MarkdownEditor::Services realCoreEditorServices()
{
    static AnalyticsService analytics;
    static HighlightThemes themes;
    return {&testing_support::realCore(), &analytics, &themes};
}

// Writes "|" where the caret is, or "[" and "]" around a selection, into the editor's text.
inline QString withCaret(const MarkdownEditor& editor, QChar open = QLatin1Char('['),
                         QChar close = QLatin1Char(']'))
{
    QString text = editor.text();
    const LinearSelection sel = editor.selection();
    if (sel.isCollapsed())
        return text.insert(sel.start(), QLatin1Char('|'));
    text.insert(sel.end(), close);
    return text.insert(sel.start(), open);
}

// Loads "text|more" (or "a[sel]b") with the caret (or selection) where the marks are.
inline void loadWithCaret(MarkdownEditor& editor, QString marked, QChar openMark = QLatin1Char('['),
                          QChar closeMark = QLatin1Char(']'))
{
    const qsizetype open = marked.indexOf(openMark);
    const qsizetype close = marked.indexOf(closeMark);
    if (open >= 0 && close > open && !marked.contains(QLatin1Char('|'))) {
        marked.remove(close, 1);
        marked.remove(open, 1);
        editor.loadText(marked);
        editor.setSelection({int(open), int(close - 1)});
        return;
    }
    const qsizetype caret = marked.indexOf(QLatin1Char('|'));
    marked.remove(caret, 1);
    editor.loadText(marked);
    editor.setSelection(LinearSelection::caret(int(caret)));
}

inline void pressKey(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &press);
}

inline void typeText(QWidget& widget, const QString& text)
{
    for (QChar ch : text)
        pressKey(widget, 0, Qt::NoModifier, QString(ch));
}
