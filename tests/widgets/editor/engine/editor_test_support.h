#pragma once

#include "analytics/analytics_service.h"
#include "markdown_highlight/highlight_style.h"
#include "services/repositories/markdown_analysis_repository.h"
#include "support/real_core.h"
#include "widgets/editor/engine/markdown_editor.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QString>

// An editor's services backed by the real core (start it with startRealCore() first).
inline MarkdownEditor::Services realCoreEditorServices()
{
    static AnalyticsService analytics;
    static HighlightThemes themes;
    // Kept to the end: its worker may still be answering an editor of the last test.
    static auto* analysis = new MarkdownAnalysisRepository(testing_support::realCore());
    return {analysis, &analytics, &themes};
}

// Waits for the worker's answer for the document's current text. True when it is held.
inline bool waitForAnalysis(NoteDocument& document)
{
    QSignalSpy answered(&document, &NoteDocument::analysisAnswered);
    while (!document.hasAnalysis() && !document.isAnalysisFailed()) {
        if (!answered.wait(5000))
            return false;
    }
    return document.hasAnalysis();
}

// Styles the visible lines from the current text's analysis, asked for and waited for (a
// hidden editor is styled as well). True when the analysis is held.
inline bool styleVisibleLines(MarkdownEditor& editor)
{
    editor.formatVisibleLines();
    const bool held = waitForAnalysis(editor.noteDocument());
    editor.formatVisibleLines();
    return held;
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
