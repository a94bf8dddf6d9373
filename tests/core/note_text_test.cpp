#include "notes/note_text.h"
#include "notes/search_tokenizer.h"

#include <gtest/gtest.h>

namespace nt = corelib::note_text;

namespace {

TEST(NoteText, TitleFollowsTheEditorsRule) {
    const std::string sixty(60, 'x');
    const std::string fifty(50, 'x');
    struct Case {
        const char* name;
        std::string content;
        std::string title;
    } cases[] = {
        {"empty text", "", "无标题文档"},
        {"one heading line", "## Weekly review ", "Weekly review"},
        {"heading then a plain line", "# Heading\nSecond line", "Second line"},
        {"blank and heading lines only", "\n# A\n\n## B\n  \n", "无标题文档"},
        {"a heading with a line break after it is not one heading line", "# Title\n", "无标题文档"},
        {"blank lines between the marks and the heading text", "#\n\n  Body", "Body"},
        {"only marks and white space", "#  ", ""},
        {"number signs without a space are no heading", "#tag\nreal", "real"},
        {"marks removed and trimmed", "  **Bold** [link](url) `code` ~x~ | a\\b  ",
         "Bold linkurl code x  ab"},
        {"a line of only marks is skipped", "---\n***\nText", "Text"},
        {"sixty characters are cut to fifty", sixty, fifty + "..."},
        {"fifty characters stay", fifty, fifty},
        {"Chinese", "\n  今天的会议记录  \n正文", "今天的会议记录"},
        {"surrogate pairs count twice", std::string(48, 'a') + "😀😀b",
         std::string(48, 'a') + "😀..."},
        // The editor would keep half of the pair; a lone half cannot be stored as UTF-8.
        {"a pair across the cut is left out whole", std::string(49, 'a') + "😀b",
         std::string(49, 'a') + "..."},
        {"carriage returns are trimmed", "\r\nLine one\r\nLine two", "Line one"},
        {"wide and no-break spaces are trimmed at both ends only",
         "\u3000\u00a0 Plan\u3000 \u2003B \u2003\u3000", "Plan\u3000 \u2003B"},
        {"a line of wide spaces only is blank", "\u3000\u2003\nNext", "Next"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nt::deriveTitle(c.content), c.title);
    }
}

TEST(NoteText, SummaryIsTheBodyOnOneLineAsPlainText) {
    struct Case {
        const char* name;
        std::string content;
        std::string summary;
    } cases[] = {
        {"title line left out, nothing escaped", "Title\nFirst <para>\n\nSecond & more",
         "First <para> Second & more"},
        {"one heading line has no body", "# Only", ""},
        {"list and quote marks and links dropped",
         "T\n- item **one**\n> quoted `code`\n1. [link](http://x) ![img](y.png)",
         "item one quoted code link img"},
        {"front matter skipped", "---\ntitle: x\n---\nBody text", "Body text"},
        {"code fences dropped, code kept as written",
         "T\n```python\nprint('hello') # a *b* [c]\n```\nafter",
         "print('hello') # a *b* [c] after"},
        {"a code span keeps its marks", "T\nrun `a * b | c` now", "run a * b | c now"},
        {"character references read as their characters",
         "T\nAT&amp;T &lt;tag&gt; &quot;q&quot; &#39;s&#39; &#x4E2D;&#25991; &copy;",
         "AT&T <tag> \"q\" 's' 中文 &copy;"},
        {"a table reads as its cells",
         "T\n| Item | Count |\n| :--- | ---: |\n| Pens | 3 |\n\nAfter | the table",
         "Item Count Pens 3 After | the table"},
        {"underscores: emphasis dropped, inside words kept",
         "T\n_soft_ and __bold__ in my_file_name",
         "soft and bold in my_file_name"},
        {"escaped marks stay", "T\n\\*not emphasis\\* and a \\| pipe",
         "*not emphasis* and a | pipe"},
        {"strikethrough dropped", "T\n~~gone~~ here", "gone here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nt::deriveSummary(c.content), c.summary);
    }
    EXPECT_EQ(nt::deriveSummary("T\n" + std::string(300, 'y'), 120), std::string(120, 'y'));
}

TEST(NoteText, QueriesBecomeQuotedPhrasesWhoseLastWordIsABeginning) {
    struct Case {
        const char* query;
        std::string expression;
    } cases[] = {
        {"hello", "\"hello\"*"},
        {"Hello WORLD", "\"hello\"* \"world\"*"},
        {"foo-bar", "\"foo bar\"*"},
        {"中文字", "\"中文 文字\""},
        {"中", "\"中\"*"},
        {"abc中", "\"abc 中\"*"},
        {"中文abc", "\"中文 文 abc\"*"},
        // A run ended inside the query keeps its last character; the query's last run may go
        // on in a note, so its last pair stands for it.
        {"故乡。举头", "\"故乡 乡 举头\""},
        {"低头思故乡。", "\"低头 头思 思故 故乡\""},
        {"乡。", "\"乡\"*"},
        {"abc中文", "\"abc 中文\""},
        {"\"", ""},
        {"NEAR(a b)", "\"near a\"* \"b\"*"},
        {"*", ""},
        {"　全角　空格 ", "\"全角\" \"空格\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(nt::matchExpression(nt::parseQuery(c.query)), c.expression);
    }
}

TEST(NoteText, SnippetMarksMatchesAndEscapesTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::string query;
        std::string snippet;
    } cases[] = {
        {"word", "a <tag> & the Word", "word", "a &lt;tag&gt; &amp; the <b>Word</b>"},
        {"phrase across punctuation", "x foo-bar y", "foo-bar", "x <b>foo-bar</b> y"},
        {"Chinese pair", "我们讨论中文分词", "分词", "我们讨论中文<b>分词</b>"},
        {"Chinese phrase", "设计搜索引擎的方法", "搜索引擎", "设计<b>搜索引擎</b>的方法"},
        {"one Chinese character", "我们搜集", "搜", "我们<b>搜</b>集"},
        {"one Chinese character ending a run", "低头思故乡。", "乡", "低头思故<b>乡</b>。"},
        {"a phrase across the end of a run", "思故乡。举头", "故乡。举", "思<b>故乡。举</b>头"},
        {"no match", "nothing here", "zebra", ""},
        {"lines joined", "one\n\n two  word", "two", "one <b>two</b> word"},
        {"several matches", "cat dog cat", "cat", "<b>cat</b> dog <b>cat</b>"},
        {"the beginning of a word", "our Roadmap, a road", "road", "our <b>Road</b>map, a <b>road</b>"},
        {"not the middle of a word", "a roadmap", "map", ""},
        {"a phrase ending in a beginning", "x foo-barn y", "foo-ba", "x <b>foo-ba</b>rn y"},
        {"a beginning in full-width letters", "ＳＱＬｉｔｅ", "sql", "<b>ＳＱＬ</b>ｉｔｅ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nt::highlightedSnippet(c.text, nt::parseQuery(c.query)), c.snippet);
    }
    // A late match gets a window with some context and ellipses.
    const std::string longText = std::string(300, 'a') + " target " + std::string(300, 'b');
    const auto snippet = nt::highlightedSnippet(longText, nt::parseQuery("target"), 80);
    EXPECT_EQ(snippet.rfind("…", 0), 0u);
    EXPECT_NE(snippet.find("<b>target</b>"), std::string::npos);
    EXPECT_EQ(snippet.substr(snippet.size() - 3), "…");
}

// A search result reads like the list's summaries: no Markdown marks, no title line, no front
// matter; the match is found however far into the note it is.
TEST(NoteText, SearchSnippetsShowThePlainText) {
    struct Case {
        const char* name;
        std::string text;
        std::string query;
        std::string snippet;
    } cases[] = {
        {"emphasis", "Plan\n\nThe **budget** is *tight*", "budget",
         "The <b>budget</b> is tight"},
        {"table", "Plan\n\n| item | budget |\n|---|---|\n| rent | 10 |", "budget",
         "item <b>budget</b> rent 10"},
        {"code fence", "Plan\n\n```js\nlet budget = 1\n```", "budget", "let <b>budget</b> = 1"},
        {"link", "Plan\n\nSee [the budget](https://example.com/b).", "budget",
         "See the <b>budget</b>."},
        {"front matter", "---\nbudget: 1\n---\nPlan\n\nnothing here", "budget", ""},
        {"the title line", "Budget talk\n\nnothing here", "budget", ""},
        {"heading marks", "Plan\n\n## Budget\n\nsoon", "budget", "<b>Budget</b> soon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nt::searchSnippet(c.text, nt::parseQuery(c.query)), c.snippet);
    }
    std::string longNote = "Title\n\n";
    for (int i = 0; i < 20000; ++i)
        longNote += "some **filler** words here\n";
    longNote += "the **needle** at last\n";
    const auto snippet = nt::searchSnippet(longNote, nt::parseQuery("needle"), 80);
    EXPECT_NE(snippet.find("<b>needle</b> at last"), std::string::npos) << snippet;
    EXPECT_EQ(snippet.find("**"), std::string::npos);
}

TEST(SearchTokenizer, WordsAndCjkPairs) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"Hello, World!", {"hello", "world"}},
        {"中文", {"中文", "文"}},
        {"中文分词", {"中文", "文分", "分词", "词"}},
        {"单", {"单"}},
        {"a中b", {"a", "中", "b"}},
        {"SQLite数据库3", {"sqlite", "数据", "据库", "库", "3"}},
        {"ＡＢＣ１２", {"abc12"}},
        {"ÉCOLE Ünïcode", {"école", "ünïcode"}},
        {"日本語のテキスト", {"日本", "本語", "語の", "のテ", "テキ", "キス", "スト", "ト"}},
        {"한국어", {"한국", "국어", "어"}},
        {"emoji😀here", {"emoji", "here"}},
        {"snake_case-word", {"snake", "case", "word"}},
        {"naïveTÉST42x", {"naïvetést42x"}},
        {"中文abc字", {"中文", "文", "abc", "字"}},
        // Each run ends with its last character alone.
        {"床前明月光，疑是", {"床前", "前明", "明月", "月光", "光", "疑是", "是"}},
        {"ab\xff\xfe" "cd", {"ab", "cd"}},
        // Words are cut after 64 bytes, a character never split.
        {"W" + std::string(70, 'a') + " next", {"w" + std::string(63, 'a'), "next"}},
        {std::string(63, 'x') + "éyz", {std::string(63, 'x') + "é"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (const auto& token : corelib::SearchTokenizer::tokens(c.text))
            got.push_back(token.text);
        EXPECT_EQ(got, c.tokens);
    }
    // Offsets are bytes of the text, whichever way a word was read.
    const auto mixed = corelib::SearchTokenizer::tokens("  Ab\xc3\xa9" "cD, x");
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].start, 2);
    EXPECT_EQ(mixed[0].end, 8);
    EXPECT_EQ(mixed[1].start, 10);
    EXPECT_EQ(mixed[1].end, 11);
    const auto tokens = corelib::SearchTokenizer::tokens("ab 中文字");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[1].start, 3);
    EXPECT_EQ(tokens[1].end, 9);
    EXPECT_EQ(tokens[2].start, 6);
    EXPECT_EQ(tokens[2].end, 12);
    EXPECT_EQ(tokens[3].start, 9);
    EXPECT_EQ(tokens[3].end, 12);
    // A match expression is made of the text's tokens: read again, they stay those tokens.
    std::vector<std::string> expression;
    corelib::SearchTokenizer::tokenize(
        "故乡 乡 举头 a中", &expression,
        [](void* out, const char* token, int length, int, int, bool) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(token, size_t(length));
            return 0;
        },
        false);
    EXPECT_EQ(expression, (std::vector<std::string>{"故乡", "乡", "举头", "a", "中"}));
}

} // namespace
