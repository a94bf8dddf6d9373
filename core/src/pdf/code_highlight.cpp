#include "pdf/code_highlight.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace corelib::pdf {

namespace {

struct Language {
    std::vector<std::string_view> names;
    std::string_view keywords;
    std::vector<std::string_view> lineComments;
    std::string_view blockOpen;
    std::string_view blockClose;
    std::string_view quotes;
    // Quotes whose strings may run over several lines.
    std::string_view multilineQuotes;
    bool caseInsensitive = false;
    bool tripleQuotes = false;
    // Quotes inside which a backslash escapes nothing.
    std::string_view rawQuotes;
};

constexpr std::string_view kCKeywords =
    "auto break case char const continue default do double else enum extern float for goto if "
    "inline int long register restrict return short signed sizeof static struct switch typedef "
    "union unsigned void volatile while bool true false NULL";

const std::vector<Language>& languages() {
    static const std::vector<Language> all = {
        {{"c", "h"}, kCKeywords, {"//"}, "/*", "*/", "\"'", "", false, false},
        {{"cpp", "c++", "cc", "cxx", "hpp", "hxx", "hh"},
         "alignas alignof and auto bool break case catch char char8_t char16_t char32_t class "
         "co_await co_return co_yield concept const consteval constexpr constinit const_cast "
         "continue decltype default delete do double dynamic_cast else enum explicit export "
         "extern false float for friend goto if inline int long mutable namespace new noexcept "
         "not nullptr operator or override final private protected public register "
         "reinterpret_cast requires return short signed sizeof static static_assert static_cast "
         "struct switch template this thread_local throw true try typedef typeid typename union "
         "unsigned using virtual void volatile wchar_t while",
         {"//"}, "/*", "*/", "\"'", "", false, false},
        {{"cs", "csharp", "c#"},
         "abstract as base bool break byte case catch char checked class const continue decimal "
         "default delegate do double else enum event explicit extern false finally fixed float for "
         "foreach goto if implicit in int interface internal is lock long namespace new null "
         "object operator out override params private protected public readonly ref return sbyte "
         "sealed short sizeof stackalloc static string struct switch this throw true try typeof "
         "uint ulong unchecked unsafe ushort using var virtual void volatile while async await",
         {"//"}, "/*", "*/", "\"'", "", false, false},
        {{"java"},
         "abstract assert boolean break byte case catch char class const continue default do "
         "double else enum extends final finally float for goto if implements import instanceof "
         "int interface long native new package private protected public return short static "
         "strictfp super switch synchronized this throw throws transient try void volatile while "
         "true false null var record",
         {"//"}, "/*", "*/", "\"'", "", false, false},
        {{"js", "javascript", "jsx", "mjs", "ts", "typescript", "tsx"},
         "async await break case catch class const continue debugger default delete do else "
         "export extends false finally for from function if import in instanceof let new null of "
         "return static super switch this throw true try typeof undefined var void while with "
         "yield interface type enum implements private public protected readonly as",
         {"//"}, "/*", "*/", "\"'`", "`", false, false},
        {{"py", "python", "python3"},
         "and as assert async await break class continue def del elif else except False finally "
         "for from global if import in is lambda None nonlocal not or pass raise return True try "
         "while with yield self",
         {"#"}, "", "", "\"'", "", false, true},
        {{"rs", "rust"},
         "as async await break const continue crate dyn else enum extern false fn for if impl in "
         "let loop match mod move mut pub ref return self Self static struct super trait true type "
         "unsafe use where while",
         {"//"}, "/*", "*/", "\"'", "\"", false, false},
        {{"go", "golang"},
         "break case chan const continue default defer else fallthrough for func go goto if "
         "import interface map package range return select struct switch type var true false nil",
         {"//"}, "/*", "*/", "\"'`", "`", false, false},
        {{"kt", "kotlin"},
         "as break class continue do else false for fun if in interface is null object package "
         "return super this throw true try typealias typeof val var when while",
         {"//"}, "/*", "*/", "\"'", "", false, false},
        {{"swift"},
         "as break case catch class continue default defer do else enum extension false for func "
         "guard if import in init let nil protocol return self static struct switch throw throws "
         "true try var where while",
         {"//"}, "/*", "*/", "\"", "", false, false},
        {{"sh", "bash", "shell", "zsh", "console"},
         "if then else elif fi case esac for while until do done in function return export local "
         "echo exit",
         {"#"}, "", "", "\"'", "\"'", false, false, "'"},
        {{"sql"},
         "select from where and or not insert into values update set delete create table index "
         "view drop alter add primary key foreign references join left right inner outer on as "
         "group by order having limit offset union all distinct null is in like between case "
         "when then else end exists begin commit rollback",
         {"--"}, "/*", "*/", "'\"", "", true, false, "'\""},
        {{"json", "jsonc"}, "true false null", {"//"}, "/*", "*/", "\"", "", false, false},
        {{"php"},
         "abstract and array as break case catch class clone const continue declare default do "
         "echo else elseif empty enum extends final finally fn for foreach function global if "
         "implements include instanceof interface isset match namespace new null private "
         "protected public readonly require return static switch throw trait try use var while "
         "true false",
         {"//", "#"}, "/*", "*/", "\"'", "", false, false},
        {{"rb", "ruby"},
         "alias and begin break case class def defined do else elsif end ensure false for if in "
         "module next nil not or redo rescue retry return self super then true undef unless "
         "until when while yield",
         {"#"}, "", "", "\"'", "", false, false},
        {{"css", "scss", "less"}, "", {}, "/*", "*/", "\"'", "", false, false},
        {{"html", "xml", "svg", "xhtml", "vue"}, "", {}, "<!--", "-->", "\"", "", false, false},
        {{"yaml", "yml", "toml", "ini"}, "true false null yes no", {"#"}, "", "", "\"'", "", false,
         false},
    };
    return all;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool isWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool isWordPart(char c) {
    return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

class Tokens {
public:
    void add(CodeTokenKind kind, std::string_view text) {
        // Tokens end at line ends, so each line is its own list.
        for (size_t start = 0; start <= text.size();) {
            const size_t newline = text.find('\n', start);
            const auto piece = text.substr(start, newline == std::string_view::npos
                                                      ? std::string_view::npos
                                                      : newline - start);
            if (!piece.empty()) {
                auto& line = m_lines.back();
                if (!line.empty() && line.back().kind == kind)
                    line.back().text += piece;
                else
                    line.push_back({kind, std::string(piece)});
            }
            if (newline == std::string_view::npos)
                break;
            m_lines.emplace_back();
            start = newline + 1;
        }
    }
    std::vector<std::vector<CodeToken>> take() { return std::move(m_lines); }

private:
    std::vector<std::vector<CodeToken>> m_lines{1};
};

} // namespace

std::optional<std::vector<std::vector<CodeToken>>> highlightCode(std::string_view language,
                                                                 std::string_view code) {
    const std::string name = lowered(language);
    const Language* lang = nullptr;
    for (const auto& candidate : languages())
        if (std::find(candidate.names.begin(), candidate.names.end(), name) != candidate.names.end())
            lang = &candidate;
    if (!lang)
        return std::nullopt;
    std::set<std::string, std::less<>> keywords;
    for (size_t start = 0; start < lang->keywords.size();) {
        size_t end = lang->keywords.find(' ', start);
        if (end == std::string_view::npos)
            end = lang->keywords.size();
        keywords.emplace(lang->keywords.substr(start, end - start));
        start = end + 1;
    }

    Tokens out;
    const auto startsAt = [&](size_t i, std::string_view s) {
        return !s.empty() && code.substr(i, s.size()) == s;
    };
    size_t i = 0;
    while (i < code.size()) {
        const char c = code[i];
        if (startsAt(i, lang->blockOpen)) {
            const size_t close = code.find(lang->blockClose, i + lang->blockOpen.size());
            const size_t end = close == std::string_view::npos ? code.size()
                                                               : close + lang->blockClose.size();
            out.add(CodeTokenKind::comment, code.substr(i, end - i));
            i = end;
            continue;
        }
        const bool lineComment =
            std::any_of(lang->lineComments.begin(), lang->lineComments.end(),
                        [&](std::string_view marker) { return startsAt(i, marker); }) &&
            // A shell's "#" starts a comment only at the start of a word ("$#" does not).
            (code[i] != '#' || i == 0 ||
             std::isspace(static_cast<unsigned char>(code[i - 1])));
        if (lineComment) {
            const size_t end = std::min(code.find('\n', i), code.size());
            out.add(CodeTokenKind::comment, code.substr(i, end - i));
            i = end;
            continue;
        }
        if (lang->quotes.find(c) != std::string_view::npos) {
            const bool triple = lang->tripleQuotes && code.substr(i, 3) == std::string(3, c);
            const bool multiline = triple || lang->multilineQuotes.find(c) != std::string_view::npos;
            const std::string close = triple ? std::string(3, c) : std::string(1, c);
            size_t k = i + close.size();
            size_t end = std::string_view::npos;
            while (k < code.size()) {
                if (code[k] == '\\' && lang->rawQuotes.find(c) == std::string_view::npos) {
                    k += 2;
                    continue;
                }
                if (code[k] == '\n' && !multiline)
                    break;
                if (code.substr(k, close.size()) == close) {
                    end = k + close.size();
                    break;
                }
                ++k;
            }
            // In Rust "'" is a character ('x', '\n') or starts a lifetime ('a).
            if (c == '\'' && lang->names.front() == "rs" && end != std::string_view::npos &&
                i + 1 < code.size() && code[i + 1] != '\\') {
                size_t next = i + 2;
                while (next < code.size() && (static_cast<unsigned char>(code[next]) & 0xC0) == 0x80)
                    ++next;
                if (end != next + 1)
                    end = std::string_view::npos;
            }
            if (end == std::string_view::npos && !multiline) {
                // Not closed on its line: a lone quote (a Rust lifetime, an apostrophe).
                out.add(CodeTokenKind::plain, code.substr(i, 1));
                ++i;
                continue;
            }
            end = std::min(end, code.size());
            out.add(CodeTokenKind::string, code.substr(i, end - i));
            i = end;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) && (i == 0 || !isWordPart(code[i - 1]))) {
            size_t end = i;
            while (end < code.size() && (isWordPart(code[end]) || code[end] == '.'))
                ++end;
            out.add(CodeTokenKind::number, code.substr(i, end - i));
            i = end;
            continue;
        }
        if (isWordStart(c)) {
            size_t end = i;
            while (end < code.size() && isWordPart(code[end]))
                ++end;
            const auto word = code.substr(i, end - i);
            const bool keyword = lang->caseInsensitive ? keywords.count(lowered(word)) > 0
                                                       : keywords.count(word) > 0;
            // A name right before "(" is a call or a definition.
            const bool call = !keyword && end < code.size() && code[end] == '(';
            out.add(keyword ? CodeTokenKind::keyword
                            : call ? CodeTokenKind::function : CodeTokenKind::plain,
                    word);
            i = end;
            continue;
        }
        out.add(CodeTokenKind::plain, code.substr(i, 1));
        ++i;
    }
    return out.take();
}

} // namespace corelib::pdf
