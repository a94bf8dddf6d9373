#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QJSEngine;

// One highlighted piece of code: [start, start + length) of the text that was highlighted, and
// the highlighter scopes around it, outermost first ("keyword", "title.function", …).
struct CodeToken {
    qsizetype start = 0;
    qsizetype length = 0;
    QStringList scopes;

    bool operator==(const CodeToken&) const = default;
};

// The process-wide syntax highlighter for fenced code: highlight.js 11 from the application's
// resources, run in a JavaScript engine, with the 35 grammars the editor offers and their
// aliases. Created on first use; interface thread only.
class HighlightJsEngine {
public:
    static HighlightJsEngine& shared();

    ~HighlightJsEngine();
    HighlightJsEngine(const HighlightJsEngine&) = delete;
    HighlightJsEngine& operator=(const HighlightJsEngine&) = delete;

    // Alias (lower case) → grammar: the 66 language words a fence may name.
    static const QHash<QString, QString>& languageModeMap();

    // Whether the highlighter and every grammar loaded.
    bool isReady() const { return m_ready; }

    // The tokens of `code` in `grammar` (a grammar name of the table), covering the whole text
    // in order; nullopt when the highlighter fails.
    std::optional<QList<CodeToken>> highlight(const QString& code, const QString& grammar);

    // Reads highlight.js's HTML output ("<span class=\"hljs-…\">", entities) into tokens;
    // nullopt when it is not of that form. Exposed for tests.
    static std::optional<QList<CodeToken>> tokensFromHtml(const QString& html);

private:
    HighlightJsEngine();
    bool load();

    std::unique_ptr<QJSEngine> m_engine;
    bool m_ready = false;
};
