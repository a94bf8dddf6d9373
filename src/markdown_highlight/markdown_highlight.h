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
class CoreLibApi;
class CodeBlockHighlight;
class HighlightResult;

// One analysis of a note's text by the core: the result with the outline and the nodes around
// the selection read from it, or the reason (and message) why there is none.
struct MarkdownAnalysis {
    std::shared_ptr<const HighlightResult> result;
    QList<MarkdownHeading> headings;
    QList<AstTag> ancestorTags;
    QString failure;
    std::optional<QString> failureMessage;
};

// One editor view's Markdown highlighting. The note text goes to the core as UTF-16 through
// the buffer the core shares with the application, one call analyses it, and the core's
// binary result comes back through the same buffer (exchange(), on the analysis worker).
// Painting reads the ranges of each line from the result held here; the outline and the
// nodes around the cursor go to the editor through callbacks, always after the call that
// handed the result over (headings first).
//
// Interface thread only, but for exchange().
class MarkdownHighlight final : public QObject {
    Q_OBJECT

public:
    using AncestorTagsCallback = std::function<void(const QList<AstTag>&)>;
    using HeadingsCallback = std::function<void(const QList<MarkdownHeading>&)>;

    static constexpr qsizetype kSharedBufferBytes = 3'145'728;
    static constexpr qsizetype kMaxTextUnits = kSharedBufferBytes / 2;

    // `analytics` and `themes` are the container's services; they outlive this object.
    MarkdownHighlight(AnalyticsService& analytics, const HighlightThemes& themes,
                      AncestorTagsCallback onAncestorTags, HeadingsCallback onHeadings,
                      QObject* parent = nullptr);
    ~MarkdownHighlight() override;

    // Has the core analyse `text` (selection as linear UTF-16 offsets) through its shared
    // buffer, whose address is kept in `bufferAddress` once known. Any thread, but only one at
    // a time for the whole application: the buffer is shared. Never throws.
    static MarkdownAnalysis exchange(CoreLibApi& core, quintptr& bufferAddress,
                                     const QString& text, int selectionStart, int selectionEnd);

    // Holds the result of an exchange, or drops the held one and reports why there is none.
    // True when a result is held afterwards.
    bool adopt(MarkdownAnalysis analysis);

    // Drops the result (the text changed).
    void resetHighlightResult();
    bool hasResult() const { return m_result != nullptr; }

    // The spans of the line [lineStart, lineEnd) of `text`; nullopt without a result.
    std::optional<HighlightedLine> renderTextSpan(const QString& text, const QTextCharFormat& base,
                                                  Brightness brightness, int lineStart,
                                                  int lineEnd);

    // The result's contents hash, the core's handle to the parsed text; 0 without a result.
    qint64 latestContentHash() const;

    // Keeps the code themes; a new pair starts a new code highlighter (and so empty caches).
    void initCodeTheme(CodeThemePtr light, CodeThemePtr dark);

    HighlightStyle& style() { return m_style; }
    CodeBlockHighlight* codeBlockHighlight() const { return m_codeBlocks.get(); }

private:
    void dispatchCallbacks(QList<MarkdownHeading> headings, QList<AstTag> ancestorTags);

    AnalyticsService& m_analytics;
    AncestorTagsCallback m_onAncestorTags;
    HeadingsCallback m_onHeadings;
    HighlightStyle m_style;
    std::unique_ptr<CodeBlockHighlight> m_codeBlocks;
    CodeThemePtr m_lightTheme;
    CodeThemePtr m_darkTheme;
    std::shared_ptr<const HighlightResult> m_result;
};
