#pragma once

#include "bridge/markdown.h"
#include "markdown_highlight/code_theme.h"
#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/highlighted_line.h"
#include "models/markdown_heading.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <optional>

class AnalyticsService;
class CodeBlockHighlight;
class HighlightResult;

// One editor view's Markdown highlighting. The note text goes to the core as UTF-16 through
// the buffer the core shares with the application, one synchronous call analyses it, and the
// core's binary result comes back through the same buffer. Painting reads the ranges of each
// line from that result; the outline and the nodes around the cursor go to the editor through
// callbacks, always after the paint that caused them (headings first).
//
// Interface thread only.
class MarkdownHighlight final : public QObject {
    Q_OBJECT

public:
    using AncestorTagsCallback = std::function<void(const QList<AstTag>&)>;
    using HeadingsCallback = std::function<void(const QList<MarkdownHeading>&)>;

    static constexpr qsizetype kSharedBufferBytes = 3'145'728;
    static constexpr qsizetype kMaxTextUnits = kSharedBufferBytes / 2;

    // `core`, `analytics` and `themes` are the container's services; they outlive this object.
    MarkdownHighlight(CoreLibApi& core, AnalyticsService& analytics, const HighlightThemes& themes,
                      AncestorTagsCallback onAncestorTags, HeadingsCallback onHeadings,
                      QObject* parent = nullptr);
    ~MarkdownHighlight() override;

    // Has the core analyse `text` (selection as linear UTF-16 offsets). True when a result is
    // held afterwards; on any failure the result stays dropped and the failure is reported.
    bool parseAst(const QString& text, int selectionStart, int selectionEnd);

    // The painting path: parses unless a result is held, but tries a text that already failed
    // only once (until the next reset or another text).
    bool ensureParsed(const QString& text, int selectionStart, int selectionEnd);

    // Drops the result (the text changed); the next paint parses again.
    void resetHighlightResult();
    bool hasResult() const { return m_result != nullptr; }

    // The spans of the line [lineStart, lineEnd) of `text`; nullopt without a result.
    std::optional<HighlightedLine> renderTextSpan(const QString& text, const QTextCharFormat& base,
                                                  Brightness brightness, int lineStart,
                                                  int lineEnd);

    // Asks the core for the nodes around the selection of the held result and hands them to
    // the ancestor-tags callback after this call. Nothing without a result. Errors propagate.
    void refreshCursorContext(int selectionStart, int selectionEnd);

    // The result's contents hash, the core's handle to the parsed text; 0 without a result.
    qint64 latestContentHash() const;

    // Keeps the code themes; a new pair starts a new code highlighter (and so empty caches).
    void initCodeTheme(CodeThemePtr light, CodeThemePtr dark);

    HighlightStyle& style() { return m_style; }
    CodeBlockHighlight* codeBlockHighlight() const { return m_codeBlocks.get(); }
    const QString& lastParsedText() const { return m_lastParsedText; }

private:
    void trackFailure(const QString& reason, const std::optional<QString>& message = std::nullopt);
    void dispatchCallbacks(const std::shared_ptr<const HighlightResult>& result);

    CoreLibApi& m_core;
    AnalyticsService& m_analytics;
    AncestorTagsCallback m_onAncestorTags;
    HeadingsCallback m_onHeadings;
    HighlightStyle m_style;
    std::unique_ptr<CodeBlockHighlight> m_codeBlocks;
    CodeThemePtr m_lightTheme;
    CodeThemePtr m_darkTheme;
    quintptr m_bufferAddress = 0;
    QString m_lastParsedText;
    std::shared_ptr<const HighlightResult> m_result;
    // The text whose last attempt failed, until the next reset.
    std::optional<QString> m_failedText;
};
