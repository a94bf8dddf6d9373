/*
 * Parses the Mustache texts of a theme into flat node lists and renders them over JSON data within
 * a budget of bytes and time. Loading checks sizes, parses each text, links partials by index and
 * then checks how deep they nest; each stage needs the one before it. Parsed templates are not
 * changed by a render: the context stack, the output and the step count live in a renderer made
 * for that one call. Output passes through a line buffer, because whether a blank line is kept is
 * known only once the line ends.
 */
#include "publishing/theme_templates.h"

#include "publishing/publish_files.h"
#include "publishing/site_config.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace corelib::publishing {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Nodes form a flat list in which a section's body follows its own node, and closing tags leave no
// node. "a{{#s}}b{{/s}}c" becomes text a (0), section s (1, end 3), text b (2), text c (3), so a
// section is skipped by jumping to its end.
struct ThemeTemplates::Node {
    enum class Kind : uint8_t { text, newline, variable, unescaped, section, inverted, partial };
    Kind kind = Kind::text;
    // Sections: the index of the first node after the section's own.
    uint32_t end = 0;
    // Partials: the template's index, or -1 when the theme has none of that name.
    int32_t partial = -1;
    // The text, the line break, or the tag's name.
    std::string text;
};

// Partial nodes hold positions in the vector of templates, so that vector must not be reordered or
// added to once they are linked.
struct ThemeTemplates::Template {
    std::string name;
    std::vector<Node> nodes;
};

namespace {

using Node = ThemeTemplates::Node;
using Kind = Node::Kind;

// Whole multiples of a MiB are shortened, anything else stays exact: 1048576 gives "1 MiB",
// 1572864 gives "1572864 bytes".
std::string describeBytes(uint64_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string fileName(const std::string& name) {
    return "\"" + name + ".mustache\"";
}

// The cast matters: where char is signed, UTF-8 bytes above 0x7F are negative, and passing those
// to std::isspace is undefined.
bool isSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// "{{=<% %>=}}": both delimiters without whitespace or '='.
bool parseDelimiters(const std::string& contents, std::string& begin, std::string& end) {
    // Five characters is the shortest possible form: '=', one character, a space, one character,
    // '='. The caller has already trimmed the contents and seen the leading '='.
    if (contents.size() < 5 || contents.back() != '=')
        return false;
    const std::string inner = trim(std::string_view(contents).substr(1, contents.size() - 2));
    // The split is at the first space, so a third word stays inside the second delimiter and is
    // refused by the whitespace test below.
    const size_t space = inner.find(' ');
    if (space == std::string::npos)
        return false;
    const size_t next = inner.find_first_not_of(' ', space + 1);
    if (next == std::string::npos)
        return false;
    const std::string first = inner.substr(0, space);
    const std::string second = inner.substr(next);
    const auto valid = [](const std::string& d) {
        return !d.empty() &&
               std::none_of(d.begin(), d.end(), [](char c) { return c == '=' || isSpace(c); });
    };
    if (!valid(first) || !valid(second))
        return false;
    // Assigned only after both have passed, so a refused tag leaves the caller's delimiters as
    // they were.
    begin = first;
    end = second;
    return true;
}

// One template's text into its nodes; sections are refused beyond `maxDepth` as soon as they
// open, so a hostile nest costs no more than the depth allowed.
std::vector<Node> parseTemplate(const std::string& name, const std::string& input, int maxDepth) {
    const auto refuse = [&](const std::string& why) -> CallError {
        return CallError("theme template " + fileName(name) + " " + why);
    };
    // The position reported is a byte offset from the start of the template, counted from 0.
    const auto unreadable = [&](const std::string& why, size_t at) -> CallError {
        return refuse("cannot be read: " + why + " at " + std::to_string(at));
    };

    std::vector<Node> nodes;
    // Indices rather than pointers, as the node vector may reallocate while sections are still
    // open.
    std::vector<size_t> open; // indices of the sections not closed yet
    std::string begin = "{{";
    std::string end = "}}";
    // True while the delimiters are the default pair; only then does a third '{' start an
    // unescaped tag.
    bool braces = true;
    std::string text;
    // Pending text has to become a node before any line break or tag does, or the nodes would lose
    // the order of the source.
    const auto flushText = [&] {
        if (!text.empty()) {
            nodes.push_back({Kind::text, 0, -1, std::move(text)});
            text.clear();
        }
    };

    const size_t size = input.size();
    size_t pos = 0;
    while (pos < size) {
        // Near the end of the input, compare sees fewer characters than the delimiter has and
        // reports a difference, so no separate bounds check is needed.
        if (input.compare(pos, begin.size(), begin) != 0) {
            const char c = input[pos];
            if (c == '\r' || c == '\n') {
                flushText();
                // "\r\n" is one node of two bytes, a lone '\r' or '\n' one of a single byte. The
                // original break is stored, so output keeps the template's line endings.
                const size_t length = c == '\r' && pos + 1 < size && input[pos + 1] == '\n' ? 2 : 1;
                nodes.push_back({Kind::newline, 0, -1, input.substr(pos, length)});
                pos += length;
            } else {
                text += c;
                ++pos;
            }
            continue;
        }
        flushText();
        const size_t tagStart = pos;
        size_t contentsAt = pos + begin.size();
        const bool triple = braces && contentsAt < size && input[contentsAt] == begin[0];
        const std::string closing = triple ? std::string("}}}") : end;
        if (triple)
            ++contentsAt;
        // The search runs across line breaks, and breaks inside a tag make no newline node.
        const size_t tagEnd = input.find(closing, contentsAt);
        if (tagEnd == std::string::npos)
            throw unreadable("unclosed tag", tagStart);
        const std::string contents =
            trim(std::string_view(input).substr(contentsAt, tagEnd - contentsAt));
        // Moves on by the length of the closing delimiter this tag was read with, before a set
        // delimiter tag can replace it.
        pos = tagEnd + closing.size();

        if (!contents.empty() && contents[0] == '=') {
            if (!parseDelimiters(contents, begin, end))
                throw unreadable("invalid set delimiter tag", tagStart);
            // "{{=<% %>=}}" turns triple braces off, and "<%={{ }}=%>" turns them on again.
            braces = begin == "{{" && end == "}}";
            continue;
        }
        if (triple) {
            nodes.push_back({Kind::unescaped, 0, -1, contents});
            continue;
        }
        const char sigil = contents.empty() ? '\0' : contents[0];
        // Trimmed a second time so "{{# items }}" is named "items". Empty contents have no sigil
        // to remove, and substr(1) on them would throw; they end up as a variable with an empty
        // name.
        const std::string tagName = trim(std::string_view(contents).substr(sigil ? 1 : 0));
        switch (sigil) {
        case '#':
        case '^':
            // Tested before the section is added: with a limit of 8 the eighth nested section
            // opens and the ninth is refused.
            if (int(open.size()) >= maxDepth)
                throw refuse("nests sections more than " + std::to_string(maxDepth) +
                             " levels deep");
            // The size before the push is the index the section's node is about to take.
            open.push_back(nodes.size());
            nodes.push_back({sigil == '#' ? Kind::section : Kind::inverted, 0, -1, tagName});
            break;
        case '/':
            if (open.empty())
                throw unreadable("section \"" + tagName + "\" closed but never opened", tagStart);
            // Sections must close innermost first: "{{#a}}{{#b}}{{/a}}" is refused because b is
            // still open.
            if (nodes[open.back()].text != tagName)
                throw unreadable("section \"" + nodes[open.back()].text + "\" closed as \"" +
                                     tagName + "\"",
                                 tagStart);
            // One past the last body node. For an empty section this is simply the index after the
            // section itself.
            nodes[open.back()].end = uint32_t(nodes.size());
            open.pop_back();
            break;
        case '>':
            // The index stays -1 until all templates are parsed, as the name may belong to one
            // that comes later.
            nodes.push_back({Kind::partial, 0, -1, tagName});
            break;
        case '&':
            nodes.push_back({Kind::unescaped, 0, -1, tagName});
            break;
        // Comments leave no node, so unlike a rendered section they do not by themselves cause a
        // blank line to be dropped.
        case '!':
            break;
        default:
            // Uses the whole contents, since here the first character is part of the name and not
            // a sigil.
            nodes.push_back({Kind::variable, 0, -1, contents});
        }
    }
    flushText();
    if (!open.empty())
        throw refuse("cannot be read: section \"" + nodes[open.back()].text + "\" is never closed");
    return nodes;
}

// The longest chain of partials from each template; a chain longer than `maxDepth` (a template
// that includes itself makes one without end) is refused, naming the template it starts from.
void checkPartialDepth(const std::vector<ThemeTemplates::Template>& templates, int maxDepth) {
    std::vector<std::vector<int32_t>> includes(templates.size());
    for (size_t i = 0; i < templates.size(); ++i) {
        for (const Node& node : templates[i].nodes)
            if (node.kind == Kind::partial && node.partial >= 0)
                includes[i].push_back(node.partial);
        // Sorting brings repeated includes together for unique to remove, so a partial used many
        // times in one template is followed once.
        std::sort(includes[i].begin(), includes[i].end());
        includes[i].erase(std::unique(includes[i].begin(), includes[i].end()), includes[i].end());
    }
    // Depth below each template once known; a walk never goes deeper than maxDepth + 1.
    std::vector<int> depth(templates.size(), -1);
    // Gives the longest chain of partials below t, where level counts the partials taken to reach
    // it. If a includes b and b includes c, then c has 0, b 1 and a 2. A result over the limit
    // makes each caller's result exceed it too, so it reaches the loop below and is refused.
    const std::function<int(int32_t, int)> walk = [&](int32_t t, int level) -> int {
        if (depth[size_t(t)] >= 0)
            return depth[size_t(t)];
        // Stops the recursion on a cycle, whose members never get a remembered depth.
        if (level > maxDepth)
            return maxDepth + 1;
        int below = 0;
        for (int32_t next : includes[size_t(t)]) {
            below = std::max(below, 1 + walk(next, level + 1));
            if (below > maxDepth)
                return below; // not remembered: it depends on the path that led here
        }
        depth[size_t(t)] = below;
        return below;
    };
    // Each template is a starting point, because any of them can be rendered by name and not only
    // through another.
    for (size_t i = 0; i < templates.size(); ++i)
        if (walk(int32_t(i), 0) > maxDepth)
            throw CallError("theme template " + fileName(templates[i].name) +
                            " nests partials more than " + std::to_string(maxDepth) +
                            " levels deep");
}

} // namespace

// Both are defined here because the header only declares Template, and the vector of them needs
// the complete type to be built and destroyed.
ThemeTemplates::ThemeTemplates() = default;
ThemeTemplates::~ThemeTemplates() = default;

std::shared_ptr<const ThemeTemplates>
ThemeTemplates::fromTexts(const std::map<std::string, std::string>& templates,
                          const TemplateLimits& limits) {
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<ThemeTemplates> out(new ThemeTemplates());
    out->m_limits = limits;
    uint64_t total = 0;
    for (const auto& [name, text] : templates) {
        if (text.size() > limits.maxTemplateBytes)
            throw CallError("theme template " + fileName(name) + " is larger than " +
                            describeBytes(limits.maxTemplateBytes));
        // Sizes are summed in a pass of their own, so a set over the total is refused before any
        // parsing is done.
        total += text.size();
        if (total > limits.maxTotalBytes)
            throw CallError("the theme's templates are larger than " +
                            describeBytes(limits.maxTotalBytes) + " in all");
    }
    // The map keeps names sorted, and so does m_templates.
    for (const auto& [name, text] : templates)
        out->m_templates.push_back({name, parseTemplate(name, text, limits.maxSectionDepth)});
    // Linking waits until the vector is full: find needs all names present and in order. A name
    // that matches nothing keeps -1 and renders nothing.
    for (Template& t : out->m_templates) {
        for (Node& node : t.nodes) {
            if (node.kind != Kind::partial)
                continue;
            if (const Template* included = out->find(node.text))
                node.partial = int32_t(included - out->m_templates.data());
        }
    }
    // Follows the indices set just above; run earlier it would see no partials at all.
    checkPartialDepth(out->m_templates, limits.maxPartialDepth);
    return out;
}

std::shared_ptr<const ThemeTemplates> ThemeTemplates::load(const fs::path& themeDir,
                                                           const TemplateLimits& limits) {
    std::map<std::string, std::string> texts;
    uint64_t total = 0;
    std::error_code ec;
    // Only the top level of the folder is listed. A failed open or increment sets ec and ends the
    // loop, to be reported after it.
    for (fs::directory_iterator it(themeDir, ec), endIt; !ec && it != endIt; it.increment(ec)) {
        const fs::path& file = it->path();
        if (file.extension() != ".mustache")
            continue;
        const std::string name = file.stem().string();
        if (!isTemplateName(name))
            continue;
        const std::optional<fs::path> inside = fileInside(themeDir, file.filename().string());
        if (!inside)
            continue;
        // Sizes first, so a huge file is refused before it is read.
        const uint64_t size = fs::file_size(*inside, ec);
        if (ec)
            throw CallError("theme template " + fileName(name) + " cannot be read");
        if (size > limits.maxTemplateBytes)
            throw CallError("theme template " + fileName(name) + " is larger than " +
                            describeBytes(limits.maxTemplateBytes));
        total += size;
        if (total > limits.maxTotalBytes)
            throw CallError("the theme's templates are larger than " +
                            describeBytes(limits.maxTotalBytes) + " in all");
        std::optional<std::string> text = readFileBytes(*inside);
        if (!text)
            throw CallError("theme template " + fileName(name) + " cannot be read");
        texts.emplace(name, std::move(*text));
    }
    // Without this check a listing that broke off halfway would pass for a complete theme with
    // fewer templates.
    if (ec)
        throw CallError("the theme folder cannot be read: " + ec.message());
    // The limits are applied again there to the bytes actually read, which covers a file that grew
    // after its size was taken.
    return fromTexts(texts, limits);
}

// A binary search that relies on m_templates being sorted by name. The pointer refers into that
// vector and lasts as long as this object does.
const ThemeTemplates::Template* ThemeTemplates::find(const std::string& name) const {
    const auto it =
        std::lower_bound(m_templates.begin(), m_templates.end(), name,
                         [](const Template& a, const std::string& n) { return a.name < n; });
    return it != m_templates.end() && it->name == name ? &*it : nullptr;
}

bool ThemeTemplates::has(const std::string& name) const {
    return find(name) != nullptr;
}

// One render: the output so far, the line being built (a line that held a section tag and
// stays blank is dropped, as the library the themes were written for does), the context stack.
class TemplateRenderer {
public:
    // Keeps references only, so the templates and the budget must outlive the renderer. Each
    // renderer serves one run, which moves its output away.
    TemplateRenderer(const ThemeTemplates& themes, const RenderBudget& budget)
        : m_themes(themes), m_budget(budget) {}

    std::string run(const ThemeTemplates::Template& t, const json& data) {
        m_stack.push_back(&data);
        walk(t, 0, t.nodes.size(), 0);
        // The last line may have no line break after it; without this call it would stay in the
        // buffer and be lost.
        endLine(nullptr);
        return std::move(m_out);
    }

private:
    using Template = ThemeTemplates::Template;

    // Renders the nodes from `from` up to but not including `to`. Bodies and partials come back
    // here recursively, and both kinds of nesting were limited when the templates were read.
    void walk(const Template& t, size_t from, size_t to, int partialDepth) {
        for (size_t i = from; i < to;) {
            step();
            const Node& node = t.nodes[i];
            switch (node.kind) {
            case Kind::text:
                append(node.text);
                ++i;
                break;
            case Kind::newline:
                endLine(&node.text);
                ++i;
                break;
            case Kind::variable:
            case Kind::unescaped:
                if (const json* value = lookup(node.text))
                    appendValue(*value, node.kind == Kind::variable);
                ++i;
                break;
            case Kind::section:
            case Kind::inverted: {
                const json* value = lookup(node.text);
                const bool shown = value && !isFalsy(*value);
                // A section renders when its value counts as true, an inverted one when it is
                // missing or counts as false.
                if (shown == (node.kind == Kind::section))
                    section(t, i, value, partialDepth);
                // The body is passed over in both cases, since section() has already rendered it
                // if it was due.
                i = node.end;
                break;
            }
            case Kind::partial:
                if (node.partial >= 0) {
                    // Checked when the templates were read; kept so no path can recurse.
                    if (partialDepth >= m_themes.m_limits.maxPartialDepth)
                        throw CallError("theme template " + fileName(t.name) +
                                        " nests partials too deep");
                    const Template& included = m_themes.m_templates[size_t(node.partial)];
                    // The partial shares the context stack and the line being built, so it sees
                    // the caller's current item and continues its line.
                    walk(included, 0, included.nodes.size(), partialDepth + 1);
                }
                ++i;
                break;
            }
        }
    }

    // Renders the body once per array item, or once for anything else. The flag is set before and
    // after each pass because the opening and closing tags may stand on different lines, and
    // endLine clears it in between. "{{#items}}\n- {{.}}\n{{/items}}\n" over ["a","b"] gives "-
    // a\n- b\n": both tag lines vanish.
    void section(const Template& t, size_t at, const json* value, int partialDepth) {
        const size_t from = at + 1;
        const size_t to = t.nodes[at].end;
        if (value && value->is_array() && !value->empty()) {
            for (const json& item : *value) {
                // Counted per item as well, so a long array with an empty body still reaches the
                // deadline and stop checks.
                step();
                m_sectionTag = true;
                m_stack.push_back(&item);
                walk(t, from, to, partialDepth);
                m_stack.pop_back();
                m_sectionTag = true;
            }
            return;
        }
        m_sectionTag = true;
        // A missing value, possible for an inverted section, adds no level, so names in the body
        // resolve as they do outside it.
        if (value)
            m_stack.push_back(value);
        walk(t, from, to, partialDepth);
        if (value)
            m_stack.pop_back();
        m_sectionTag = true;
    }

    // Zero, an empty string and an empty object all count as true.
    static bool isFalsy(const json& value) {
        return value.is_null() || (value.is_boolean() && !value.get<bool>()) ||
               (value.is_array() && value.empty());
    }

    // Strings, numbers and arrays on the stack have no members, so a lookup passes them by. A key
    // that holds null is found, and hides the same key further out.
    static const json* member(const json& item, const std::string& name) {
        if (!item.is_object())
            return nullptr;
        const auto it = item.find(name);
        return it == item.end() ? nullptr : &*it;
    }

    const json* lookup(const std::string& name) const {
        // The stack is never empty here: run pushes the page data before the first node is walked.
        if (name == ".")
            return m_stack.back();
        if (name.find('.') == std::string::npos) {
            for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
                if (const json* value = member(**it, name))
                    return value;
            return nullptr;
        }
        // "a.b.c" is looked up whole from each level of the stack in turn.
        std::vector<std::string> parts;
        std::istringstream in(name);
        for (std::string part; std::getline(in, part, '.');)
            parts.push_back(part);
        // With {"a":{"b":1}} outside and {"a":{}} inside, "a.b" fails on the inner level and is
        // then found outside as 1.
        for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
            const json* value = *it;
            for (const std::string& part : parts)
                if (!(value = member(*value, part)))
                    break;
            if (value)
                return value;
        }
        return nullptr;
    }

    // Booleans, null, arrays and objects print nothing. Numbers appear as JSON writes them, such
    // as 3 or 1.5.
    void appendValue(const json& value, bool escaped) {
        if (value.is_string()) {
            const std::string& text = value.get_ref<const std::string&>();
            escaped ? appendEscaped(text) : append(text);
        } else if (value.is_number()) {
            const std::string text = value.dump();
            escaped ? appendEscaped(text) : append(text);
        }
    }

    // The first pass works out the escaped size so the budget is checked before anything is added:
    // "a<b" is 3 bytes plus 3, matching "a&lt;b". The two switches must stay in step, or the check
    // would be made against the wrong size.
    void appendEscaped(std::string_view text) {
        size_t grown = text.size();
        for (char c : text) {
            switch (c) {
            case '&':
                grown += 4;
                break;
            case '<':
            case '>':
                grown += 3;
                break;
            case '"':
            case '\'':
                grown += 5;
                break;
            default:
                break;
            }
        }
        reserve(grown);
        for (char c : text) {
            switch (c) {
            case '&':
                m_line += "&amp;";
                break;
            case '<':
                m_line += "&lt;";
                break;
            case '>':
                m_line += "&gt;";
                break;
            case '"':
                m_line += "&quot;";
                break;
            case '\'':
                m_line += "&apos;";
                break;
            default:
                m_line += c;
            }
        }
    }

    // Text goes to the line buffer and not to m_out, as endLine may still drop the line.
    void append(std::string_view text) {
        reserve(text.size());
        m_line.append(text);
    }

    // Refuses output past the budget before a byte of it is kept.
    void reserve(size_t more) {
        // The unfinished line counts too. Output of exactly the maximum is allowed; one byte more
        // is refused.
        if (m_out.size() + m_line.size() + more > m_budget.maxOutputBytes)
            throw PageOverBudget("the page is larger than " +
                                 describeBytes(m_budget.maxOutputBytes));
    }

    // Moves the buffered line to the output, or drops it with its break when it is blank and held
    // a rendered section's tag. The line break is null at the end of the page. An empty line
    // counts as blank.
    void endLine(const std::string* lineBreak) {
        const bool blank =
            std::all_of(m_line.begin(), m_line.end(), [](char c) { return c == ' ' || c == '\t'; });
        if (!(m_sectionTag && blank)) {
            if (lineBreak)
                reserve(lineBreak->size());
            m_out += m_line;
            if (lineBreak)
                m_out += *lineBreak;
        }
        m_line.clear();
        // The flag describes one line only; left set, it would make the next blank line of plain
        // text disappear.
        m_sectionTag = false;
    }

    // The clock and the stop flag are asked every 256 steps: cheap, and still within a
    // millisecond or so of the budget running out.
    void step() {
        // The low eight bits are zero at steps 256, 512 and so on, so a render of fewer than 256
        // steps never asks.
        if ((++m_steps & 0xFF) != 0)
            return;
        // The stop function is optional, and calling an empty std::function would throw. It comes
        // before the clock, so a stopped render that is also late ends with RenderStopped.
        if (m_budget.stopped && m_budget.stopped())
            throw RenderStopped();
        if (Clock::now() > m_budget.deadline)
            throw PageOverBudget("the page took too long to render");
    }

    const ThemeTemplates& m_themes;
    const RenderBudget& m_budget;
    // The innermost context is at the back. The pointers refer into the caller's data, which must
    // stay unchanged during the render.
    std::vector<const json*> m_stack;
    std::string m_out;
    std::string m_line;
    bool m_sectionTag = false;
    uint64_t m_steps = 0;
};

// Changes nothing in the templates, so one parsed theme can serve many pages.
std::string ThemeTemplates::render(const std::string& name, const json& data,
                                   const RenderBudget& budget) const {
    const Template* t = find(name);
    if (!t)
        throw CallError("the theme has no template " + name + ".mustache");
    return TemplateRenderer(*this, budget).run(*t, data);
}

} // namespace corelib::publishing
