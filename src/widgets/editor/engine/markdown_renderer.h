#pragma once

#include <QObject>
#include <QtGlobal>

class MarkdownEditor;
class NoteDocument;

// Styles the lines an editor view shows from its document's Markdown analysis, never
// inside a paint: after an edit once the edit's own paint has gone out, and before the paint
// of a scroll, a resize or a load. A pass without the current version's analysis asks the
// document for it and leaves the lines as they are (the typed text shows before its analysis);
// the analysis restyles them when it comes. An analysis made for an older version than the
// document's is dropped. Lines keep their styles until the analysis or the theme changes, so a
// pass restyles only lines whose styles differ.
class MarkdownRenderer final : public QObject {
    Q_OBJECT

public:
    MarkdownRenderer(MarkdownEditor& view, NoteDocument& document, QObject* parent = nullptr);
    ~MarkdownRenderer() override;

    // Styles the visible lines now from the current version's analysis, or asks for it. Nothing
    // while the view is hidden: it is styled when shown.
    void render();
    void renderIfShown();
    // Before the next paint (a scroll, a resize).
    void scheduleRender();
    // After the paint the pending changes cause (an edit).
    void scheduleRenderAfterPaint();
    // Every line's styles are stale (a new text, theme, palette or font).
    void invalidate();

    // Lines whose styles changed (for tests and benchmarks).
    int formattedBlockCount() const { return m_formattedBlocks; }
    // The version the visible lines were last styled for.
    quint64 styledVersion() const { return m_styledVersion; }

protected:
    bool event(QEvent* event) override;

private:
    void onAnalysisReady(quint64 version);
    void onAnalysisFailed(quint64 version);
    void applyVisibleFormats();

    MarkdownEditor& m_view;
    NoteDocument& m_document;
    // Changed whenever the styles of every line are stale.
    int m_generation = 1;
    quint64 m_styledVersion = ~quint64(0);
    // The last version found without an analysis: its lines are shown plain.
    quint64 m_unanalysedVersion = ~quint64(0);
    bool m_scheduled = false;
    bool m_afterPaintScheduled = false;
    int m_formattedBlocks = 0;
};
