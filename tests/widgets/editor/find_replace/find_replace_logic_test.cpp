/*
 * Checks the find and replace functions on plain strings, from the search through the text shown
 * around a match to the replacement. A search turns a text and a config into a list of matches,
 * and a replacement takes that list back with the text and the set of indexes to change. Matches
 * are offsets in UTF-16 units with the end excluded, so an emoji counts as two. Most checks run
 * over tables of cases, with small helpers to build configs and to reduce matches to bare ranges.
 */
#include "widgets/editor/find_replace/find_replace_logic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds just the range of a match, so that expected results can be written as {start, end} pairs
// and whole vectors compared with ==.
struct Span {
    int start;
    int end;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const QList<MatchResult>& matches) {
    std::vector<Span> out;
    for (const MatchResult& match : matches)
        out.push_back({match.start, match.end});
    return out;
}

// The defaults make a plain search that ignores case and word borders, so a case names just the
// options it is about.
FindReplaceSearchConfig cfg(const QString& query, bool ignoreCase = true, bool word = false,
                            bool regex = false) {
    FindReplaceSearchConfig config;
    config.query = query;
    config.ignoreCase = ignoreCase;
    config.matchWordBoundary = word;
    config.useRegex = regex;
    return config;
}

struct SearchCase {
    const char* name;
    QString text;
    FindReplaceSearchConfig config;
    std::vector<Span> expected;
};

TEST(FindReplaceLogic, SearchFindsWhatTheOptionsAskFor) {
    const QString emoji = QString::fromUtf8("a😀b");
    // In "a😀b" the pair takes units 1 and 2. Empty matches are therefore expected at 0, 1, 3 and
    // 4, but not at 2, where an insertion would tear the pair apart. In "a\n\nb" the lines start
    // at 0, 2 and 3. The word option is ignored in regex mode, so the "cat" in "concat" at 10 is
    // found there.
    const std::vector<SearchCase> cases = {
        {"literal dot is literal", "a.b axb", cfg("a.b"), {{0, 3}}},
        {"regex dot matches any", "a.b axb", cfg("a.b", true, false, true), {{0, 3}, {4, 7}}},
        {"whole word skips inside words", "a cat. concat", cfg("cat", true, true), {{2, 5}}},
        {"whole word has no effect in regex mode",
         "a cat. concat",
         cfg("cat", true, true, true),
         {{2, 5}, {10, 13}}},
        {"ignore case by default", "Note note NOTE", cfg("note"), {{0, 4}, {5, 9}, {10, 14}}},
        {"case sensitive", "Note note NOTE", cfg("note", false), {{5, 9}}},
        {"multi-line anchors", "- a\n- b\nc", cfg("^- ", true, false, true), {{0, 2}, {4, 6}}},
        {"dot never crosses a line", "ab\ncd", cfg("b.c", true, false, true), {}},
        {"special characters are escaped", "x(1+1)*[y]$", cfg("(1+1)*[y]$"), {{1, 11}}},
        {"backslash is escaped", "a\\b", cfg("\\"), {{1, 2}}},
        {"empty matches at every position",
         "ab",
         cfg("x*", true, false, true),
         {{0, 0}, {1, 1}, {2, 2}}},
        {"one empty match per line start",
         "a\n\nb",
         cfg("^", true, false, true),
         {{0, 0}, {2, 2}, {3, 3}}},
        {"empty query finds nothing", "abc", cfg(""), {}},
        {"empty text finds nothing", "", cfg("a"), {}},
        {"surrogate pair found whole", emoji, cfg(QString::fromUtf8("😀")), {{1, 3}}},
        {"empty matches never split a surrogate pair",
         emoji,
         cfg("x*", true, false, true),
         {{0, 0}, {1, 1}, {3, 3}, {4, 4}}},
        {"regex dot takes a whole surrogate pair", emoji, cfg("a.b", true, false, true), {{0, 4}}},
    };
    for (const SearchCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(spans(FindReplaceLogic::performTextSearch(test.text, test.config)),
                  test.expected);
    }
}

TEST(FindReplaceLogic, InvalidRegexThrowsAndPlainTextNeverDoes) {
    // The unclosed bracket is an error as a regex, but the same query in plain mode is escaped and
    // simply found.
    EXPECT_THROW(FindReplaceLogic::performTextSearch("abc", cfg("(a", true, false, true)),
                 FindPatternError);
    EXPECT_EQ(FindReplaceLogic::performTextSearch("(a", cfg("(a")).size(), 1);
}

TEST(FindReplaceLogic, SearchStopsAtTheCapAndSaysSo) {
    const QString text(50, QLatin1Char('a'));
    const FindSearchOutcome capped = FindReplaceLogic::searchText(text, cfg("a"), 20);
    EXPECT_EQ(capped.matches.size(), 20);
    EXPECT_TRUE(capped.truncated);
    // A cap equal to the number of matches leaves nothing out, so it must not count as truncated.
    // The flag means that more matches exist, not that the cap was reached.
    const FindSearchOutcome exact = FindReplaceLogic::searchText(text, cfg("a"), 50);
    EXPECT_EQ(exact.matches.size(), 50);
    EXPECT_FALSE(exact.truncated);

    // The flag is set before the search starts, so it has to be seen before any match is stored.
    std::atomic_bool cancel{true};
    const FindSearchOutcome cancelled =
        FindReplaceLogic::searchText(text, cfg("a"), FindReplaceLogic::kMaxMatches, &cancel);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.matches.isEmpty());
}

// The engine's backtracking limit ends a search like the last match would.
TEST(FindReplaceLogic, CostlyPatternThatGivesUpIsReportedAsIncomplete) {
    // The "!" keeps $ from matching after the 40 letters, and the nested quantifiers can split
    // them in 2^39 ways, so the engine gives up there. The second line would match, which is why
    // an ended search must not pass for a finished one.
    const QString text = QString(40, QLatin1Char('a')) + QStringLiteral("!\naaaa\n");
    const FindSearchOutcome outcome =
        FindReplaceLogic::searchText(text, cfg("(a+)+$", true, false, true));
    EXPECT_TRUE(outcome.incomplete);
    const FindSearchOutcome plain = FindReplaceLogic::searchText(text, cfg("aaaa"));
    EXPECT_FALSE(plain.incomplete);
    // Finding nothing is a complete result and must not be mixed up with giving up.
    EXPECT_FALSE(FindReplaceLogic::searchText(text, cfg("zzz")).incomplete);
}

TEST(FindReplaceLogic, ContextIsTwentyUnitsOfTheSameLine) {
    struct ContextCase {
        const char* name;
        QString text;
        int start;
        int end;
        QString before;
        QString after;
        // These flags tell whether the context reaches the line's border, not whether the match
        // touches it. In "ab X cd" the match is at column 3, yet both are true because nothing was
        // cut off.
        bool atLineStart;
        bool atLineEnd;
    };
    // The match starts at 40, so the window before it begins at 20 and holds the second half of
    // the digits.
    const QString longLine = QStringLiteral("0123456789012345678901234567890123456789XYZ tail");
    // 20 units before X is the low half of a pair: the window starts one unit later.
    const QString emojiRun = QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀cX");
    // In the emoji case X is at 23, so the window would begin at 3, the low half of the second
    // emoji. It begins at 4 instead and keeps nine emoji and the "c".
    const std::vector<ContextCase> cases = {
        {"first line, column 5", "hello world", 6, 11, "hello ", "", true, true},
        {"column 40 of a long first line", longLine, 40, 43, "01234567890123456789", " tail", false,
         true},
        {"column 3 of a later line", "first line\nab X cd\nnext", 14, 15, "ab ", " cd", true, true},
        {"spaces next to the match stay, the far ends are trimmed", "  for the trip  ", 6, 9,
         "for ", " trip", true, true},
        {"after context cut at 20", "X 12345678901234567890123", 0, 1, "", " 1234567890123456789",
         true, false},
        {"line feed right at the window end", "X1234567890123456789\nz", 0, 1, "",
         "1234567890123456789", true, true},
        {"a window never starts inside a surrogate pair", emojiRun, 23, 24,
         QString::fromUtf8("😀😀😀😀😀😀😀😀😀c"), "", false, true},
    };
    for (const ContextCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto context = FindReplaceLogic::extractMatchContext(test.text, test.start, test.end);
        EXPECT_EQ(context.beforeText, test.before);
        EXPECT_EQ(context.afterText, test.after);
        EXPECT_EQ(context.isAtLineStart, test.atLineStart);
        EXPECT_EQ(context.isAtLineEnd, test.atLineEnd);
    }
}

TEST(FindReplaceLogic, ReplacementTextResolvesEscapesAndReferences) {
    struct ReplaceCase {
        const char* name;
        QString text;
        FindReplaceSearchConfig config;
        QString replacement;
        QString expected;
    };
    const auto regex = [](const QString& q) { return cfg(q, true, false, true); };
    // A reference takes all the digits behind the dollar, so "$12" means group 12, which doesn't
    // exist and gives nothing, rather than group 1 and a "2". A number too large to hold stays as
    // text. Escapes are resolved in both modes and in one pass, so an escaped backslash before "n"
    // leaves a backslash and an "n", not a line feed.
    const std::vector<ReplaceCase> cases = {
        {"groups swap", "left-right", regex("(\\w+)-(\\w+)"), "$2-$1", "right-left"},
        {"missing group is empty", "left-right", regex("(\\w+)-(\\w+)"), "[$3]", "[]"},
        {"dollar dollar", "left-right", regex("(\\w+)-(\\w+)"), "$$1", "$1"},
        {"whole match", "ab ab", regex("ab"), "$&!", "ab! ab!"},
        {"group zero", "ab", regex("ab"), "<$0>", "<ab>"},
        {"digits are greedy", "ab", regex("(a)(b)"), "$12", ""},
        {"too long a number stays", "ab", regex("ab"), "$99999999999", "$99999999999"},
        {"unmatched optional group", "b", regex("(a)?b"), "[$1]", "[]"},
        {"dollar before a letter stays", "ab", regex("ab"), "$x$", "$x$"},
        {"plain mode keeps references", "ab", cfg("ab"), "$1$&", "$1$&"},
        {"newline escape in plain mode", "ab", cfg("ab"), "a\\nb", "a\nb"},
        {"newline escape in regex mode", "ab", regex("ab"), "a\\nb", "a\nb"},
        {"escaped backslash", "ab", cfg("ab"), "a\\\\nb", "a\\nb"},
        {"unknown escape stays", "ab", cfg("ab"), "a\\qb", "a\\qb"},
        {"final backslash stays", "ab", cfg("ab"), "a\\", "a\\"},
        {"tab and return", "ab", cfg("ab"), "\\t\\r", "\t\r"},
        {"empty matches get the replacement", "ab", regex("x*"), "-", "-a-b-"},
    };
    for (const ReplaceCase& test : cases) {
        SCOPED_TRACE(test.name);
        const QList<MatchResult> matches =
            FindReplaceLogic::performTextSearch(test.text, test.config);
        // Ticks each match found, so the expected text shows the replacement applied everywhere.
        QSet<int> all;
        for (int i = 0; i < matches.size(); ++i)
            all.insert(i);
        const std::optional<QString> replaced = FindReplaceLogic::performTextReplace(
            test.text, matches, all, test.replacement, test.config.useRegex);
        // Stops the test before the value is read, as an empty optional means that the replacement
        // was refused.
        ASSERT_TRUE(replaced.has_value());
        EXPECT_EQ(*replaced, test.expected);
    }
}

TEST(FindReplaceLogic, ReplaceTouchesOnlyTheSelectedMatchesFromTheBack) {
    const QString text = QStringLiteral("aXbXcX");
    const QList<MatchResult> matches = FindReplaceLogic::performTextSearch(text, cfg("X"));
    // The matches are at 1, 3 and 5. Replacing from the back keeps the offset 1 valid; going
    // forward, the longer "YY" would have moved the match at 5 to 6.
    EXPECT_EQ(FindReplaceLogic::performTextReplace(text, matches, {0, 2}, "YY", false),
              QStringLiteral("aYYbXcYY"));
    // An empty set is no failure: the text comes back unchanged, not as an empty optional.
    EXPECT_EQ(FindReplaceLogic::performTextReplace(text, matches, {}, "YY", false), text);
    // An index outside the list is skipped.
    EXPECT_EQ(FindReplaceLogic::performTextReplace(text, matches, {1, 7, -1}, "", false),
              QStringLiteral("aXbcX"));
}

TEST(FindReplaceLogic, ReplaceRefusesMatchesOfAnOlderText) {
    const QString searched = QStringLiteral("one cat, two cats");
    const QList<MatchResult> matches = FindReplaceLogic::performTextSearch(searched, cfg("cat"));
    // The matches are 4 to 7 and 13 to 16. With "xx" in front, 4 to 7 covers "e c", and "one cat"
    // ends at 7, well before 16. Replacing there would damage the text, so both calls must return
    // an empty optional.
    ASSERT_EQ(matches.size(), 2);
    // Text typed in front of the matches moved them.
    EXPECT_FALSE(FindReplaceLogic::performTextReplace(QStringLiteral("xx") + searched, matches,
                                                      {0, 1}, "dog", false));
    // The text got shorter than a match's end.
    EXPECT_FALSE(FindReplaceLogic::performTextReplace(QStringLiteral("one cat"), matches, {1},
                                                      "dog", false));
    // A change that leaves the ticked ranges alone is fine.
    EXPECT_EQ(FindReplaceLogic::performTextReplace(searched + QStringLiteral("!"), matches, {1},
                                                   "dog", false),
              QStringLiteral("one cat, two dogs!"));
}

TEST(FindReplaceLogic, CutNeverHalvesASurrogatePair) {
    const QString pair = QString::fromUtf8("😀");
    // The pair takes units 99 and 100 and the "b" is at 101, so a limit of 100 falls between its
    // halves.
    const QString text = QString(99, QLatin1Char('a')) + pair + QStringLiteral("b");
    // The cut moves back to 99 and drops the whole pair, so the result may be one unit shorter
    // than the limit but not longer. At 101 the pair fits.
    EXPECT_EQ(FindReplaceLogic::cutWithoutSplittingPair(text, 100).size(), 99);
    EXPECT_EQ(FindReplaceLogic::cutWithoutSplittingPair(text, 101).size(), 101);
    EXPECT_EQ(FindReplaceLogic::cutWithoutSplittingPair(QStringLiteral("short"), 100),
              QStringLiteral("short"));
}

} // namespace
