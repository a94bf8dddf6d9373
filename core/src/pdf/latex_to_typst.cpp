/*
 * Translates LaTeX math into Typst math markup in one pass, writing output while it reads, with no
 * syntax tree between. A recursive parser moves one cursor forward over the source: sequences read
 * items, items may be groups or commands, and these read further sequences, each handing back
 * finished Typst text. Tables map command names to Typst names. Input that neither the tables nor
 * the parser know throws and abandons the whole formula, so the caller gets a complete translation
 * or nullopt. As the cursor is shared, arguments must be read in source order. A second entry
 * point builds sample formulas from the same tables.
 */
#include "pdf/latex_to_typst.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace corelib::pdf {

// Quotes text as a Typst string literal, so characters with a meaning in markup, such as $ or #,
// stay plain text. The reserve counts the two quotes; escapes may still make the string grow.
std::string typstString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative,
            // count as below 0x20 and be escaped one by one. With it they pass through unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[12];
                std::snprintf(buffer, sizeof buffer, "\\u{%x}", unsigned(c));
                out += buffer;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

namespace {

// In math "floor" and "ceil" name functions, which hide the symbols of those names.
constexpr std::string_view kFloorL = "#symbol(\"\u230A\")";
constexpr std::string_view kFloorR = "#symbol(\"\u230B\")";
constexpr std::string_view kCeilL = "#symbol(\"\u2308\")";
constexpr std::string_view kCeilR = "#symbol(\"\u2309\")";

// Commands without an argument, looked up by what command() returns: the letters, or the single
// character after the backslash. An empty value marks a known command that draws nothing and is
// dropped later, so \big( gives just paren.l. An absent name makes the formula fail instead.
const std::unordered_map<std::string_view, std::string_view>& symbols() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        // Greek.
        {"alpha", "alpha"}, {"beta", "beta"}, {"gamma", "gamma"}, {"delta", "delta"},
        {"epsilon", "epsilon.alt"}, {"varepsilon", "epsilon"}, {"zeta", "zeta"}, {"eta", "eta"},
        {"theta", "theta"}, {"vartheta", "theta.alt"}, {"iota", "iota"}, {"kappa", "kappa"},
        {"lambda", "lambda"}, {"mu", "mu"}, {"nu", "nu"}, {"xi", "xi"}, {"omicron", "omicron"},
        {"pi", "pi"}, {"varpi", "pi.alt"}, {"rho", "rho"}, {"varrho", "rho.alt"},
        {"sigma", "sigma"}, {"varsigma", "sigma.alt"}, {"tau", "tau"}, {"upsilon", "upsilon"},
        {"phi", "phi.alt"}, {"varphi", "phi"}, {"chi", "chi"}, {"psi", "psi"}, {"omega", "omega"},
        {"Gamma", "Gamma"}, {"Delta", "Delta"}, {"Theta", "Theta"}, {"Lambda", "Lambda"},
        {"Xi", "Xi"}, {"Pi", "Pi"}, {"Sigma", "Sigma"}, {"Upsilon", "Upsilon"}, {"Phi", "Phi"},
        {"Psi", "Psi"}, {"Omega", "Omega"},
        // Big operators.
        {"sum", "sum"}, {"prod", "product"}, {"coprod", "product.co"}, {"int", "integral"},
        {"iint", "integral.double"}, {"iiint", "integral.triple"}, {"oint", "integral.cont"},
        {"bigcup", "union.big"}, {"bigcap", "sect.big"}, {"bigoplus", "plus.circle.big"},
        {"bigotimes", "times.circle.big"}, {"bigvee", "or.big"}, {"bigwedge", "and.big"},
        // Operator names.
        {"sin", "sin"}, {"cos", "cos"}, {"tan", "tan"}, {"cot", "cot"}, {"sec", "sec"},
        {"csc", "csc"}, {"arcsin", "arcsin"}, {"arccos", "arccos"}, {"arctan", "arctan"},
        {"sinh", "sinh"}, {"cosh", "cosh"}, {"tanh", "tanh"}, {"coth", "coth"}, {"log", "log"},
        {"ln", "ln"}, {"lg", "lg"}, {"exp", "exp"}, {"lim", "lim"}, {"liminf", "liminf"},
        {"limsup", "limsup"}, {"max", "max"}, {"min", "min"}, {"sup", "sup"}, {"inf", "inf"},
        {"det", "det"}, {"dim", "dim"}, {"ker", "ker"}, {"gcd", "gcd"}, {"arg", "arg"},
        {"deg", "deg"}, {"Pr", "Pr"}, {"mod", "mod"}, {"bmod", "mod"}, {"exp", "exp"},
        // Relations.
        {"leq", "lt.eq"}, {"le", "lt.eq"}, {"geq", "gt.eq"}, {"ge", "gt.eq"},
        {"leqslant", "lt.eq.slant"}, {"geqslant", "gt.eq.slant"}, {"neq", "eq.not"},
        {"ne", "eq.not"}, {"approx", "approx"}, {"equiv", "equiv"}, {"sim", "tilde.op"},
        {"simeq", "tilde.eq"}, {"cong", "tilde.equiv"}, {"propto", "prop"}, {"in", "in"},
        {"notin", "in.not"}, {"ni", "in.rev"}, {"subset", "subset"}, {"supset", "supset"},
        {"subseteq", "subset.eq"}, {"supseteq", "supset.eq"}, {"ll", "lt.double"},
        {"gg", "gt.double"}, {"perp", "perp"}, {"parallel", "parallel"}, {"mid", "divides"},
        {"prec", "prec"}, {"succ", "succ"}, {"models", "models"}, {"vdash", "tack.r"},
        // Binary operators.
        {"pm", "plus.minus"}, {"mp", "minus.plus"}, {"times", "times"}, {"div", "div"},
        {"cdot", "dot.op"}, {"ast", "ast"}, {"star", "star"}, {"circ", "compose"},
        {"bullet", "bullet"}, {"oplus", "plus.circle"}, {"otimes", "times.circle"},
        {"cup", "union"}, {"cap", "sect"}, {"setminus", "without"}, {"wedge", "and"},
        {"land", "and"}, {"vee", "or"}, {"lor", "or"}, {"neg", "not"}, {"lnot", "not"},
        // Arrows.
        {"to", "arrow.r"}, {"rightarrow", "arrow.r"}, {"leftarrow", "arrow.l"},
        {"gets", "arrow.l"}, {"Rightarrow", "arrow.r.double"}, {"Leftarrow", "arrow.l.double"},
        {"leftrightarrow", "arrow.l.r"}, {"Leftrightarrow", "arrow.l.r.double"},
        {"iff", "arrow.l.r.double.long"}, {"implies", "arrow.r.double.long"},
        {"impliedby", "arrow.l.double.long"}, {"mapsto", "arrow.r.bar"},
        {"longrightarrow", "arrow.r.long"}, {"longleftarrow", "arrow.l.long"},
        {"Longrightarrow", "arrow.r.double.long"}, {"Longleftarrow", "arrow.l.double.long"},
        {"longleftrightarrow", "arrow.l.r.long"}, {"uparrow", "arrow.t"},
        {"downarrow", "arrow.b"}, {"Uparrow", "arrow.t.double"}, {"Downarrow", "arrow.b.double"},
        {"nearrow", "arrow.tr"}, {"searrow", "arrow.br"}, {"nwarrow", "arrow.tl"},
        {"swarrow", "arrow.bl"}, {"hookrightarrow", "arrow.r.hook"},
        {"hookleftarrow", "arrow.l.hook"}, {"rightleftharpoons", "harpoons.rtlb"},
        // Other symbols.
        {"infty", "infinity"}, {"partial", "diff"}, {"nabla", "nabla"}, {"forall", "forall"},
        {"exists", "exists"}, {"nexists", "exists.not"}, {"emptyset", "nothing"},
        {"varnothing", "nothing"}, {"hbar", "planck.reduce"}, {"ell", "ell"}, {"Re", "Re"},
        {"Im", "Im"}, {"aleph", "aleph"}, {"angle", "angle"}, {"triangle", "triangle.stroked.t"},
        {"degree", "degree"}, {"prime", "prime"}, {"ldots", "dots.h"}, {"dots", "dots.h"},
        {"cdots", "dots.h.c"}, {"vdots", "dots.v"}, {"ddots", "dots.down"},
        {"langle", "angle.l"}, {"rangle", "angle.r"}, {"lvert", "bar.v"}, {"rvert", "bar.v"},
        {"vert", "bar.v"}, {"lVert", "bar.v.double"}, {"rVert", "bar.v.double"},
        {"Vert", "bar.v.double"}, {"lfloor", kFloorL}, {"rfloor", kFloorR},
        {"lceil", kCeilL}, {"rceil", kCeilR}, {"backslash", "backslash"}, {"top", "top"},
        {"bot", "bot"}, {"square", "square.stroked"}, {"therefore", "therefore"},
        {"because", "because"}, {"checkmark", "checkmark"}, {"dagger", "dagger"},
        // Spacing.
        {",", "thin"}, {":", "med"}, {">", "med"}, {";", "thick"}, {" ", "space"},
        {"quad", "quad"}, {"qquad", "wide"}, {"!", ""},
        // Escaped characters.
        {"{", "brace.l"}, {"}", "brace.r"}, {"|", "bar.v.double"}, {"%", "percent"},
        {"#", "hash"}, {"$", "dollar"}, {"&", "amp"}, {"_", "\\_"},
        // Spacing and style hints with nothing to draw.
        {"limits", ""}, {"nolimits", ""}, {"displaystyle", ""}, {"textstyle", ""},
        {"scriptstyle", ""}, {"left.", ""}, {"right.", ""}, {"big", ""}, {"Big", ""},
        {"bigg", ""}, {"Bigg", ""}, {"bigl", ""}, {"bigr", ""}, {"Bigl", ""}, {"Bigr", ""},
    };
    return table;
}

// One-argument commands: accents and font styles.
const std::unordered_map<std::string_view, std::string_view>& wrappers() {
    // Each value is a Typst function called with one converted argument, so \bar{x} becomes
    // macron(x).
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"hat", "hat"}, {"widehat", "hat"}, {"bar", "macron"}, {"overline", "overline"},
        {"underline", "underline"}, {"vec", "arrow"}, {"overrightarrow", "arrow"},
        {"dot", "dot"}, {"ddot", "dot.double"}, {"tilde", "tilde"}, {"widetilde", "tilde"},
        {"check", "caron"}, {"breve", "breve"}, {"acute", "acute"}, {"grave", "grave"},
        {"overbrace", "overbrace"}, {"underbrace", "underbrace"}, {"mathbf", "bold"},
        {"boldsymbol", "bold"}, {"bm", "bold"}, {"mathit", "italic"}, {"mathrm", "upright"},
        {"mathsf", "sans"}, {"mathtt", "mono"}, {"mathbb", "bb"}, {"mathcal", "cal"},
        {"mathfrak", "frak"}, {"sqrt", "sqrt"},
    };
    return table;
}

// Commands whose argument is plain text.
const std::unordered_map<std::string_view, std::string_view>& textCommands() {
    // Each value is the function put around the quoted text, or empty where the string literal
    // alone is enough: \textbf{a} becomes bold("a"), \text{a} just "a".
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"text", ""}, {"textrm", ""}, {"mbox", ""}, {"textnormal", ""}, {"textbf", "bold"},
        {"textit", "italic"}, {"texttt", "mono"}, {"textsf", "sans"}, {"operatorname", "op"},
    };
    return table;
}

// Delimiters after \left and \right, and as plain characters.
std::optional<std::string_view> delimiter(std::string_view token) {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"(", "paren.l"}, {")", "paren.r"}, {"[", "bracket.l"}, {"]", "bracket.r"},
        {"\\{", "brace.l"}, {"\\}", "brace.r"}, {"|", "bar.v"}, {"\\|", "bar.v.double"},
        {".", ""}, {"\\langle", "angle.l"}, {"\\rangle", "angle.r"}, {"\\lvert", "bar.v"},
        {"\\rvert", "bar.v"}, {"\\vert", "bar.v"}, {"\\lVert", "bar.v.double"},
        {"\\rVert", "bar.v.double"}, {"\\Vert", "bar.v.double"}, {"\\lfloor", kFloorL},
        {"\\rfloor", kFloorR}, {"\\lceil", kCeilL}, {"\\rceil", kCeilR},
        {"\\langle", "angle.l"}, {"\\rangle", "angle.r"},
    };
    // The keys keep the backslash, unlike those of symbols(), because a delimiter may also be a
    // bare character: | and \| are different tokens. An empty result is the invisible delimiter of
    // \left. or \right., while nullopt means the token is not in the table.
    const auto it = table.find(token);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

// Matrix environments and the delimiters the typesetter draws around them.
const std::unordered_map<std::string_view, std::string_view>& matrices() {
    // The values are pasted into mat(delim: ...) as they stand, so each has to be valid Typst
    // there: a quoted string, or #none for no delimiter.
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"matrix", "#none"}, {"pmatrix", "\"(\""}, {"bmatrix", "\"[\""},
        {"Bmatrix", "\"{\""}, {"vmatrix", "\"|\""}, {"Vmatrix", "\"||\""},
        {"smallmatrix", "#none"},
    };
    return table;
}

// Environments laid out as lines with alignment points. The sample builder walks this list too, so
// a name added here also gets a sample.
constexpr std::string_view kAlignedEnvironments[] = {"aligned", "align", "align*", "gathered",
                                                     "split"};

bool isAlignedEnvironment(std::string_view name) {
    for (const std::string_view aligned : kAlignedEnvironments)
        if (name == aligned)
            return true;
    return false;
}

// True when `word` ("\\right") stands at `at` as a whole command, not as the start of a longer
// one ("\\rightarrow").
bool commandAt(std::string_view s, size_t at, std::string_view word) {
    // `at` may equal the length but not exceed it, or substr throws std::out_of_range. Too short a
    // remainder simply compares unequal.
    if (s.substr(at, word.size()) != word)
        return false;
    // The next character decides: \in matches in "\in C" but not in "\int", where a letter
    // follows. The end of the input also ends a command.
    const size_t after = at + word.size();
    return after >= s.size() || !std::isalpha(static_cast<unsigned char>(s[after]));
}

// Thrown from any depth of the recursion to give up on the whole formula; latexToTypstMath()
// catches it and answers nullopt.
struct Failed {};

// Typst math built item by item: names, letters, numbers, escaped symbols, string literals and
// calls of such items, joined by spaces. A line break is an item of its own and never the last
// one, so the text never ends in a backslash that would escape what follows it (a closing
// parenthesis or the formula's closing "$").
class MathList {
public:
    // Commands that draw nothing arrive as empty items; leaving them out avoids doubled spaces.
    void add(std::string item) {
        if (!item.empty())
            m_items.push_back(std::move(item));
    }
    void addLineBreak() { m_items.emplace_back(kLineBreak); }

    std::string text() const {
        size_t end = m_items.size();
        while (end > 0 && m_items[end - 1] == kLineBreak)
            --end;
        std::string out;
        for (size_t i = 0; i < end; ++i) {
            if (i)
                out.push_back(' ');
            out += m_items[i];
        }
        return out;
    }

private:
    static constexpr std::string_view kLineBreak = "\\";
    std::vector<std::string> m_items;
};

// Parses one formula, once: the cursor only moves forward and is not reset, and a failed parse
// leaves it midway.
class Converter {
public:
    explicit Converter(std::string_view s) : m_s(s) {}

    std::string run() {
        std::string out = sequence(Stop::end);
        if (m_pos != m_s.size())
            throw Failed{};
        return out;
    }

private:
    enum class Stop { end, brace, bracket, right, cell };

    // Groups, arguments and commands nest by recursion: a formula nested deeper than this is
    // printed as its source instead of running the stack out.
    static constexpr int kMaxDepth = 64;

    struct Nesting {
        // Both sequence() and atom() take a level, so a braced group costs two: a letter outside
        // any group stands at depth 2, one inside 31 groups at 64, and a 32nd group throws.
        explicit Nesting(int& depth) : m_depth(depth) {
            if (++m_depth > kMaxDepth) {
                // No destructor runs for an object whose constructor throws, so the count is put
                // back by hand.
                --m_depth;
                throw Failed{};
            }
        }
        ~Nesting() { --m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        int& m_depth;
    };

    bool atEnd() const { return m_pos >= m_s.size(); }
    // Does no bounds check, so atEnd() has to be ruled out first.
    char peek() const { return m_s[m_pos]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

    // "\name" (letters) or "\x" (one other character); the position after it.
    std::string_view command() {
        const size_t start = m_pos; // at the backslash
        ++m_pos;
        if (atEnd())
            throw Failed{};
        // A name runs over letters only, so \alpha2 is alpha and then the number 2, while \{ or \,
        // takes one character. That is one byte: a non-ASCII character after the backslash gives a
        // name no table holds, and the formula fails.
        if (std::isalpha(static_cast<unsigned char>(peek()))) {
            while (!atEnd() && std::isalpha(static_cast<unsigned char>(peek())))
                ++m_pos;
        } else {
            ++m_pos;
        }
        return m_s.substr(start + 1, m_pos - start - 1);
    }

    // Skips white space first, so after a false answer an item starts at the cursor. It is true at
    // the end of the input whatever the stop, so a caller that needs a closing token must still
    // check that it is there.
    bool stopsAt(Stop stop) {
        skipSpace();
        if (atEnd())
            return true;
        const char c = peek();
        switch (stop) {
        // A stray } or \right is no stop here; it goes on to atom(), which throws.
        case Stop::end: return false;
        case Stop::brace: return c == '}';
        case Stop::bracket: return c == ']';
        case Stop::right: return commandAt(m_s, m_pos, "\\right");
        case Stop::cell:
            return c == '&' || m_s.substr(m_pos, 2) == "\\\\" || commandAt(m_s, m_pos, "\\end");
        }
        return false;
    }

    // Converts items up to `stop` and joins them. Each turn of the loop uses up input or throws,
    // so it comes to an end.
    std::string sequence(Stop stop) {
        const Nesting nesting(m_depth);
        MathList out;
        while (!stopsAt(stop)) {
            if (stop != Stop::cell && m_s.substr(m_pos, 2) == "\\\\") {
                m_pos += 2;
                out.addLineBreak();
                continue;
            }
            std::string item = atom();
            // Scripts attach to the item before them.
            for (;;) {
                // An item can carry both scripts, in either order: x_{i,j}^{n+1} becomes x_(i \,
                // j)^(n plus 1). The parentheses group the script for Typst and are not printed.
                skipSpace();
                if (atEnd() || (peek() != '^' && peek() != '_'))
                    break;
                const char mark = peek();
                ++m_pos;
                skipSpace();
                if (atEnd())
                    throw Failed{};
                // A script needs a base: the empty group in {}^{14}C leaves nothing before the ^,
                // so the result is zws^(14) C.
                if (item.empty())
                    item = "zws";
                item += mark;
                item += '(' + argument() + ')';
            }
            out.add(std::move(item));
        }
        return out.text();
    }

    // A braced group's inside, or one single item; never empty.
    std::string argument() {
        skipSpace();
        if (atEnd())
            throw Failed{};
        std::string inner;
        // Bare arguments work like braced ones, so \frac 1 2 equals \frac{1}{2}. An empty result,
        // from {} or a command that draws nothing, becomes zws, a zero-width space, so that the
        // call built around it does not lack an operand.
        if (peek() == '{') {
            ++m_pos;
            inner = sequence(Stop::brace);
            if (atEnd() || peek() != '}')
                throw Failed{};
            ++m_pos;
        } else {
            inner = atom();
        }
        return inner.empty() ? std::string("zws") : inner;
    }

    // The raw text of a braced group (for \text): nested braces are kept.
    std::string rawGroup() {
        skipSpace();
        if (atEnd() || peek() != '{')
            throw Failed{};
        ++m_pos;
        int depth = 1;
        std::string text;
        while (!atEnd()) {
            const char c = peek();
            ++m_pos;
            // Escapes are handled before braces are counted, so \} is text and does not close the
            // group. The backslash goes and the character stays: 5\% gives 5%. Other commands are
            // kept as written, backslash included.
            if (c == '\\' && !atEnd() && std::string_view("{}$%&#_ \\").find(peek()) !=
                                             std::string_view::npos) {
                text.push_back(peek());
                ++m_pos;
                continue;
            }
            if (c == '{')
                ++depth;
            // The outermost closing brace is used up but not returned.
            if (c == '}' && --depth == 0)
                return text;
            text.push_back(c);
        }
        throw Failed{};
    }

    std::string delimiterAfter(std::string_view keyword) {
        skipSpace();
        if (atEnd())
            throw Failed{};
        std::string_view token;
        // A command token keeps its backslash to match the keys of delimiter(); otherwise one
        // character is taken. \left. therefore gives an empty string.
        if (peek() == '\\') {
            const size_t start = m_pos;
            command();
            token = m_s.substr(start, m_pos - start);
        } else {
            token = m_s.substr(m_pos, 1);
            ++m_pos;
        }
        const auto d = delimiter(token);
        if (!d)
            throw Failed{};
        (void)keyword;
        return std::string(*d);
    }

    // Starts at the name after \begin and reads through the matching \end. All cells are collected
    // before anything is written, as the three output forms differ only in how they join the same
    // rows.
    std::string environment() {
        const std::string name = rawGroup();
        const bool isCases = name == "cases";
        const bool isAligned = isAlignedEnvironment(name);
        const auto matrix = matrices().find(name);
        if (!isCases && !isAligned && matrix == matrices().end())
            throw Failed{};
        // One row exists from the start, so rows.back() is valid for the first cell.
        std::vector<std::vector<std::string>> rows(1);
        for (;;) {
            std::string cell = sequence(Stop::cell);
            rows.back().push_back(cell);
            if (atEnd())
                throw Failed{};
            if (peek() == '&') {
                ++m_pos;
                continue;
            }
            if (m_s.substr(m_pos, 2) == "\\\\") {
                m_pos += 2;
                rows.emplace_back();
                continue;
            }
            m_pos += 4; // \end
            if (rawGroup() != name)
                throw Failed{};
            break;
        }
        // A trailing "\\" leaves an empty last row.
        if (rows.size() > 1 && rows.back().size() == 1 && rows.back()[0].empty())
            rows.pop_back();
        std::string out;
        if (isAligned) {
            MathList lines;
            for (size_t r = 0; r < rows.size(); ++r) {
                if (r)
                    lines.addLineBreak();
                for (size_t c = 0; c < rows[r].size(); ++c) {
                    if (c)
                        lines.add("&");
                    lines.add(rows[r][c]);
                }
            }
            return lines.text();
        }
        // Unlike the aligned form, these calls need something in each cell, so zws holds the place
        // of an empty one.
        auto cell = [](const std::string& text) { return text.empty() ? std::string("zws") : text; };
        if (isCases) {
            out = "cases(";
            for (size_t r = 0; r < rows.size(); ++r) {
                out += r ? ", " : "";
                for (size_t c = 0; c < rows[r].size(); ++c)
                    out += (c ? " & " : "") + cell(rows[r][c]);
            }
            return out + ")";
        }
        out = "mat(delim: " + std::string(matrix->second);
        for (size_t r = 0; r < rows.size(); ++r) {
            out += r ? "; " : ", ";
            for (size_t c = 0; c < rows[r].size(); ++c)
                out += (c ? ", " : "") + cell(rows[r][c]);
        }
        return out + ")";
    }

    // Converts one item and uses up at least one character or throws, which sequence() relies on
    // to finish. The result may be empty, for {} or a command that draws nothing, and the callers
    // handle that.
    std::string atom() {
        const Nesting nesting(m_depth);
        skipSpace();
        if (atEnd())
            throw Failed{};
        const unsigned char c = static_cast<unsigned char>(peek());
        if (c == '{') {
            ++m_pos;
            std::string inner = sequence(Stop::brace);
            if (atEnd() || peek() != '}')
                throw Failed{};
            ++m_pos;
            return inner;
        }
        if (c == '\\')
            return commandAtom();
        // Typst reads adjoining letters as one name, so each letter is an item of its own: ab
        // comes out as a b.
        if (std::isalpha(c)) {
            ++m_pos;
            return std::string(1, char(c));
        }
        if (std::isdigit(c)) {
            const size_t start = m_pos;
            // A dot belongs to the number only with a digit after it: 3.14 is one item, while 3.
            // gives 3 and then a separate dot.
            while (!atEnd() && (std::isdigit(static_cast<unsigned char>(peek())) ||
                                (peek() == '.' && m_pos + 1 < m_s.size() &&
                                 std::isdigit(static_cast<unsigned char>(m_s[m_pos + 1])))))
                ++m_pos;
            return std::string(m_s.substr(start, m_pos - start));
        }
        if (c >= 0x80) {
            // A run of non-ASCII characters, as text.
            const size_t start = m_pos;
            // All bytes of a multi-byte UTF-8 character are 0x80 or more, so stopping at the first
            // ASCII byte cuts no character in two.
            while (!atEnd() && static_cast<unsigned char>(peek()) >= 0x80)
                ++m_pos;
            return typstString(m_s.substr(start, m_pos - start));
        }
        ++m_pos;
        // Characters with a role in Typst syntax become names or escapes: a bare parenthesis could
        // close the call around it, a comma could split its arguments, and a slash would build a
        // fraction. Characters not listed, such as a stray }, & or an unescaped #, $ or %, fail
        // the formula instead of reaching the markup.
        switch (c) {
        case '(': return "paren.l";
        case ')': return "paren.r";
        case '[': return "bracket.l";
        case ']': return "bracket.r";
        case '|': return "bar.v";
        case '+': return "plus";
        case '-': return "minus";
        case '=': return "eq";
        case '<': return "lt";
        case '>': return "gt";
        case ',': return "\\,";
        case ';': return "\\;";
        case ':': return "colon";
        case '.': return ".";
        case '!': return "!";
        case '?': return "?";
        case '*': return "ast";
        case '/': return "slash";
        case '\'': return "prime";
        case '~': return "space";
        case '@': return "\\@";
        default: throw Failed{};
        }
    }

    // Forms with a syntax of their own are tried first, then the three command tables; a name
    // found nowhere fails the formula.
    std::string commandAtom() {
        const std::string name(command());
        if (name == "frac" || name == "dfrac" || name == "tfrac" || name == "cfrac") {
            // Two statements, not one expression: C++ does not fix the order in which the operands
            // of + are evaluated, and argument() moves the cursor, so numerator and denominator
            // could change places.
            std::string a = argument();
            std::string b = argument();
            return "frac(" + a + ", " + b + ")";
        }
        if (name == "binom" || name == "dbinom" || name == "tbinom") {
            std::string a = argument();
            std::string b = argument();
            return "binom(" + a + ", " + b + ")";
        }
        // Tested before wrappers(), which also holds sqrt but reads no index: \sqrt[3]{x} becomes
        // root(3, x), and an empty index gives root(zws, x).
        if (name == "sqrt") {
            skipSpace();
            if (!atEnd() && peek() == '[') {
                ++m_pos;
                std::string index = sequence(Stop::bracket);
                if (atEnd())
                    throw Failed{};
                ++m_pos;
                std::string radicand = argument();
                return "root(" + (index.empty() ? std::string("zws") : index) + ", " + radicand +
                       ")";
            }
            return "sqrt(" + argument() + ")";
        }
        if (name == "left") {
            const std::string open = delimiterAfter("left");
            std::string inner = sequence(Stop::right);
            if (atEnd())
                throw Failed{};
            // Steps over \right, six characters, where sequence() stopped.
            m_pos += 6;
            const std::string close = delimiterAfter("right");
            std::string out = "lr(";
            // The cast gives the list a single element type, since only inner is not const. Empty
            // parts add no space: \left( x \right. gives lr(paren.l x), and with all three empty
            // the result is zws.
            for (const std::string* part : {&open, static_cast<const std::string*>(&inner), &close}) {
                if (part->empty())
                    continue;
                if (out.back() != '(')
                    out.push_back(' ');
                out += *part;
            }
            return out == "lr(" ? std::string("zws") : out + ")";
        }
        if (name == "begin")
            return environment();
        // Only an equals sign or \in can be negated here. The whole-command test keeps \not\int
        // from being read as \in followed by a t.
        if (name == "not") {
            skipSpace();
            if (!atEnd() && peek() == '=') {
                ++m_pos;
                return "eq.not";
            }
            if (commandAt(m_s, m_pos, "\\in")) {
                m_pos += 3;
                return "in.not";
            }
            throw Failed{};
        }
        if (const auto it = textCommands().find(name); it != textCommands().end()) {
            const std::string text = typstString(rawGroup());
            if (it->second.empty())
                return text;
            return std::string(it->second) + "(" + text + ")";
        }
        if (const auto it = wrappers().find(name); it != wrappers().end())
            return std::string(it->second) + "(" + argument() + ")";
        if (const auto it = symbols().find(name); it != symbols().end())
            return std::string(it->second);
        throw Failed{};
    }

    // A view, so the source text has to outlive the converter.
    std::string_view m_s;
    // The next unread byte. It is advanced only over characters known to be there, so it does not
    // pass the end.
    size_t m_pos = 0;
    // Open sequence() and atom() calls, counted by Nesting.
    int m_depth = 0;
};

} // namespace

// Empty input, or input that draws nothing, gives zws, so a successful result is not an empty
// string. Only Failed is caught; other exceptions, such as std::bad_alloc, reach the caller.
std::optional<std::string> latexToTypstMath(std::string_view latex) {
    try {
        std::string out = Converter(latex).run();
        return out.empty() ? std::string("zws") : out;
    } catch (const Failed&) {
        return std::nullopt;
    }
}

// Returns LaTeX formulas, not converted ones. Most loops run over the conversion tables, so a new
// entry there gets its sample without a change here. Hash maps promise no order, so nothing should
// depend on the order of the samples.
std::vector<std::string> latexToTypstSamples() {
    std::vector<std::string> out;
    for (const auto& [name, typst] : symbols()) {
        (void)typst;
        // "left." and "right." stand for \left. and \right., taken with \left below.
        if (name.back() == '.')
            continue;
        // The space after the name keeps it apart from the b; without it \alpha would be read as
        // \alphab.
        out.push_back("a \\" + std::string(name) + " b");
    }
    for (const auto& [name, typst] : wrappers()) {
        (void)typst;
        out.push_back("\\" + std::string(name) + "{x} + \\" + std::string(name) + "{x_1 y}");
    }
    for (const auto& [name, typst] : textCommands()) {
        (void)typst;
        // The inner quotes need escaping in typstString(), and the inner braces need the depth
        // count in rawGroup().
        out.push_back("\\" + std::string(name) + "{some \"text\" {here}} x");
    }
    // Pairs each opening with each closing delimiter, 13 by 11, which makes 143 formulas,
    // including mismatched pairs and an invisible delimiter on either or both sides.
    for (const char* open : {"(", "[", "\\{", "|", "\\|", ".", "\\langle", "\\lvert", "\\vert",
                             "\\lVert", "\\Vert", "\\lfloor", "\\lceil"})
        for (const char* close : {")", "]", "\\}", "|", "\\|", ".", "\\rangle", "\\rvert",
                                  "\\rVert", "\\rfloor", "\\rceil"})
            out.push_back(std::string("\\left") + open + " x \\right" + close);
    for (const auto& [name, delimiter] : matrices()) {
        (void)delimiter;
        const std::string env(name);
        // The last cell is left empty and has to come out as zws.
        out.push_back("\\begin{" + env + "} a & b \\\\ c & \\end{" + env + "}");
    }
    for (const std::string_view name : kAlignedEnvironments) {
        const std::string env(name);
        out.push_back("\\begin{" + env + "} a &= b \\\\ &= c \\\\ \\end{" + env + "}");
    }
    out.push_back("f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{else} \\end{cases}");
    // Covers braced arguments, bare ones and an empty group: \frac{}{x^2} becomes frac(zws,
    // x^(2)).
    for (const char* name : {"frac", "dfrac", "tfrac", "cfrac", "binom", "dbinom", "tbinom"})
        out.push_back(std::string("\\") + name + "{a}{b} + \\" + name + " 1 2 + \\" + name +
                      "{}{x^2}");
    // Cases the loops above do not reach, among them an empty root index, a script on an empty
    // group, a trailing line break, and non-ASCII characters both inside and outside \text.
    out.insert(out.end(), {
        "\\sqrt{x} + \\sqrt[3]{x} + \\sqrt[]{x} + \\sqrt 2",
        "a \\not= b \\not\\in C",
        "x^2 + x_i + x_{i,j}^{n+1} + {}^{14}C + x''",
        "(a) [b] |c| + - = < > , ; : . ! ? * / ' ~ @ 3.14",
        "a \\\\ b \\\\",
        "\\sum_{i=1}^{n} \\int_0^\\infty \\lim_{x \\to 0} \\prod\\limits_{k} f",
        "\\text{中文} + 中文 x",
    });
    return out;
}

} // namespace corelib::pdf
