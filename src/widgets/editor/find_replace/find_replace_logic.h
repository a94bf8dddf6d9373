#pragma once

#include "widgets/editor/match_result.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <atomic>
#include <optional>
#include <stdexcept>

// The options of one search.
struct FindReplaceSearchConfig {
    QString query; // as typed, not trimmed
    bool ignoreCase = true;
    bool matchWordBoundary = false;
    bool useRegex = false;
    int contextLength = 20;
};

// The pattern did not compile.
class FindPatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one search found. A search stops at `maxMatches` (a pattern matching everywhere would
// otherwise fill memory and the list) or when it is cancelled.
struct FindSearchOutcome {
    QList<MatchResult> matches;
    bool truncated = false;
    bool cancelled = false;
    // The engine gave up (its backtracking limit) before the end of the text: matches after
    // that point are missing.
    bool incomplete = false;
};

// The pure text operations behind find and replace. Offsets and lengths are UTF-16 units.
class FindReplaceLogic {
public:
    static constexpr int kContextLength = 20;
    static constexpr int kMaxMatches = 10000;

    struct MatchContext {
        QString beforeText;
        QString afterText;
        bool isAtLineStart = false;
        bool isAtLineEnd = false;
    };

    // All matches in text order, at most `maxMatches`. Throws FindPatternError for a pattern
    // that does not compile. `cancel` is checked between matches.
    static FindSearchOutcome searchText(const QString& text, const FindReplaceSearchConfig& config,
                                        int maxMatches = kMaxMatches,
                                        const std::atomic_bool* cancel = nullptr);
    static QList<MatchResult> performTextSearch(const QString& text,
                                                const FindReplaceSearchConfig& config) {
        return searchText(text, config).matches;
    }

    static QString buildRegexPattern(const FindReplaceSearchConfig& config);
    static QString escapeRegex(const QString& text);
    static QRegularExpression createRegex(const QString& pattern, bool ignoreCase);
    static MatchContext extractMatchContext(const QString& text, int start, int end,
                                            int contextLength = kContextLength);

    // Resolves \n, \t, \r and \\; any other backslash stays.
    static QString unescapeReplaceText(const QString& replaceText);
    // Resolves $n, $& and $$ against the match (the replacement is already unescaped).
    static QString resolveReplaceText(const QString& replacement, const MatchResult& match);
    // The replacement one match gets, as the result preview shows it.
    static QString replacementFor(const MatchResult& match, const QString& replaceText,
                                  bool useRegex);

    // Replaces the selected matches from the back. None when a selected match no longer holds
    // its text in `text` (the note changed since the search): nothing is replaced then.
    static std::optional<QString> performTextReplace(const QString& text,
                                                     const QList<MatchResult>& matches,
                                                     const QSet<int>& selectedIndices,
                                                     const QString& replaceText, bool useRegex);

    // The first at most `maxUnits` UTF-16 units, never ending inside a surrogate pair.
    static QString cutWithoutSplittingPair(const QString& text, int maxUnits);
};
