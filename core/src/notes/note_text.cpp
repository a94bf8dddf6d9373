#include "notes/note_text.h"

#include "notes/search_tokenizer.h"
#include "notes/utf8.h"

#include <algorithm>

namespace corelib::note_text {

namespace {

using utf8::CodePoint;

// White space as the editor's regular expressions see it (\s).
bool isPatternSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isLineTerminator(char32_t c) {
    return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

// White space as the editor's trimming sees it.
bool isTrimSpace(char32_t c) {
    return isPatternSpace(c) || c == 0x85;
}

// From both ends, so a long line is not decoded whole for the spaces at its ends.
std::string_view trimmed(std::string_view s) {
    size_t first = 0;
    while (first < s.size()) {
        int length = 1;
        if (!isTrimSpace(utf8::decode(s, first, length)))
            break;
        first += size_t(length);
    }
    size_t end = s.size();
    while (end > first) {
        // The last character starts at the last byte that is not a continuation byte: decoding
        // from the start reads a sequence through continuation bytes only. Stray continuation
        // bytes after it are characters of their own, none of them a space.
        size_t start = end - 1;
        while (start > first && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
            --start;
        int length = 1;
        const char32_t c = utf8::decode(s, start, length);
        if (start + size_t(length) != end || !isTrimSpace(c))
            break;
        end = start;
    }
    if (first == end)
        return {};
    return s.substr(first, end - first);
}

std::vector<std::string_view> splitLines(std::string_view s) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find('\n', start);
        if (pos == std::string_view::npos) {
            lines.push_back(s.substr(start));
            return lines;
        }
        lines.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

// The heading text when the whole text is one heading line (^#+\s+(.+)$ over the whole text,
// where "." stops at line ends), else false.
bool wholeTextHeading(std::string_view content, std::string& title) {
    size_t i = 0;
    while (i < content.size() && content[i] == '#')
        ++i;
    if (i == 0 || i == content.size())
        return false;
    int length = 1;
    if (!isPatternSpace(utf8::decode(content, i, length)))
        return false;
    // The white space after the marks may span lines; the heading text after it may not.
    size_t groupStart = std::string_view::npos;
    size_t lastTerminatorEnd = 0;
    size_t lastStart = i;
    for (size_t k = i; k < content.size(); k += size_t(length)) {
        const char32_t c = utf8::decode(content, k, length);
        lastStart = k;
        if (isLineTerminator(c)) {
            if (groupStart != std::string_view::npos)
                return false;
            lastTerminatorEnd = k + size_t(length);
        } else if (groupStart == std::string_view::npos && !isPatternSpace(c)) {
            groupStart = k;
        }
    }
    if (groupStart == std::string_view::npos) {
        // Only white space is left: the group takes back the last character if it can.
        const size_t earliest = lastTerminatorEnd > 0 ? lastTerminatorEnd : i + 1;
        if (lastStart < earliest)
            return false;
        groupStart = lastStart;
    }
    title = std::string(trimmed(content.substr(groupStart)));
    return true;
}

bool isStrippedMark(char32_t c) {
    switch (c) {
    case '#':
    case '*':
    case '-':
    case '_':
    case '`':
    case '~':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '|':
    case '\\':
        return true;
    default:
        return false;
    }
}

// The title a line gives, or empty.
std::string lineTitle(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.empty() || t.front() == '#')
        return {};
    std::string cleaned;
    for (size_t i = 0; i < t.size();) {
        int length = 1;
        if (!isStrippedMark(utf8::decode(t, i, length)))
            cleaned.append(t.substr(i, size_t(length)));
        i += size_t(length);
    }
    return std::string(trimmed(cleaned));
}

std::string cutToUtf16Units(const std::string& text, size_t maxUnits) {
    size_t units = 0;
    for (const auto& cp : utf8::codePoints(text)) {
        const size_t width = cp.c >= 0x10000 ? 2 : 1;
        if (units + width > maxUnits)
            return text.substr(0, cp.start) + "...";
        units += width;
    }
    return text;
}

size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (const auto& cp : utf8::codePoints(text))
        units += cp.c >= 0x10000 ? 2 : 1;
    return units;
}

void appendEscaped(std::string& out, std::string_view piece) {
    for (const char ch : piece) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += ch;
        }
    }
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool isAsciiPunctuation(char ch) {
    return (ch >= '!' && ch <= '/') || (ch >= ':' && ch <= '@') || (ch >= '[' && ch <= '`') ||
           (ch >= '{' && ch <= '~');
}

// Letters, digits and anything outside ASCII: an underscore between two of them is part of a
// word (snake_case), not emphasis.
bool isWordByte(char ch) {
    const auto b = uint8_t(ch);
    return b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// The character reference at the start of `s` ("&amp;", "&#39;", "&#x1F600;"): appends what it
// stands for and returns its length, or 0 when `s` does not start with one.
size_t decodeCharacterReference(std::string_view s, std::string& out) {
    static const std::pair<std::string_view, std::string_view> named[] = {
        {"&amp;", "&"},  {"&lt;", "<"},   {"&gt;", ">"},
        {"&quot;", "\""}, {"&apos;", "'"}, {"&nbsp;", "\xC2\xA0"}};
    for (const auto& [reference, text] : named) {
        if (startsWith(s, reference)) {
            out += text;
            return reference.size();
        }
    }
    if (!startsWith(s, "&#"))
        return 0;
    const bool hex = s.size() > 2 && (s[2] == 'x' || s[2] == 'X');
    size_t k = hex ? 3 : 2;
    const size_t first = k;
    char32_t value = 0;
    for (; k < s.size() && k - first < (hex ? 6u : 7u); ++k) {
        const char ch = s[k];
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (hex && ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (hex && ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + char32_t(digit);
    }
    if (k == first || k >= s.size() || s[k] != ';')
        return 0;
    // What a browser shows for a reference to nothing printable.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    utf8::append(out, value);
    return k + 1;
}

// A fence line opens or closes a code block: three or more backticks or tildes.
bool isFence(std::string_view trimmedLine) {
    return startsWith(trimmedLine, "```") || startsWith(trimmedLine, "~~~");
}

// The delimiter row under a table's header: pipes, dashes, colons and spaces, with a pipe and a
// dash.
bool isTableDelimiter(std::string_view trimmedLine) {
    return !trimmedLine.empty() &&
           trimmedLine.find_first_not_of("|-: \t") == std::string_view::npos &&
           trimmedLine.find('|') != std::string_view::npos &&
           trimmedLine.find('-') != std::string_view::npos;
}

bool hasCellPipe(std::string_view line) {
    for (size_t k = 0; k < line.size(); ++k) {
        if (line[k] == '\\')
            ++k;
        else if (line[k] == '|')
            return true;
    }
    return false;
}

// A line of Markdown reduced to the words a reader sees: block marks at the start, link and
// image syntax, emphasis marks and table pipes removed, escapes and character references
// resolved, code spans kept as written. Empty for lines that carry no prose (rules).
std::string proseOfLine(std::string_view line, bool tableRow) {
    std::string_view s = trimmed(line);
    if (!s.empty() && s.find_first_not_of("-*_= \t") == std::string_view::npos)
        return {};
    for (bool changed = true; changed && !s.empty();) {
        changed = false;
        size_t k = 0;
        while (k < s.size() && (s[k] == '#' || s[k] == '>'))
            ++k;
        if (k == 0 && s.size() >= 2 && (s[0] == '-' || s[0] == '*' || s[0] == '+') &&
            (s[1] == ' ' || s[1] == '\t'))
            k = 1;
        if (k == 0) {
            size_t d = 0;
            while (d < s.size() && d < 9 && s[d] >= '0' && s[d] <= '9')
                ++d;
            if (d > 0 && d + 1 < s.size() && (s[d] == '.' || s[d] == ')') &&
                (s[d + 1] == ' ' || s[d + 1] == '\t'))
                k = d + 1;
        }
        if (k == 0 && (startsWith(s, "[ ] ") || startsWith(s, "[x] ") || startsWith(s, "[X] ")))
            k = 3;
        if (k > 0) {
            s = trimmed(s.substr(k));
            changed = true;
        }
    }
    std::string out;
    out.reserve(s.size());
    for (size_t k = 0; k < s.size();) {
        const char ch = s[k];
        if (ch == '\\' && k + 1 < s.size() && isAsciiPunctuation(s[k + 1])) {
            out += s[k + 1];
            k += 2;
            continue;
        }
        if (ch == '`') {
            // A code span runs to the next run of as many backticks and shows as written.
            size_t run = 1;
            while (k + run < s.size() && s[k + run] == '`')
                ++run;
            const std::string_view fence = s.substr(k, run);
            size_t close = s.find(fence, k + run);
            while (close != std::string_view::npos && close + run < s.size() &&
                   s[close + run] == '`')
                close = s.find(fence, s.find_first_not_of('`', close));
            if (close != std::string_view::npos) {
                out.append(s.substr(k + run, close - k - run));
                k = close + run;
            } else {
                k += run;
            }
            continue;
        }
        if (ch == '&') {
            if (const size_t length = decodeCharacterReference(s.substr(k), out)) {
                k += length;
                continue;
            }
        }
        if (ch == '!' && k + 1 < s.size() && s[k + 1] == '[') {
            ++k;
            continue;
        }
        if (ch == ']' && k + 1 < s.size() && s[k + 1] == '(') {
            const size_t close = s.find(')', k + 2);
            if (close != std::string_view::npos) {
                k = close + 1;
                continue;
            }
        }
        if (ch == '[' || ch == ']' || ch == '*' ||
            (ch == '~' && k + 1 < s.size() && s[k + 1] == '~')) {
            k += (ch == '~') ? 2 : 1;
            continue;
        }
        if (ch == '_') {
            size_t run = 1;
            while (k + run < s.size() && s[k + run] == '_')
                ++run;
            // Inside a word it is part of the word.
            if (k > 0 && k + run < s.size() && isWordByte(s[k - 1]) && isWordByte(s[k + run]))
                out.append(s.substr(k, run));
            k += run;
            continue;
        }
        if (ch == '|' && tableRow) {
            out += ' ';
            ++k;
            continue;
        }
        out += ch;
        ++k;
    }
    return out;
}

// Where the body starts after a leading front-matter block, 0 when there is none.
size_t frontMatterEnd(std::string_view content) {
    const auto lines = splitLines(content);
    if (lines.empty() || trimmed(lines[0]) != "---")
        return 0;
    size_t offset = lines[0].size() + 1;
    for (size_t k = 1; k < lines.size(); ++k) {
        const auto t = trimmed(lines[k]);
        offset += lines[k].size() + 1;
        if (t == "---" || t == "...")
            return std::min(offset, content.size());
    }
    return 0;
}

// A word token never begins with a CJK character nor a CJK token with a word character, so a
// prefix never matches across the two kinds.
bool tokenMatches(const SearchTokenizer::Token& token, const QueryTerm& term, size_t m) {
    const bool last = m + 1 == term.tokens.size();
    if (last && term.prefixLast)
        return startsWith(token.text, term.tokens[m]);
    return token.text == term.tokens[m];
}

// Where the part of `token` (as it stands in `text`) that a prefix of `prefixChars` characters
// matched ends. The index folds case and width character by character, so the count carries over.
size_t prefixEnd(std::string_view text, const SearchTokenizer::Token& token, size_t prefixChars) {
    size_t i = size_t(token.start);
    for (size_t k = 0; k < prefixChars && i < size_t(token.end); ++k) {
        int length = 1;
        utf8::decode(text, i, length);
        i += size_t(std::max(length, 1));
    }
    return std::min(i, size_t(token.end));
}

} // namespace

std::string deriveTitle(std::string_view content) {
    if (content.empty())
        return kUntitled;
    std::string title;
    if (wholeTextHeading(content, title))
        return title;
    for (const auto line : splitLines(content)) {
        std::string candidate = lineTitle(line);
        if (candidate.empty())
            continue;
        if (utf16Length(candidate) > 50)
            return cutToUtf16Units(candidate, 50);
        return candidate;
    }
    return kUntitled;
}

int titleLineIndex(std::string_view content) {
    std::string ignored;
    if (content.empty() || wholeTextHeading(content, ignored))
        return -1;
    int index = 0;
    for (const auto line : splitLines(content)) {
        if (!lineTitle(line).empty())
            return index;
        ++index;
    }
    return -1;
}

namespace {

// The note's words as a reader sees them, piece by piece (a line's prose, or a line of code as
// written), without the title line and front matter; `piece` returns false to stop.
template <typename Piece>
void forEachPlainPiece(std::string_view content, Piece&& piece) {
    std::string ignored;
    if (content.empty() || wholeTextHeading(content, ignored))
        return;
    const int titleLine = titleLineIndex(content);
    const size_t bodyStart = frontMatterEnd(content);
    const auto lines = splitLines(content);
    size_t offset = 0;
    std::string_view openFence; // the marks that opened the code block the line is in
    bool inTable = false;
    for (size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        const size_t lineStart = offset;
        offset += line.size() + 1;
        const std::string_view t = trimmed(line);
        const bool skipped = int(index) == titleLine || lineStart < bodyStart;
        // Code shows as written; its fences say nothing.
        if (!openFence.empty()) {
            if (t.size() >= openFence.size() && startsWith(t, openFence) &&
                t.find_first_not_of(openFence[0]) == std::string_view::npos) {
                openFence = {};
                continue;
            }
            if (!skipped && !t.empty() && !piece(std::string(t)))
                return;
            continue;
        }
        if (isFence(t)) {
            openFence = t.substr(0, t.find_first_not_of(t[0]));
            inTable = false;
            continue;
        }
        // A table: the header row above a delimiter row, then body rows until a line without a
        // pipe. Its pipes only separate cells.
        if (inTable && (t.empty() || !hasCellPipe(line)))
            inTable = false;
        if (!inTable && index > 0 && isTableDelimiter(t) && hasCellPipe(lines[index - 1])) {
            inTable = true;
            continue;
        }
        const bool header = !inTable && index + 1 < lines.size() && hasCellPipe(line) &&
                            isTableDelimiter(trimmed(lines[index + 1]));
        if (skipped)
            continue;
        const std::string prose = proseOfLine(line, inTable || header || startsWith(t, "|"));
        if (!prose.empty() && !piece(prose))
            return;
    }
}

} // namespace

std::string deriveSummary(std::string_view content, int maxChars) {
    std::string plain;
    forEachPlainPiece(content, [&](const std::string& piece) {
        if (!plain.empty())
            plain += ' ';
        plain += piece;
        return plain.size() <= size_t(maxChars) * 4;
    });
    // One line: runs of white space become one space.
    std::string out;
    int chars = 0;
    bool pendingSpace = false;
    for (const auto& cp : utf8::codePoints(plain)) {
        if (isTrimSpace(cp.c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (chars >= maxChars)
            break;
        if (pendingSpace) {
            out += ' ';
            ++chars;
            pendingSpace = false;
        }
        out.append(plain, cp.start, cp.end - cp.start);
        ++chars;
    }
    return out;
}

std::string searchSnippet(std::string_view content, const std::vector<QueryTerm>& terms,
                          int maxChars) {
    // The plain text is made as far as the first match and the window after it need: a long
    // note whose match is near its start is not read to its end.
    const size_t window = size_t(maxChars) * 4;
    std::string plain;
    size_t nextLook = window;
    size_t enoughAt = std::string::npos;
    forEachPlainPiece(content, [&](const std::string& piece) {
        if (!plain.empty())
            plain += ' ';
        plain += piece;
        if (plain.size() >= enoughAt)
            return false;
        if (enoughAt == std::string::npos && plain.size() >= nextLook) {
            if (!highlightedSnippet(plain, terms, maxChars).empty())
                enoughAt = plain.size() + window;
            nextLook = plain.size() * 2;
        }
        return true;
    });
    return highlightedSnippet(plain, terms, maxChars);
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

std::vector<QueryTerm> parseQuery(std::string_view query) {
    constexpr size_t kMaxTerms = 16;
    constexpr size_t kMaxTokensPerTerm = 32;
    std::vector<QueryTerm> terms;
    const auto cps = utf8::codePoints(query);
    size_t k = 0;
    while (k < cps.size() && terms.size() < kMaxTerms) {
        while (k < cps.size() && isTrimSpace(cps[k].c))
            ++k;
        const size_t first = k;
        while (k < cps.size() && !isTrimSpace(cps[k].c))
            ++k;
        if (first == k)
            break;
        const auto piece = query.substr(cps[first].start, cps[k - 1].end - cps[first].start);
        auto tokens = SearchTokenizer::tokens(piece);
        // The last character of a CJK run is a token of its own only where the run ends, and
        // the query's last run may go on in a note: after its last pair, which matches there
        // either way, that token is left out.
        if (tokens.size() >= 2 && tokens.back().cjk && tokens[tokens.size() - 2].cjk &&
            tokens[tokens.size() - 2].end == tokens.back().end)
            tokens.pop_back();
        QueryTerm term;
        bool lastBegins = false;
        for (auto& token : tokens) {
            if (term.tokens.size() == kMaxTokensPerTerm)
                break;
            lastBegins = !token.cjk || utf8::codePoints(token.text).size() == 1;
            term.tokens.push_back(std::move(token.text));
        }
        if (term.tokens.empty())
            continue;
        term.prefixLast = lastBegins;
        terms.push_back(std::move(term));
    }
    return terms;
}

std::string matchExpression(const std::vector<QueryTerm>& terms) {
    std::string out;
    for (const auto& term : terms) {
        if (!out.empty())
            out += ' ';
        out += '"';
        for (size_t m = 0; m < term.tokens.size(); ++m) {
            if (m > 0)
                out += ' ';
            for (const char ch : term.tokens[m]) {
                if (ch == '"')
                    out += '"';
                out += ch;
            }
        }
        out += '"';
        if (term.prefixLast)
            out += '*';
    }
    return out;
}

std::string highlightedSnippet(std::string_view text, const std::vector<QueryTerm>& terms,
                               int maxChars) {
    size_t longestTerm = 0;
    for (const auto& term : terms)
        longestTerm = std::max(longestTerm, term.tokens.size());
    if (longestTerm == 0)
        return {};

    // Walk the tokens, keeping the last few for phrases, until the window after the first match
    // is passed: a long note is not tokenized to its end.
    struct Walk {
        const std::vector<QueryTerm>* terms;
        size_t longestTerm;
        size_t stopAfter = std::string_view::npos;
        size_t lookAhead;
        std::vector<SearchTokenizer::Token> recent;
        std::vector<std::pair<size_t, size_t>> ranges;
        const std::string_view* text;
    } walk{&terms, longestTerm, std::string_view::npos, size_t(maxChars) * 4, {}, {}, &text};
    SearchTokenizer::tokenize(
        text, &walk,
        [](void* context, const char* token, int length, int start, int end, bool cjk) -> int {
            auto& w = *static_cast<Walk*>(context);
            if (size_t(start) > w.stopAfter)
                return 1;
            if (w.recent.size() == w.longestTerm)
                w.recent.erase(w.recent.begin());
            w.recent.push_back({std::string(token, size_t(length)), start, end, cjk});
            for (const auto& term : *w.terms) {
                const size_t k = term.tokens.size();
                if (k == 0 || k > w.recent.size())
                    continue;
                const size_t first = w.recent.size() - k;
                bool match = true;
                for (size_t m = 0; m < k && match; ++m)
                    match = tokenMatches(w.recent[first + m], term, m);
                if (!match)
                    continue;
                const auto& last = w.recent.back();
                const size_t rangeEnd =
                    term.prefixLast
                        ? prefixEnd(*w.text, last, utf8::codePoints(term.tokens[k - 1]).size())
                        : size_t(last.end);
                w.ranges.emplace_back(size_t(w.recent[first].start), rangeEnd);
                if (w.stopAfter == std::string_view::npos)
                    w.stopAfter = size_t(w.recent[first].start) + w.lookAhead;
            }
            return 0;
        });
    if (walk.ranges.empty())
        return {};
    auto& ranges = walk.ranges;
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }

    // From the start when the first match is near it; otherwise some context before the match,
    // from a line break when there is one in it.
    constexpr int kContextBefore = 30;
    const size_t firstStart = merged.front().first;
    size_t windowStart = firstStart;
    for (int before = 0; windowStart > 0 && before < kContextBefore; ++before) {
        --windowStart;
        while (windowStart > 0 && (uint8_t(text[windowStart]) & 0xC0) == 0x80)
            --windowStart;
    }
    if (windowStart > 0) {
        const size_t lineBreak = text.substr(windowStart, firstStart - windowStart).rfind('\n');
        if (lineBreak != std::string_view::npos)
            windowStart += lineBreak + 1;
    }

    std::string out;
    if (windowStart > 0)
        out += "…";
    size_t range = 0;
    bool open = false;
    bool pendingSpace = false;
    int chars = 0;
    size_t i = windowStart;
    while (i < text.size() && chars < maxChars) {
        int length = 1;
        const char32_t c = utf8::decode(text, i, length);
        while (range < merged.size() && merged[range].second <= i) {
            if (open) {
                out += "</b>";
                open = false;
            }
            ++range;
        }
        if (isTrimSpace(c)) {
            pendingSpace = true;
            i += size_t(length);
            ++chars;
            continue;
        }
        if (pendingSpace) {
            if (open || (!out.empty() && out != "…"))
                out += ' ';
            pendingSpace = false;
        }
        if (!open && range < merged.size() && merged[range].first <= i) {
            out += "<b>";
            open = true;
        }
        appendEscaped(out, text.substr(i, size_t(length)));
        i += size_t(length);
        ++chars;
    }
    if (open)
        out += "</b>";
    if (i < text.size())
        out += "…";
    return out;
}

} // namespace corelib::note_text
