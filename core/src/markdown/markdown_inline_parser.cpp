#include "markdown/markdown_inline_parser.h"

#include "markdown/markdown_chars.h"

#include <algorithm>
#include <array>

namespace corelib::md {

namespace {

// Characters that may start an inline construct; every other unit is plain text.
constexpr std::array<bool, 128> kSpecial = [] {
    std::array<bool, 128> t{};
    for (char c : std::string_view("\n\\`$<*_~^[]!wh"))
        t[size_t(c)] = true;
    return t;
}();

// Inline containers (emphasis, links, spans...) nest at most this deep in the output.
constexpr size_t kMaxNesting = 100;

bool isAttrKeyChar(char16_t c) {
    return isAsciiAlnum(c) || c == u'_' || c == u'-' || c == u':';
}

// Scans "{...}" at s[i] (which is "{") up to `limit`. Appends the pieces to `out` and returns the
// offset after "}", or -1 when the braces do not hold a valid attribute list.
template <typename Leaf>
int32_t scanAttributeList(const char16_t* s, int32_t i, int32_t limit, std::vector<Leaf>& out) {
    const size_t mark = out.size();
    auto fail = [&] {
        out.resize(mark);
        return -1;
    };
    out.push_back({i, i + 1, ExtAttrDelim, false});
    int32_t k = i + 1;
    bool any = false;
    for (;;) {
        while (k < limit && isSpaceOrTab(s[k]))
            ++k;
        if (k >= limit)
            return fail();
        const char16_t c = s[k];
        if (c == u'}') {
            if (!any)
                return fail();
            out.push_back({k, k + 1, ExtAttrDelim, false});
            return k + 1;
        }
        if (c == u'#' || c == u'.') {
            int32_t e = k + 1;
            while (e < limit && !isSpaceOrTab(s[e]) && s[e] != u'}' && s[e] != u'{')
                ++e;
            if (e == k + 1)
                return fail();
            out.push_back({k, e, uint8_t(c == u'#' ? ExtAttrTag : ExtAttrClass), false});
            k = e;
        } else if (isAttrKeyChar(c)) {
            int32_t e = k;
            while (e < limit && isAttrKeyChar(s[e]))
                ++e;
            out.push_back({k, e, ExtAttrKey, false});
            k = e;
            if (k < limit && s[k] == u'=') {
                out.push_back({k, k + 1, ExtAttrEq, false});
                const int32_t v = k + 1;
                int32_t w = v;
                if (w < limit && (s[w] == u'"' || s[w] == u'\'')) {
                    const char16_t q = s[w];
                    ++w;
                    while (w < limit && s[w] != q)
                        ++w;
                    if (w >= limit)
                        return fail();
                    ++w;
                } else {
                    while (w < limit && !isSpaceOrTab(s[w]) && s[w] != u'}' && s[w] != u'{' &&
                           s[w] != u'"' && s[w] != u'\'')
                        ++w;
                    if (w == v)
                        return fail();
                }
                out.push_back({v, w, ExtAttrValue, false});
                k = w;
            }
        } else {
            return fail();
        }
        any = true;
        if (k < limit && !isSpaceOrTab(s[k]) && s[k] != u'}')
            return fail();
    }
}

char16_t foldCase(char16_t c) {
    if (c < 0x80)
        return asciiLower(c);
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3A9) ||
        (c >= 0x410 && c <= 0x42F))
        return char16_t(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 0x50);
    return c;
}

} // namespace

std::u16string MarkdownInlineParser::normaliseLabel(const char16_t* s, size_t length) {
    std::u16string out;
    out.reserve(length);
    bool pendingSpace = false;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = s[i];
        if (isUnicodeWhitespace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out.push_back(u' ');
        pendingSpace = false;
        out.push_back(foldCase(c));
    }
    return out;
}

// ---------------------------------------------------------------- buffer and offsets

void MarkdownInlineParser::buildBuffer(const InlineLine* lines, size_t count) {
    m_lines.clear();
    m_lineHint = 0;
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += size_t(lines[i].end - lines[i].start) + 1;
    m_buf.resize(total + 1);
    int32_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t n = lines[i].end - lines[i].start;
        if (i > 0)
            m_buf[size_t(at++)] = u'\n';
        std::copy(m_text + lines[i].start, m_text + lines[i].end, m_buf.begin() + at);
        m_lines.push_back({at, lines[i].start, n, lines[i].next});
        at += n;
    }
    m_len = at;
    m_buf[size_t(at)] = 0;
}

int32_t MarkdownInlineParser::lineEndOf(int32_t pos) const {
    const MappedLine& l = m_lines[lineOf(pos)];
    return l.bufStart + l.length;
}

size_t MarkdownInlineParser::lineOf(int32_t pos) const {
    // Lookups mostly stay near the last answer: the lines around it first.
    const size_t n = m_lines.size();
    for (size_t h = m_lineHint > 0 ? m_lineHint - 1 : 0; h < n && h <= m_lineHint + 1; ++h) {
        if (m_lines[h].bufStart > pos)
            break;
        if (h + 1 == n || pos < m_lines[h + 1].bufStart)
            return m_lineHint = h;
    }
    auto it = std::upper_bound(m_lines.begin(), m_lines.end(), pos,
                               [](int32_t p, const MappedLine& l) { return p < l.bufStart; });
    return m_lineHint = (it == m_lines.begin() ? 0 : size_t(it - m_lines.begin() - 1));
}

int32_t MarkdownInlineParser::mapStart(int32_t pos) const {
    const MappedLine& l = m_lines[lineOf(pos)];
    return l.srcStart + (pos - l.bufStart);
}

int32_t MarkdownInlineParser::mapEnd(int32_t pos) const {
    const size_t i = lineOf(pos);
    const MappedLine& l = m_lines[i];
    if (pos == l.bufStart && i > 0)
        return m_lines[i - 1].srcNext;
    return l.srcStart + (pos - l.bufStart);
}

// ---------------------------------------------------------------- scanning

void MarkdownInlineParser::addBody(int32_t start, int32_t end) {
    if (end > start)
        m_leaves.push_back({start, end, Text, true});
}

void MarkdownInlineParser::parse(const InlineLine* lines, size_t count, int32_t parent,
                                 BlockBuilder& out) {
    m_painted = 0;
    m_overBudget = false;
    if (count == 0)
        return;
    buildBuffer(lines, count);
    if (m_len == 0)
        return;
    m_leaves.clear();
    m_containers.clear();
    m_delims.clear();
    m_delimTail = -1;
    m_brackets.clear();
    m_linkOpenersFrom = 0;
    m_lastTickRun.clear();
    m_ticksScanned = false;
    std::fill(std::begin(m_noCloserFrom), std::end(m_noCloserFrom), INT32_MAX);
    m_noInlineMathFrom = 0;
    m_noDisplayMathFrom = 0;
    scan();
    emit(parent, out);
}

void MarkdownInlineParser::scan() {
    const char16_t* b = m_buf.data();
    int32_t i = 0;
    while (i < m_len) {
        const char16_t c = b[i];
        if (c >= 128 || !kSpecial[c]) {
            ++i;
            continue;
        }
        switch (c) {
        case u'\n':
            i = handleLineEnd(i);
            break;
        case u'\\':
            if (i + 1 < m_len && b[i + 1] == u'\n') {
                addLeaf(i, i + 2, HardBreak);
                i += 2;
            } else if (i + 1 < m_len && isAsciiPunct(b[i + 1])) {
                i += 2;
            } else {
                ++i;
            }
            break;
        case u'`':
            i = handleBackticks(i);
            break;
        case u'$':
            i = handleDollar(i);
            break;
        case u'<':
            i = handleAngle(i);
            break;
        case u'*':
        case u'_':
        case u'~':
        case u'^': {
            int32_t j = i + 1;
            while (j < m_len && b[j] == c)
                ++j;
            pushDelimiterRun(i, j - i);
            i = j;
            break;
        }
        case u'[':
            if (i + 1 < m_len && b[i + 1] == u'^') {
                int32_t j = i + 2;
                while (j < m_len && b[j] != u']' && b[j] != u'[' && !isUnicodeWhitespace(b[j]))
                    ++j;
                if (j < m_len && b[j] == u']' && j > i + 2) {
                    addLeaf(i, j + 1, FootnoteReference);
                    i = j + 1;
                    break;
                }
            }
            pushBracket(i, false);
            ++i;
            break;
        case u'!':
            if (i + 1 < m_len && b[i + 1] == u'[') {
                pushBracket(i, true);
                i += 2;
            } else {
                ++i;
            }
            break;
        case u']':
            i = handleCloseBracket(i);
            break;
        case u'w':
        case u'h':
            i = handleBareAutolink(i);
            break;
        default:
            ++i;
        }
    }
    processEmphasis(0);
}

int32_t MarkdownInlineParser::handleLineEnd(int32_t i) {
    // Spaces already inside a construct cannot form a hard break.
    int32_t floor = m_lines[lineOf(i)].bufStart;
    if (!m_leaves.empty())
        floor = std::max(floor, std::min(i, m_leaves.back().end));
    int32_t j = i;
    while (j > floor && m_buf[size_t(j - 1)] == u' ')
        --j;
    if (i - j >= 2)
        addLeaf(j, i + 1, HardBreak);
    else
        addLeaf(i, i + 1, SoftBreak);
    return i + 1;
}

int32_t MarkdownInlineParser::handleBackticks(int32_t i) {
    const char16_t* b = m_buf.data();
    int32_t k = 1;
    while (i + k < m_len && b[i + k] == u'`')
        ++k;
    // Once a search has reached the end, the last run of every length is known: an opener with
    // no run of its length after it has no closer, and the search is not repeated.
    if (m_ticksScanned && (size_t(k) >= m_lastTickRun.size() || m_lastTickRun[size_t(k)] <= i))
        return i + k;
    int32_t j = i + k;
    while (j < m_len) {
        if (b[j] != u'`') {
            ++j;
            continue;
        }
        int32_t r = 1;
        while (j + r < m_len && b[j + r] == u'`')
            ++r;
        if (size_t(r) >= m_lastTickRun.size())
            m_lastTickRun.resize(size_t(r) + 1, -1);
        m_lastTickRun[size_t(r)] = j;
        if (r == k) {
            m_containers.push_back({i, j + k, Code});
            addLeaf(i, i + k, InlineCodeMarker);
            addBody(i + k, j);
            addLeaf(j, j + k, InlineCodeMarker);
            return j + k;
        }
        j += r;
    }
    m_ticksScanned = true;
    return i + k;
}

int32_t MarkdownInlineParser::handleDollar(int32_t i) {
    const char16_t* b = m_buf.data();
    if (i + 1 < m_len && b[i + 1] == u'$') {
        if (m_noDisplayMathFrom)
            return i + 2;
        for (int32_t j = i + 3; j + 1 < m_len; ++j) {
            if (b[j] == u'$' && b[j + 1] == u'$') {
                m_containers.push_back({i, j + 2, DisplayMath});
                addLeaf(i, i + 2, DisplayMathMarker);
                addBody(i + 2, j);
                addLeaf(j, j + 2, DisplayMathMarker);
                return j + 2;
            }
        }
        m_noDisplayMathFrom = 1;
        return i + 2;
    }
    // "$x$": the opener is followed by a non-blank, the closer preceded by one and not followed
    // by a digit, so prices like "$5 and $6" stay text.
    if (i + 1 >= m_len || isUnicodeWhitespace(b[i + 1]) || m_noInlineMathFrom)
        return i + 1;
    for (int32_t j = i + 2; j < m_len; ++j) {
        if (b[j] == u'\\') {
            ++j;
            continue;
        }
        if (b[j] != u'$')
            continue;
        if (isUnicodeWhitespace(b[j - 1]) || (j + 1 < m_len && isAsciiDigit(b[j + 1])))
            continue;
        m_containers.push_back({i, j + 1, InlineMath});
        addLeaf(i, i + 1, InlineMathMarker);
        addBody(i + 1, j);
        addLeaf(j, j + 1, InlineMathMarker);
        return j + 1;
    }
    m_noInlineMathFrom = 1;
    return i + 1;
}

int32_t MarkdownInlineParser::handleAngle(int32_t i) {
    int32_t e = scanAutolink(i);
    if (e > 0) {
        m_containers.push_back({i, e, Link});
        addLeaf(i, i + 1, LinkMarker);
        addLeaf(i + 1, e - 1, LinkDestination);
        addLeaf(e - 1, e, LinkMarker);
        return e;
    }
    e = scanHtml(i);
    if (e > 0) {
        m_containers.push_back({i, e, InlineHtml});
        addBody(i, e);
        return e;
    }
    return i + 1;
}

int32_t MarkdownInlineParser::scanAutolink(int32_t i) const {
    const char16_t* b = m_buf.data();
    int32_t k = i + 1;
    // <scheme:rest>
    if (k < m_len && isAsciiAlpha(b[k])) {
        int32_t j = k + 1;
        while (j < m_len && (isAsciiAlnum(b[j]) || b[j] == u'+' || b[j] == u'.' || b[j] == u'-'))
            ++j;
        if (j - k >= 2 && j - k <= 32 && j < m_len && b[j] == u':') {
            ++j;
            while (j < m_len && b[j] > 0x20 && b[j] != u'<' && b[j] != u'>')
                ++j;
            if (j < m_len && b[j] == u'>')
                return j + 1;
        }
    }
    // <user@host>
    int32_t j = k;
    auto localChar = [](char16_t c) {
        return isAsciiAlnum(c) ||
               (c < 0x80 &&
                std::u16string_view(u".!#$%&'*+/=?^_`{|}~-").find(c) != std::u16string_view::npos);
    };
    while (j < m_len && localChar(b[j]))
        ++j;
    if (j == k || j >= m_len || b[j] != u'@')
        return -1;
    ++j;
    const int32_t hostStart = j;
    while (j < m_len && (isAsciiAlnum(b[j]) || b[j] == u'-' || b[j] == u'.'))
        ++j;
    if (j == hostStart || j >= m_len || b[j] != u'>' || !isAsciiAlnum(b[hostStart]) ||
        !isAsciiAlnum(b[j - 1]))
        return -1;
    return j + 1;
}

int32_t MarkdownInlineParser::scanHtml(int32_t i) {
    const char16_t* b = m_buf.data();
    // Offset after the first `what` at or after `from`, -1 when there is none. A failed search
    // is remembered: no later opener of the same kind looks for its closer again.
    auto find = [&](int32_t from, std::u16string_view what, Closer kind) -> int32_t {
        if (from >= m_noCloserFrom[kind])
            return -1;
        for (int32_t j = from; j + int32_t(what.size()) <= m_len; ++j) {
            if (b[j] == what[0] && std::u16string_view(b + j, what.size()) == what)
                return j + int32_t(what.size());
        }
        m_noCloserFrom[kind] = from;
        return -1;
    };
    auto skipWs = [&](int32_t j) {
        while (j < m_len && (isSpaceOrTab(b[j]) || b[j] == u'\n'))
            ++j;
        return j;
    };
    if (i + 1 >= m_len)
        return -1;
    const char16_t c = b[i + 1];
    if (isAsciiAlpha(c)) {
        int32_t j = i + 2;
        while (j < m_len && (isAsciiAlnum(b[j]) || b[j] == u'-'))
            ++j;
        for (;;) {
            const int32_t w = skipWs(j);
            if (w < m_len && b[w] == u'>')
                return w + 1;
            if (w + 1 < m_len && b[w] == u'/' && b[w + 1] == u'>')
                return w + 2;
            if (w == j || w >= m_len)
                return -1;
            // attribute name
            if (!(isAsciiAlpha(b[w]) || b[w] == u'_' || b[w] == u':'))
                return -1;
            j = w + 1;
            while (j < m_len && (isAsciiAlnum(b[j]) || b[j] == u'_' || b[j] == u'.' ||
                                 b[j] == u':' || b[j] == u'-'))
                ++j;
            const int32_t eq = skipWs(j);
            if (eq < m_len && b[eq] == u'=') {
                int32_t v = skipWs(eq + 1);
                if (v >= m_len)
                    return -1;
                if (b[v] == u'"' || b[v] == u'\'') {
                    const int32_t e = find(v + 1, std::u16string_view(b + v, 1),
                                           b[v] == u'"' ? DoubleQuote : SingleQuote);
                    if (e < 0)
                        return -1;
                    j = e;
                } else {
                    int32_t e = v;
                    while (e < m_len && b[e] > 0x20 && b[e] != u'"' && b[e] != u'\'' &&
                           b[e] != u'=' && b[e] != u'<' && b[e] != u'>' && b[e] != u'`')
                        ++e;
                    if (e == v)
                        return -1;
                    j = e;
                }
            }
        }
    }
    if (c == u'/') {
        int32_t j = i + 2;
        if (j >= m_len || !isAsciiAlpha(b[j]))
            return -1;
        while (j < m_len && (isAsciiAlnum(b[j]) || b[j] == u'-'))
            ++j;
        j = skipWs(j);
        return j < m_len && b[j] == u'>' ? j + 1 : -1;
    }
    if (c == u'?')
        return find(i + 2, u"?>", InstructionEnd);
    if (c == u'!') {
        const std::u16string_view rest(b + i, size_t(m_len - i));
        if (rest.substr(0, 4) == u"<!--") {
            if (rest.substr(0, 5) == u"<!-->")
                return i + 5;
            if (rest.substr(0, 6) == u"<!--->")
                return i + 6;
            return find(i + 4, u"-->", CommentEnd);
        }
        if (rest.substr(0, 9) == u"<![CDATA[")
            return find(i + 9, u"]]>", CdataEnd);
        if (i + 2 < m_len && isAsciiAlpha(b[i + 2]))
            return find(i + 2, u">", DeclarationEnd);
    }
    return -1;
}

int32_t MarkdownInlineParser::handleBareAutolink(int32_t i) {
    const char16_t* b = m_buf.data();
    if (i > 0) {
        const char16_t p = b[i - 1];
        if (!(isUnicodeWhitespace(p) || p == u'*' || p == u'_' || p == u'~' || p == u'('))
            return i + 1;
    }
    const std::u16string_view rest(b + i, size_t(m_len - i));
    int32_t hostStart;
    if (rest.substr(0, 4) == u"www.")
        hostStart = i + 4;
    else if (rest.substr(0, 7) == u"http://")
        hostStart = i + 7;
    else if (rest.substr(0, 8) == u"https://")
        hostStart = i + 8;
    else
        return i + 1;
    int32_t j = hostStart;
    while (j < m_len &&
           (isAsciiAlnum(b[j]) || b[j] == u'-' || b[j] == u'_' || b[j] == u'.' || b[j] >= 0x80) &&
           !isUnicodeWhitespace(b[j]))
        ++j;
    if (j == hostStart)
        return i + 1;
    // Inside brackets, "]" ends the link: "[see www.example.com]".
    const bool inBrackets = !m_brackets.empty();
    while (j < m_len && !isUnicodeWhitespace(b[j]) && b[j] != u'<' && !(inBrackets && b[j] == u']'))
        ++j;
    // Trailing punctuation and an unbalanced closing parenthesis are not part of the link. The
    // parentheses are counted once and the counts follow the end as it moves back.
    int32_t open = 0;
    int32_t close = 0;
    for (int32_t k = i; k < j; ++k) {
        open += b[k] == u'(';
        close += b[k] == u')';
    }
    for (;;) {
        const char16_t t = b[j - 1];
        if (std::u16string_view(u"?!.,:*_~'\"").find(t) != std::u16string_view::npos) {
            --j;
        } else if (t == u')') {
            if (close <= open)
                break;
            --close;
            --j;
        } else {
            break;
        }
        if (j <= hostStart)
            return i + 1;
    }
    m_containers.push_back({i, j, Link});
    addLeaf(i, j, LinkDestination);
    return j;
}

// ---------------------------------------------------------------- emphasis

void MarkdownInlineParser::pushDelimiterRun(int32_t i, int32_t length) {
    const char16_t c = m_buf[size_t(i)];
    if ((c == u'~' && length > 2) || (c == u'^' && length > 1))
        return;
    const char16_t before = i > 0 ? m_buf[size_t(i - 1)] : u'\n';
    const char16_t after = i + length < m_len ? m_buf[size_t(i + length)] : u'\n';
    const bool beforeWs = isUnicodeWhitespace(before);
    const bool afterWs = isUnicodeWhitespace(after);
    const bool beforePunct = isUnicodePunct(before);
    const bool afterPunct = isUnicodePunct(after);
    const bool left = !afterWs && (!afterPunct || beforeWs || beforePunct);
    const bool right = !beforeWs && (!beforePunct || afterWs || afterPunct);
    bool canOpen = left;
    bool canClose = right;
    if (c == u'_') {
        canOpen = left && (!right || beforePunct);
        canClose = right && (!left || afterPunct);
    }
    if (!canOpen && !canClose)
        return;
    const auto index = int32_t(m_delims.size());
    m_delims.push_back({i, length, 0, 0, m_delimTail, -1, c, canOpen, canClose, false});
    if (m_delimTail >= 0)
        m_delims[size_t(m_delimTail)].next = index;
    m_delimTail = index;
}

void MarkdownInlineParser::removeDelimitersFrom(int32_t bottom) {
    while (m_delimTail >= bottom) {
        Delim& d = m_delims[size_t(m_delimTail)];
        d.removed = true;
        m_delimTail = d.prev;
    }
    if (m_delimTail >= 0)
        m_delims[size_t(m_delimTail)].next = -1;
}

void MarkdownInlineParser::processEmphasis(int32_t bottom) {
    auto unlink = [&](int32_t idx) {
        Delim& d = m_delims[size_t(idx)];
        d.removed = true;
        if (d.prev >= 0)
            m_delims[size_t(d.prev)].next = d.next;
        if (d.next >= 0)
            m_delims[size_t(d.next)].prev = d.prev;
        if (m_delimTail == idx)
            m_delimTail = d.prev;
    };
    auto kindOf = [](char16_t c) { return c == u'*' ? 0 : c == u'_' ? 1 : c == u'~' ? 2 : 3; };
    int32_t openersBottom[4][2][3];
    for (auto& a : openersBottom)
        for (auto& b : a)
            for (int32_t& v : b)
                v = bottom - 1;

    // First live delimiter at or above the bottom.
    int32_t cur = m_delimTail;
    int32_t first = -1;
    while (cur >= bottom) {
        first = cur;
        cur = m_delims[size_t(cur)].prev;
    }
    cur = first;
    while (cur >= 0) {
        Delim& closer = m_delims[size_t(cur)];
        if (!closer.canClose) {
            cur = closer.next;
            continue;
        }
        const char16_t ch = closer.ch;
        int32_t& obottom = openersBottom[kindOf(ch)][closer.canOpen ? 1 : 0][closer.length % 3];
        int32_t op = closer.prev;
        bool found = false;
        while (op >= bottom && op > obottom) {
            const Delim& o = m_delims[size_t(op)];
            if (o.ch == ch && o.canOpen) {
                if (ch == u'*' || ch == u'_') {
                    const bool odd = (o.canClose || closer.canOpen) &&
                                     (o.length + closer.length) % 3 == 0 &&
                                     !(o.length % 3 == 0 && closer.length % 3 == 0);
                    found = !odd;
                } else if (ch == u'~') {
                    found = (o.length - o.usedLeft - o.usedRight) ==
                            (closer.length - closer.usedLeft - closer.usedRight);
                } else {
                    found = true;
                }
                if (found)
                    break;
            }
            op = o.prev;
        }
        if (!found) {
            obottom = closer.prev >= 0 ? closer.prev : bottom - 1;
            const int32_t next = closer.next;
            if (!closer.canOpen)
                unlink(cur);
            cur = next;
            continue;
        }
        Delim& o = m_delims[size_t(op)];
        const int32_t remO = o.length - o.usedLeft - o.usedRight;
        const int32_t remC = closer.length - closer.usedLeft - closer.usedRight;
        int32_t use = 1;
        uint8_t type = Italic;
        uint8_t marker = ItalicMarker;
        if (ch == u'*' || ch == u'_') {
            use = remO >= 2 && remC >= 2 ? 2 : 1;
            if (use == 2) {
                type = Strong;
                marker = StrongMarker;
            }
        } else if (ch == u'~') {
            use = remC;
            type = use == 2 ? Strikethrough : Subscript;
            marker = use == 2 ? StrikethroughMarker : SubscriptMarker;
        } else {
            type = Superscript;
            marker = SuperscriptMarker;
        }
        const int32_t openEnd = o.start + o.length - o.usedRight;
        const int32_t closeStart = closer.start + closer.usedLeft;
        o.usedRight += use;
        closer.usedLeft += use;
        m_containers.push_back({openEnd - use, closeStart + use, type});
        addLeaf(openEnd - use, openEnd, marker);
        addLeaf(closeStart, closeStart + use, marker);
        // Delimiters between the pair can no longer match anything.
        for (int32_t between = o.next; between >= 0 && between != cur;) {
            const int32_t next = m_delims[size_t(between)].next;
            unlink(between);
            between = next;
        }
        if (remO == use)
            unlink(op);
        if (remC == use) {
            const int32_t next = closer.next;
            unlink(cur);
            cur = next;
        }
    }
}

// ---------------------------------------------------------------- links

int32_t MarkdownInlineParser::scanLinkLabel(int32_t i) const {
    const char16_t* b = m_buf.data();
    int32_t j = i + 1;
    while (j < m_len && j - i <= 1000) {
        const char16_t c = b[j];
        if (c == u'\\' && j + 1 < m_len && isAsciiPunct(b[j + 1])) {
            j += 2;
        } else if (c == u'[') {
            return -1;
        } else if (c == u']') {
            return j;
        } else {
            ++j;
        }
    }
    return -1;
}

bool MarkdownInlineParser::labelDefined(int32_t start, int32_t end) const {
    if (!m_labels || m_labels->empty() || end <= start || end - start > 999)
        return false;
    const std::u16string label = normaliseLabel(m_buf.data() + start, size_t(end - start));
    return !label.empty() && m_labels->count(label) > 0;
}

int32_t MarkdownInlineParser::scanInlineLinkTail(int32_t j, int32_t& destStart, int32_t& destEnd) {
    const char16_t* b = m_buf.data();
    auto skipWs = [&](int32_t k) {
        while (k < m_len && (isSpaceOrTab(b[k]) || b[k] == u'\n'))
            ++k;
        return k;
    };
    j = skipWs(j);
    if (j >= m_len)
        return -1;
    if (b[j] == u'<') {
        int32_t k = j + 1;
        while (k < m_len) {
            const char16_t c = b[k];
            if (c == u'\\' && k + 1 < m_len && isAsciiPunct(b[k + 1]))
                k += 2;
            else if (c == u'>')
                break;
            else if (c == u'<' || c == u'\n')
                return -1;
            else
                ++k;
        }
        if (k >= m_len)
            return -1;
        destStart = j;
        destEnd = k + 1;
    } else if (b[j] == u')') {
        destStart = destEnd = j;
    } else {
        int32_t k = j;
        int32_t depth = 0;
        while (k < m_len) {
            const char16_t c = b[k];
            if (c == u'\\' && k + 1 < m_len && isAsciiPunct(b[k + 1])) {
                k += 2;
                continue;
            }
            if (c == u'(') {
                if (++depth > 32)
                    return -1;
            } else if (c == u')') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c <= 0x20) {
                break;
            }
            ++k;
        }
        if (k == j || depth != 0)
            return -1;
        destStart = j;
        destEnd = k;
    }
    j = destEnd;
    const int32_t t = skipWs(j);
    if (t > j && t < m_len && (b[t] == u'"' || b[t] == u'\'' || b[t] == u'(')) {
        const char16_t close = b[t] == u'(' ? u')' : b[t];
        int32_t k = t + 1;
        while (k < m_len) {
            const char16_t c = b[k];
            if (c == u'\\' && k + 1 < m_len && isAsciiPunct(b[k + 1])) {
                k += 2;
                continue;
            }
            if (c == close)
                break;
            if (b[t] == u'(' && c == u'(')
                return -1;
            ++k;
        }
        if (k >= m_len)
            return -1;
        j = skipWs(k + 1);
    } else {
        j = t;
    }
    return j < m_len && b[j] == u')' ? j : -1;
}

void MarkdownInlineParser::pushBracket(int32_t i, bool image) {
    if (!m_brackets.empty())
        m_brackets.back().bracketAfter = true;
    m_linkOpenersFrom = std::min(m_linkOpenersFrom, m_brackets.size());
    m_brackets.push_back({i, int32_t(m_delims.size()), image, false});
}

int32_t MarkdownInlineParser::handleCloseBracket(int32_t i) {
    if (m_brackets.empty())
        return i + 1;
    const Bracket br = m_brackets.back();
    if (!br.image && m_brackets.size() - 1 < m_linkOpenersFrom) {
        m_brackets.pop_back();
        return i + 1;
    }
    const char16_t* b = m_buf.data();
    const int32_t textStart = br.pos + (br.image ? 2 : 1);
    const size_t leafMark = m_leaves.size();
    int32_t end = -1;
    if (i + 1 < m_len && b[i + 1] == u'(') {
        int32_t destStart = 0;
        int32_t destEnd = 0;
        const int32_t close = scanInlineLinkTail(i + 2, destStart, destEnd);
        if (close >= 0) {
            addLeaf(i, i + 2, br.image ? ImageMarker : LinkMarker);
            addBody(i + 2, destStart);
            if (destEnd > destStart)
                addLeaf(destStart, destEnd, LinkDestination);
            addBody(destEnd, close);
            addLeaf(close, close + 1, br.image ? ImageMarker : LinkMarker);
            end = close + 1;
            if (end < m_len && b[end] == u'{') {
                const int32_t a = scanAttributeList(b, end, lineEndOf(end), m_leaves);
                if (a > 0)
                    end = a;
            }
        }
    }
    bool referenceTried = false;
    if (end < 0 && i + 1 < m_len && b[i + 1] == u'[') {
        const int32_t k = scanLinkLabel(i + 1);
        if (k >= 0) {
            referenceTried = k > i + 2;
            const uint8_t marker = br.image ? ImageMarker : LinkMarker;
            if (k == i + 2) {
                if (!br.bracketAfter && labelDefined(textStart, i)) {
                    addLeaf(i, i + 3, marker);
                    end = i + 3;
                }
            } else if (labelDefined(i + 2, k)) {
                addLeaf(i, i + 2, marker);
                addLeaf(i + 2, k, LinkDestination);
                addLeaf(k, k + 1, marker);
                end = k + 1;
            }
        }
    }
    // A text with brackets inside is no label (labels cannot hold unescaped brackets).
    if (end < 0 && !referenceTried && !br.bracketAfter && labelDefined(textStart, i)) {
        addLeaf(i, i + 1, br.image ? ImageMarker : LinkMarker);
        end = i + 1;
    }
    if (end >= 0) {
        m_containers.push_back({br.pos, end, uint8_t(br.image ? Image : Link)});
        addLeaf(br.pos, textStart, br.image ? ImageMarker : LinkMarker);
        processEmphasis(br.delimBottom);
        removeDelimitersFrom(br.delimBottom);
        m_brackets.pop_back();
        // Links cannot contain links: every link opener still open becomes plain text.
        if (!br.image)
            m_linkOpenersFrom = m_brackets.size();
        return end;
    }
    m_leaves.resize(leafMark);
    if (!br.image && i + 1 < m_len && b[i + 1] == u'{') {
        const int32_t a = scanAttributeList(b, i + 1, lineEndOf(i + 1), m_leaves);
        if (a > 0) {
            m_containers.push_back({br.pos, a, ExtSpan});
            addLeaf(br.pos, br.pos + 1, ExtSpanDelim);
            addLeaf(i, i + 1, ExtSpanDelim);
            processEmphasis(br.delimBottom);
            removeDelimitersFrom(br.delimBottom);
            m_brackets.pop_back();
            return a;
        }
    }
    m_brackets.pop_back();
    return i + 1;
}

// ---------------------------------------------------------------- output

void MarkdownInlineParser::emit(int32_t parent, BlockBuilder& out) {
    // Mostly found in order already (emphasis is what comes late).
    auto leafOrder = [](const Leaf& a, const Leaf& b) { return a.start < b.start; };
    if (!std::is_sorted(m_leaves.begin(), m_leaves.end(), leafOrder))
        std::sort(m_leaves.begin(), m_leaves.end(), leafOrder);
    auto containerOrder = [](const Container& a, const Container& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    };
    if (!std::is_sorted(m_containers.begin(), m_containers.end(), containerOrder))
        std::sort(m_containers.begin(), m_containers.end(), containerOrder);

    struct Open {
        int32_t end;
        int32_t node;
    };
    std::vector<Open> stack;
    stack.reserve(8);
    size_t ci = 0;
    size_t hint = 0;

    // Pieces are cut at line joins so that none covers a container prefix of the next line.
    auto piece = [&](int32_t node, int32_t s, int32_t e) {
        while (hint + 1 < m_lines.size() && m_lines[hint + 1].bufStart <= s)
            ++hint;
        if (m_lines[hint].bufStart > s)
            hint = lineOf(s);
        while (s < e) {
            const MappedLine& l = m_lines[hint];
            const int32_t lineEnd = l.bufStart + l.length; // the joining "\n"
            const int32_t src = l.srcStart + (s - l.bufStart);
            if (e <= lineEnd || hint + 1 == m_lines.size()) {
                out.addPiece(src, l.srcStart + (e - l.bufStart), node);
                return;
            }
            out.addPiece(src, l.srcNext, node);
            s = lineEnd + 1;
            ++hint;
        }
    };
    auto top = [&] { return stack.empty() ? parent : stack.back().node; };
    auto closeUpTo = [&](int32_t pos) {
        while (!stack.empty() && stack.back().end <= pos)
            stack.pop_back();
    };
    auto text = [&](int32_t s, int32_t e) {
        if (e <= s)
            return;
        closeUpTo(s);
        const int32_t node = out.addNode(Text, mapStart(s), mapEnd(e), top());
        piece(node, s, e);
        ++m_painted;
    };

    int32_t p = 0;
    for (const Leaf& leaf : m_leaves) {
        if (leaf.start < p)
            continue; // defensive: never overlap
        // Each painted node keeps a piece of its own; past the budget the result cannot fit.
        if (m_painted > m_pieceBudget) {
            m_overBudget = true;
            return;
        }
        text(p, leaf.start);
        closeUpTo(leaf.start);
        while (ci < m_containers.size() && m_containers[ci].start <= leaf.start) {
            const Container& c = m_containers[ci++];
            closeUpTo(c.start);
            // Deeper nesting is painted as part of the innermost container kept.
            if (stack.size() >= kMaxNesting)
                continue;
            const int32_t node = out.addNode(c.type, mapStart(c.start), mapEnd(c.end), top());
            stack.push_back({c.end, node});
        }
        if (leaf.body) {
            piece(top(), leaf.start, leaf.end);
        } else {
            const int32_t node =
                out.addNode(leaf.type, mapStart(leaf.start), mapEnd(leaf.end), top());
            piece(node, leaf.start, leaf.end);
            ++m_painted;
        }
        p = leaf.end;
    }
    text(p, m_len);
}

// ---------------------------------------------------------------- block-level helpers

size_t MarkdownInlineParser::parseReferenceDefinitions(const InlineLine* lines, size_t count,
                                                       int32_t parent, BlockBuilder* out,
                                                       std::vector<std::u16string>* labels) {
    if (count == 0 || m_text[lines[0].start] != u'[')
        return 0;
    buildBuffer(lines, count);
    const char16_t* b = m_buf.data();
    auto skipWs = [&](int32_t k) {
        while (k < m_len && (isSpaceOrTab(b[k]) || b[k] == u'\n'))
            ++k;
        return k;
    };
    auto lineEndAfter = [&](int32_t k) -> int32_t {
        // Only blanks may follow; returns the offset of the next line's start or -1.
        while (k < m_len && isSpaceOrTab(b[k]))
            ++k;
        if (k >= m_len)
            return m_len;
        return b[k] == u'\n' ? k + 1 : -1;
    };
    // Where each title closer (", ', parenthesis) is known to be absent to the end.
    int32_t noTitleCloserFrom[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t pos = 0;
    size_t consumed = 0;
    while (pos < m_len && b[pos] == u'[') {
        const int32_t start = pos;
        const int32_t k = scanLinkLabel(pos);
        if (k < 0 || k == pos + 1 || k + 1 >= m_len || b[k + 1] != u':')
            break;
        const std::u16string label = normaliseLabel(b + pos + 1, size_t(k - pos - 1));
        if (label.empty())
            break;
        int32_t j = skipWs(k + 2);
        int32_t destStart = j;
        int32_t destEnd = j;
        if (j < m_len && b[j] == u'<') {
            int32_t e = j + 1;
            while (e < m_len && b[e] != u'>' && b[e] != u'<' && b[e] != u'\n')
                e += (b[e] == u'\\' && e + 1 < m_len) ? 2 : 1;
            if (e >= m_len || b[e] != u'>')
                break;
            destEnd = e + 1;
        } else {
            int32_t e = j;
            while (e < m_len && b[e] > 0x20)
                ++e;
            if (e == j)
                break;
            destEnd = e;
        }
        int32_t defEnd = destEnd;
        int32_t next = -1;
        const int32_t t = skipWs(destEnd);
        if (t > destEnd && t < m_len && (b[t] == u'"' || b[t] == u'\'' || b[t] == u'(')) {
            const char16_t close = b[t] == u'(' ? u')' : b[t];
            int32_t& absentFrom = noTitleCloserFrom[close == u'"' ? 0 : close == u'\'' ? 1 : 2];
            int32_t e = t + 1;
            if (e >= absentFrom) {
                e = m_len;
            } else {
                while (e < m_len && b[e] != close)
                    e += (b[e] == u'\\' && e + 1 < m_len) ? 2 : 1;
                if (e >= m_len)
                    absentFrom = t + 1;
            }
            if (e < m_len) {
                next = lineEndAfter(e + 1);
                if (next >= 0)
                    defEnd = e + 1;
            }
        }
        if (next < 0) {
            next = lineEndAfter(destEnd);
            if (next < 0)
                break;
            defEnd = destEnd;
        }
        if (labels)
            labels->push_back(label);
        pos = next;
        consumed = lineOf(pos < m_len ? pos : m_len) + (pos >= m_len ? 1 : 0);
        if (!out)
            continue;
        const int32_t link = out->addNode(Link, mapStart(start), mapEnd(defEnd), parent);
        auto leaf = [&](uint8_t type, int32_t s, int32_t e) {
            if (e <= s)
                return;
            const int32_t node = out->addNode(type, mapStart(s), mapEnd(e), link);
            out->addPiece(mapStart(s), mapEnd(e), node);
        };
        leaf(LinkMarker, start, start + 1);
        leaf(Text, start + 1, k);
        leaf(LinkMarker, k, k + 2);
        leaf(LinkDestination, destStart, destEnd);
        if (defEnd > destEnd) {
            // The title, possibly on the next line: one piece per line.
            int32_t s = destEnd;
            while (s < defEnd) {
                int32_t e = s;
                while (e < defEnd && b[e] != u'\n')
                    ++e;
                const int32_t stop = e < defEnd ? e + 1 : e;
                out->addPiece(mapStart(s), mapEnd(stop), link);
                s = stop;
            }
        }
    }
    return std::min(consumed, count);
}

int32_t MarkdownInlineParser::parseAttributeBlock(int32_t start, int32_t lineEnd, int32_t parent,
                                                  BlockBuilder& out) {
    m_leaves.clear();
    const int32_t end = scanAttributeList(m_text, start, lineEnd, m_leaves);
    if (end < 0)
        return -1;
    for (const Leaf& leaf : m_leaves)
        out.addLeaf(leaf.type, leaf.start, leaf.end, parent);
    m_leaves.clear();
    return end;
}

} // namespace corelib::md
