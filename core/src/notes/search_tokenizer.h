#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

namespace corelib {

// The search index's tokenizer. Alphabetic and numeric text gives lower-cased words; a run of
// CJK characters (Han, kana, Hangul) gives its overlapping character pairs, so any two-character
// piece of Chinese text is a token and longer pieces are phrases of pairs, and then its last
// character by itself ("故乡。" gives "故乡", "乡"), so every character of a run begins a token.
// Everything else separates tokens. A match expression, whose pieces are the text's tokens
// already, is read without the runs' last characters again (FTS5_TOKENIZE_QUERY).
class SearchTokenizer {
public:
    // The name the index table is declared with.
    static constexpr const char* kName = "tulm_words_cjk_pairs";

    struct Token {
        std::string text;
        int start = 0; // byte offsets into the input
        int end = 0;
        bool cjk = false;
    };

    // Called per token; a non-zero answer stops the walk and is returned.
    using Sink = int (*)(void* context, const char* token, int length, int start, int end,
                         bool cjk);

    // `runEnds`: whether a run's last character is given again by itself. Not in a match
    // expression, whose pieces are already the tokens of the text (matchExpression).
    static int tokenize(std::string_view text, void* context, Sink sink, bool runEnds = true);
    static std::vector<Token> tokens(std::string_view text);

    // The tokenizer as the FTS5 module takes it.
    static fts5_tokenizer* fts5Tokenizer();
};

} // namespace corelib
