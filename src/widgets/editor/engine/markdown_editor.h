#pragma once

#include "core_bridge_generated.h"
#include "markdown_highlight/code_theme.h"
#include "models/markdown_heading.h"
#include "widgets/editor/engine/text_target.h"

#include <QList>
#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class CoreLibApi;
class HighlightThemes;
class MarkdownHighlight;

// The note's Markdown editor: a plain-text editor whose blocks are the note's lines, so a
// document position is the linear UTF-16 offset (each line break one unit). It keeps the text
// exactly (no-break spaces, U+2028 and other characters are never converted; Shift+Enter is a
// line break), continues lists and quotes on Enter, removes a whole continuation prefix on
// Backspace, paints the visible lines from the core's Markdown analysis (one analysis per
// text version), and makes every programmatic change one undo step.
class MarkdownEditor : public QPlainTextEdit, public TextTarget {
    Q_OBJECT

public:
    // Runs before the editor's own key handling; true when it handled the key.
    using KeyInterceptor = std::function<bool(QKeyEvent*)>;

    static constexpr qreal kLineHeight = 1.6;

    // The container's services the highlighting uses; they outlive the editor. An editor given
    // none still edits, but its analysis calls fail (it paints plain text).
    struct Services {
        CoreLibApi* core = nullptr;
        AnalyticsService* analytics = nullptr;
        const HighlightThemes* themes = nullptr;
    };

    explicit MarkdownEditor(Services services, QWidget* parent = nullptr);
    explicit MarkdownEditor(QWidget* parent = nullptr) : MarkdownEditor(Services{}, parent) {}
    ~MarkdownEditor() override;

    // The core's calls this editor uses.
    CoreLibApi& core() const { return *m_services.core; }

    // Loads a note: the text (line breaks made "\n"), caret at the start, no undo history,
    // no pending continuation, no highlight result.
    void loadText(const QString& text);

    // The text to store: the editor's text with "\r\n" line breaks again when the loaded text
    // used them for every line break (mixed breaks stay "\n").
    QString textForSaving() const;
    bool usesCrlfLineBreaks() const { return m_crlf; }

    // TextTarget
    QString text() const override;
    LinearSelection selection() const override;
    void setSelection(LinearSelection selection) override;
    void replaceRange(int start, int end, const QString& replacement,
                      LinearSelection after) override;

    // Every change made inside `edit` is one undo step.
    void editBlock(const std::function<void()>& edit);

    // Line/column views of the document.
    int lineCount() const;
    QString lineText(int line) const;
    LinePosition positionOf(int offset) const;
    int offsetOf(LinePosition position) const;

    // Line operations, each one undo step when it changes the text.
    void selectLine(int line);
    void selectLines(int first, int last);
    void moveSelectedLines(bool up);
    void deleteSelectedLines();
    void deleteToLineStart();
    void indentSelection(bool outdent);
    void moveCaretToDocumentStart();
    void moveCaretToDocumentEnd();
    void makeCaretVisible();
    void makeCaretLineTop();
    void scrollToLineTop(int line);
    bool canUndo() const;
    bool canRedo() const;

    // The result of the highlight analysis.
    MarkdownHighlight* highlight() const { return m_highlight.get(); }
    qint64 latestContentHash() const;
    // The code themes of fenced code; lines are styled again with them.
    void initCodeTheme(CodeThemePtr light, CodeThemePtr dark);
    // The nodes around the cursor from the last analysis, outermost first.
    const QList<AstTag>& ancestorTags() const { return m_ancestorTags; }
    const QList<MarkdownHeading>& headings() const { return m_headings; }

    void setKeyInterceptor(KeyInterceptor interceptor) { m_keyInterceptor = std::move(interceptor); }

    // The hooks of the new-line, delete-backward and delete-selection handling, public for the
    // key handlers of other components.
    void insertNewLine();
    // The column range to remove instead of one character, if any.
    std::optional<std::pair<int, int>> deleteBackwardHook(int line, int columnBefore);
    void deleteSelectionHook() { m_pending.reset(); }

    // Counts analyses and format passes (for tests and benchmarks).
    int parseCount() const { return m_parseCount; }
    int formattedBlockCount() const { return m_formattedBlocks; }
    // Styles the visible lines now from the analysis of the current text, analysing it first
    // when it changed. An edit runs it right after the paint that shows the typed text;
    // loads, scrolls, resizes and theme changes run it before their paint.
    void formatVisibleLines();
    // Analyses the current text now unless its result is held (or its analysis failed).
    bool ensureAnalysed();

signals:
    void ancestorTagsChanged(const QList<AstTag>& tags);
    void headingsChanged(const QList<MarkdownHeading>& headings);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct PendingContinuation {
        int prefixLength = 0;
        int line = 0;
    };

    void onContentsChange(int position, int removed, int added);
    void followTextChange(int position, int removed, int added);
    // A typed fence that closes the block it is in takes the opening fence's indentation.
    void alignTypedClosingFence();
    void scheduleRender();
    void formatVisibleLinesIfShown();
    void scheduleCursorContext();
    int clamp(int offset) const;
    QTextBlock blockAt(int line) const;

    // Stand-ins for services not given (an editor without a core).
    std::unique_ptr<CoreLibApi> m_ownCore;
    std::unique_ptr<AnalyticsService> m_ownAnalytics;
    std::unique_ptr<HighlightThemes> m_ownThemes;
    Services m_services;
    std::unique_ptr<MarkdownHighlight> m_highlight;
    QList<AstTag> m_ancestorTags;
    QList<MarkdownHeading> m_headings;
    KeyInterceptor m_keyInterceptor;
    std::optional<PendingContinuation> m_pending;
    bool m_crlf = false;

    mutable QString m_textCache;
    mutable quint64 m_textCacheVersion = ~quint64(0);
    quint64 m_version = 0;
    // Changed whenever the painted styles of every line are stale (new analysis, theme).
    int m_formatGeneration = 1;
    quint64 m_failedVersion = ~quint64(0);
    bool m_applyingFormats = false;
    // The text version the visible lines were last styled for.
    quint64 m_styledVersion = ~quint64(0);
    bool m_renderScheduled = false;
    bool m_cursorContextScheduled = false;
    int m_parseCount = 0;
    int m_formattedBlocks = 0;
};
