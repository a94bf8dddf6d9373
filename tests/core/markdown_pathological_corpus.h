#pragma once

// Texts that make a careless Markdown scanner slow: openers that never close, closers that never
// open, very long runs, deep nesting and constructs whose scan could reach the end of the text
// from every position. Each is built to a chosen length in UTF-16 units (all ASCII, so the same
// in UTF-8 bytes). Shared by the Markdown tests (a generous bound) and the benchmark (the real
// figures).

#include <cstddef>
#include <string>
#include <vector>

namespace markdown_pathological {

// `unit` repeated until the text is `units` long (the last copy cut short).
inline std::u16string repeat(std::u16string_view unit, size_t units) {
    std::u16string out;
    out.reserve(units);
    while (out.size() < units)
        out.append(unit.substr(0, std::min(unit.size(), units - out.size())));
    return out;
}

// `open` n times, `middle` (its last unit repeated to make up the length), `close` n times,
// with n as large as the length allows.
inline std::u16string nested(std::u16string_view open, std::u16string_view middle,
                             std::u16string_view close, size_t units) {
    const size_t n = (units - std::min(units, middle.size())) / (open.size() + close.size());
    std::u16string out;
    out.reserve(units);
    for (size_t i = 0; i < n; ++i)
        out += open;
    out += middle;
    out.append(units - std::min(units, n * (open.size() + close.size()) + middle.size()),
               middle.empty() ? u' ' : middle.back());
    for (size_t i = 0; i < n; ++i)
        out += close;
    return out;
}

// `head` once, then `unit` repeated up to the length.
inline std::u16string headed(std::u16string_view head, std::u16string_view unit, size_t units) {
    std::u16string out(head);
    out += repeat(unit, units - std::min(units, out.size()));
    return out;
}

struct Case {
    const char* name; // also the benchmark's name: letters, digits and underscores
    std::u16string (*make)(size_t units);
};

inline const std::vector<Case>& corpus() {
    static const std::vector<Case> cases = {
        // Raw HTML whose closer never comes, on many lines of one paragraph and on one line.
        {"unclosed_comment_lines", [](size_t n) { return repeat(u"a<!--\n", n); }},
        {"unclosed_comment_one_line", [](size_t n) { return repeat(u"a<!--", n); }},
        {"unclosed_cdata", [](size_t n) { return repeat(u"a<![CDATA[\n", n); }},
        {"unclosed_processing_instruction", [](size_t n) { return repeat(u"a<?\n", n); }},
        {"unclosed_declaration", [](size_t n) { return repeat(u"a<!A\n", n); }},
        {"unclosed_attribute_quote", [](size_t n) { return headed(u"a<b c=\"", u"<b c='x ", n); }},
        {"open_tags_with_attributes", [](size_t n) { return repeat(u"<a b=c d ", n); }},
        // Brackets.
        {"bracket_then_brace", [](size_t n) { return repeat(u"[a]{", n); }},
        {"open_brackets", [](size_t n) { return repeat(u"[", n); }},
        {"close_brackets", [](size_t n) { return repeat(u"a]", n); }},
        {"nested_brackets", [](size_t n) { return nested(u"[", u"a", u"]", n); }},
        {"nested_brackets_with_definition",
         [](size_t n) { return headed(u"[a]: /u\n\n", u"[[[[[[[[[[[[[[[[a]]]]]]]]]]]]]]]] ", n); }},
        {"unclosed_image_links", [](size_t n) { return repeat(u"![a](b", n); }},
        {"unclosed_angle_destinations", [](size_t n) { return repeat(u"[a](<b", n); }},
        {"nested_images", [](size_t n) { return nested(u"![", u"a", u"](b)", n); }},
        {"links_after_open_brackets", [](size_t n) { return nested(u"[", u"", u"[a](b)", n); }},
        {"bracket_paren_pattern", [](size_t n) { return repeat(u"[ (](", n); }},
        {"unclosed_link_titles", [](size_t n) { return repeat(u"[a](b (c ", n); }},
        // Emphasis.
        {"star_runs_split_by_a_letter", [](size_t n) { return nested(u"*", u"x", u"*", n); }},
        {"underscore_runs_split_by_a_letter", [](size_t n) { return nested(u"_", u"x", u"_", n); }},
        {"nested_strong_emphasis",
         [](size_t n) { return nested(u"*a **a ", u"b", u" a** a*", n); }},
        {"emphasis_closers_without_openers", [](size_t n) { return repeat(u"a_ ", n); }},
        {"emphasis_openers_without_closers", [](size_t n) { return repeat(u"_a ", n); }},
        {"mismatched_emphasis", [](size_t n) { return repeat(u"*a_ ", n); }},
        {"emphasis_multiple_of_three", [](size_t n) { return headed(u"a**b", u"c* ", n); }},
        {"strikethrough_openers", [](size_t n) { return repeat(u"~~a ~", n); }},
        // Code spans and math.
        {"backtick_runs_growing",
         [](size_t n) {
             std::u16string out;
             for (size_t k = 1; out.size() < n; ++k) {
                 out += u'e';
                 out.append(std::min(k, n - std::min(n, out.size())), u'`');
             }
             out.resize(n);
             return out;
         }},
        {"backtick_runs_alternating", [](size_t n) { return repeat(u"``` `` ` a ", n); }},
        {"dollar_openers_without_closers", [](size_t n) { return repeat(u"$a ", n); }},
        {"display_math_opener_then_dollars", [](size_t n) { return headed(u"$$a", u" $b", n); }},
        {"dollar_pairs", [](size_t n) { return repeat(u"$a$ ", n); }},
        // Blocks.
        {"deep_block_quote_one_line", [](size_t n) { return headed(u"", u"> ", n); }},
        {"deep_list_one_line", [](size_t n) { return headed(u"", u"- ", n); }},
        {"deep_list_indented",
         [](size_t n) {
             std::u16string out;
             for (size_t i = 0; out.size() < n; ++i) {
                 out.append(2 * i, u' ');
                 out += u"* a\n";
             }
             out.resize(n);
             return out;
         }},
        {"deep_quote_then_lazy_lines",
         [](size_t n) { return headed(repeat(u"> ", 2000) + u"a\n", u"b\n", n); }},
        {"deep_list_then_blank_lines",
         [](size_t n) { return headed(repeat(u"- ", 2000) + u"a\n", u"\n", n); }},
        {"long_reference_definitions",
         [](size_t n) {
             return repeat(u"[" + std::u16string(900, u'a') + u"]: /" + std::u16string(100, u'u') +
                               u" \"title\"\n",
                           n);
         }},
        {"definitions_with_unclosed_titles", [](size_t n) { return repeat(u"[a]: /u (x\n", n); }},
        {"autolink_with_closing_parens", [](size_t n) { return headed(u"www.a.b/", u")", n); }},
        {"wide_table",
         [](size_t n) {
             std::u16string out = repeat(u"a|", 2000) + u"\n" + repeat(u"-|", 2000) + u"\n";
             return out + repeat(u"b|", n - std::min(n, out.size()));
         }},
        {"many_short_paragraphs", [](size_t n) { return repeat(u"a\n\n", n); }},
        {"unclosed_html_block", [](size_t n) { return headed(u"<!--\n", u"a *b*\n", n); }},
        {"unclosed_front_matter", [](size_t n) { return headed(u"---\nk: v\n", u"a\n", n); }},
        {"unclosed_fence", [](size_t n) { return headed(u"```\n", u"a\n", n); }},
        {"nul_characters", [](size_t n) { return repeat(std::u16string_view(u"a\0", 2), n); }},
    };
    return cases;
}

} // namespace markdown_pathological
