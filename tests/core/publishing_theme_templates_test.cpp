// Theme templates: rendered as the Mustache library the themes were written for renders them
// (checked against that library), with partials only from the theme's own templates, hostile
// templates refused when they are read, and every page within its budget of output and time.
#include "publishing/theme_package.h"
#include "publishing/theme_templates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kainjow/mustache.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <string>

using corelib::CallError;
using namespace corelib::publishing;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

namespace mus = kainjow::mustache;

// The page data as the library was given it.
mus::data toLibraryData(const json& value) {
    if (value.is_object()) {
        mus::data out{mus::data::type::object};
        for (const auto& [key, item] : value.items())
            out.set(key, toLibraryData(item));
        return out;
    }
    if (value.is_array()) {
        mus::data out{mus::data::type::list};
        for (const auto& item : value)
            out.push_back(toLibraryData(item));
        return out;
    }
    if (value.is_string())
        return mus::data(value.get<std::string>());
    if (value.is_boolean())
        return mus::data(value.get<bool>());
    if (value.is_null())
        return mus::data(false);
    return mus::data(value.dump());
}

std::string libraryRender(const std::string& text, const json& data) {
    mus::mustache t(text);
    EXPECT_TRUE(t.is_valid()) << t.error_message();
    return t.render(toLibraryData(data));
}

std::string render(const std::string& text, const json& data) {
    return ThemeTemplates::fromTexts({{"page", text}})->render("page", data, RenderBudget{});
}

json note(int i, bool withTags) {
    json tags = json::array();
    if (withTags)
        tags = {{{"name", "travel/europe"},
                 {"path", "travel/europe"},
                 {"url", "/t/tags/travel/europe.html"}},
                {{"name", "a&b"}, {"path", "a&b"}, {"url", "/t/tags/a%26b.html"}}};
    return {{"title", "Note <" + std::to_string(i) + "> & \"quotes\" 'too'"},
            {"url", "/t/notes/note-" + std::to_string(i) + ".html"},
            {"date", "2026-12-1" + std::to_string(i % 10)},
            {"created", "2026-12-01"},
            {"updated", "2026-12-1" + std::to_string(i % 10)},
            {"summary", i % 3 == 0 ? "" : "Summary of " + std::to_string(i) + " <b>"},
            {"tags", tags},
            {"has_tags", !tags.empty()}};
}

json commonData(bool full) {
    json tags = json::array();
    if (full)
        tags = {
            {{"name", "travel"},
             {"path", "travel"},
             {"url", "/t/tags/travel.html"},
             {"count", "2"}},
            {{"name", "<x>"}, {"path", "<x>"}, {"url", "/t/tags/%3Cx%3E.html"}, {"count", "1"}}};
    json config =
        full ? json{{"description", "Slow & steady"}, {"author", "Ana"}, {"language", "pt"}}
             : json::object();
    return {{"site", {{"title", "Travel & notes"}, {"base", "/t"}}},
            {"base", "/t"},
            {"home_url", "/t/"},
            {"assets", "/t/assets"},
            {"config", config},
            {"lang", full ? "pt" : "en"},
            {"generator", "Tulm Note"},
            {"page_title", "Travel & notes"},
            {"tags", tags},
            {"has_tags", !tags.empty()},
            {"inject_css",
             full ? json{{{"code", "body{color:red}"}}, {{"code", "p{}"}}} : json::array()},
            {"inject_js", full ? json{{{"code", "console.log('<\\/script>')"}}} : json::array()}};
}

TEST(ThemeTemplates, RendersAsTheLibraryTheThemesWereWrittenFor) {
    const json data = {
        {"name", "Ana & <Bo>"},
        {"empty", ""},
        {"number", 42},
        {"fraction", 1.5},
        {"yes", true},
        {"no", false},
        {"nothing", nullptr},
        {"list", {{{"v", "a"}}, {{"v", "b"}}}},
        {"none", json::array()},
        {"words", {"x", "y'z"}},
        {"object", {{"inner", {{"deep", "found"}}}, {"v", "obj"}}},
        {"blank", json::object()},
    };
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"escaped and not", "{{name}} {{{name}}} {{& name}} {{ name }}"},
        {"missing names print nothing", "[{{missing}}][{{{missing}}}]"},
        {"values that are not text",
         "[{{yes}}][{{no}}][{{nothing}}][{{list}}][{{object}}][{{number}}][{{fraction}}]"},
        {"sections over values of each kind",
         "{{#yes}}Y{{/yes}}{{#no}}N{{/no}}{{#nothing}}0{{/nothing}}{{#empty}}E{{/empty}}"
         "{{#number}}#{{.}}{{/number}}{{#none}}L{{/none}}{{#blank}}B{{/blank}}{{#missing}}M{{/"
         "missing}}"},
        {"inverted sections",
         "{{^yes}}Y{{/yes}}{{^no}}N{{/no}}{{^nothing}}0{{/nothing}}{{^empty}}E{{/empty}}"
         "{{^none}}L{{/none}}{{^missing}}M{{/missing}}{{^list}}l{{/list}}"},
        {"lists and the current item", "{{#list}}<{{v}}>{{/list}}|{{#words}}{{.}},{{/words}}"},
        {"outer names inside a section", "{{#list}}{{v}}-{{name}};{{/list}}"},
        {"dotted names",
         "{{object.inner.deep}}|{{#object}}{{inner.deep}}{{v}}{{/object}}|{{object.x}}"},
        {"dotted names from an outer level", "{{#list}}{{object.inner.deep}}{{/list}}"},
        {"comments", "a{{! a comment }}b\n{{! alone on its line }}\nc"},
        {"standalone section lines are dropped",
         "<ul>\n{{#list}}\n  <li>{{v}}</li>\n{{/list}}\n</ul>\n"},
        {"a section that is not shown leaves its line",
         "<p>\n{{#no}}\nhidden\n{{/no}}\n{{^no}}shown{{/no}}\n</p>"},
        {"indented standalone tags", "  {{#list}}  \n\t{{v}}\n  {{/list}}\t\nend"},
        {"windows line ends", "a\r\n{{#list}}\r\n{{v}}\r\n{{/list}}\r\nb\rc"},
        {"no line end at the end", "{{#list}}{{v}}{{/list}}"},
        {"blank lines stay", "\n\n{{name}}\n\n"},
        {"set delimiters", "{{=<% %>=}}<% name %> {{name}} <%={{ }}=%>{{name}}"},
        {"triple braces after a delimiter change", "{{=[ ]=}}[{name}] {{{name}}}"},
        {"empty tag", "[{{}}]"},
        {"a lone brace", "{ } {{name}} }"},
        {"utf-8 text", "Olá — 你好 {{name}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.text, data), libraryRender(c.text, data)) << c.text;
    }
}

TEST(ThemeTemplates, TheBuiltInThemesRenderByteForByteAsBefore) {
    for (const BundledTheme& theme : bundledThemes()) {
        SCOPED_TRACE(theme.name);
        std::map<std::string, std::string> texts;
        for (const BundledThemeFile& file : theme.files) {
            const std::string path = file.path;
            if (path.size() > 9 && path.ends_with(".mustache") &&
                path.find('/') == std::string::npos)
                texts[path.substr(0, path.size() - 9)] =
                    std::string(reinterpret_cast<const char*>(file.data), file.size);
        }
        ASSERT_EQ(texts.size(), 4u);
        const auto templates = ThemeTemplates::fromTexts(texts);
        for (bool full : {false, true}) {
            SCOPED_TRACE(full ? "full" : "empty");
            json notes = json::array();
            if (full)
                for (int i = 0; i < 4; ++i)
                    notes.push_back(note(i, i % 2 == 0));
            json noteEntry = full ? note(1, true) : note(2, false);
            noteEntry["body"] = "<h1>Body</h1>\n<p>Text &amp; <em>more</em></p>\n";
            const struct {
                const char* name;
                json page;
            } pages[] = {
                {"index", {{"notes", notes}, {"has_notes", !notes.empty()}}},
                {"note", {{"note", noteEntry}}},
                {"tag",
                 {{"tag", {{"name", "travel"}, {"path", "travel"}, {"url", "/t/tags/travel.html"}}},
                  {"notes", notes},
                  {"has_notes", !notes.empty()}}},
            };
            for (const auto& page : pages) {
                SCOPED_TRACE(page.name);
                json data = commonData(full);
                for (const auto& [key, value] : page.page.items())
                    data[key] = value;
                const std::string content = templates->render(page.name, data, RenderBudget{});
                EXPECT_EQ(content, libraryRender(texts.at(page.name), data));
                json layout = commonData(full);
                layout["content"] = content;
                EXPECT_EQ(templates->render("layout", layout, RenderBudget{}),
                          libraryRender(texts.at("layout"), layout));
            }
        }
    }
}

TEST(ThemeTemplates, PartialsComeOnlyFromTheThemesOwnTemplates) {
    const auto templates = ThemeTemplates::fromTexts({
        {"layout", "<main>{{> content}}{{> title}}{{> ../note}}{{> header}}</main>"},
        {"header", "<h1>{{title}}</h1>\n{{> crumbs}}"},
        {"crumbs", "{{#tags}}[{{.}}]{{/tags}}"},
    });
    // Values in the page data that look like templates stay values.
    const json data = {
        {"content", "{{> content}}"}, {"title", "{{> title}}"}, {"tags", {"a", "b"}}};
    EXPECT_EQ(templates->render("layout", data, RenderBudget{}),
              "<main><h1>{{&gt; title}}</h1>\n[a][b]</main>");
}

TEST(ThemeTemplates, HostileTemplatesAreRefusedWithTheReason) {
    const auto nest = [](int depth, const std::string& inner = "x") {
        std::string out;
        for (int i = 0; i < depth; ++i)
            out += "{{#notes}}";
        out += inner;
        for (int i = 0; i < depth; ++i)
            out += "{{/notes}}";
        return out;
    };
    // p0 includes p1, which includes p2, … down to p<depth>.
    const auto chain = [](int depth) {
        std::map<std::string, std::string> texts;
        for (int i = 0; i < depth; ++i)
            texts["p" + std::to_string(i)] = "{{> p" + std::to_string(i + 1) + "}}";
        texts["p" + std::to_string(depth)] = "end";
        return texts;
    };
    TemplateLimits small;
    small.maxTemplateBytes = 100;
    small.maxTotalBytes = 150;
    const struct Case {
        const char* name;
        std::map<std::string, std::string> texts;
        const char* message; // none: accepted
        TemplateLimits limits = {};
    } cases[] = {
        {"sections as deep as allowed", {{"index", nest(8)}}, nullptr},
        {"sections one level deeper",
         {{"index", nest(9)}},
         "\"index.mustache\" nests sections more than 8 levels deep"},
        {"most of a megabyte of nested sections",
         {{"index", nest(40000)}},
         "\"index.mustache\" nests sections more than 8 levels deep"},
        {"inverted sections count too",
         {{"tag", "{{^a}}" + nest(8) + "{{/a}}"}},
         "\"tag.mustache\" nests sections more than 8 levels deep"},
        {"partials as deep as allowed", chain(4), nullptr},
        {"partials one level deeper", chain(5),
         "\"p0.mustache\" nests partials more than 4 levels deep"},
        {"a template that includes itself",
         {{"layout", "{{#a}}{{> layout}}{{/a}}"}},
         "\"layout.mustache\" nests partials more than 4 levels deep"},
        {"two templates that include each other",
         {{"a", "{{> b}}"}, {"b", "{{> a}}"}},
         "\"a.mustache\" nests partials more than 4 levels deep"},
        {"a template too large",
         {{"index", std::string(101, 'x')}},
         "\"index.mustache\" is larger than 100 bytes",
         small},
        {"templates too large in all",
         {{"a", std::string(80, 'x')}, {"b", std::string(80, 'x')}},
         "the theme's templates are larger than 150 bytes in all",
         small},
        {"an unclosed tag", {{"note", "a {{title"}}, "\"note.mustache\" cannot be read"},
        {"an unclosed section", {{"note", "{{#a}}x"}}, "\"note.mustache\" cannot be read"},
        {"sections closed crosswise",
         {{"note", "{{#a}}{{#b}}{{/a}}{{/b}}"}},
         "\"note.mustache\" cannot be read"},
        {"a section never opened", {{"note", "x{{/a}}"}}, "\"note.mustache\" cannot be read"},
        {"a broken delimiter change", {{"note", "{{=<%=}}"}}, "\"note.mustache\" cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ThemeTemplates::fromTexts(c.texts, c.limits);
            EXPECT_EQ(c.message, nullptr) << "accepted";
        } catch (const CallError& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST(ThemeTemplates, APageStopsAtItsBudgetOfOutputAndTime) {
    json notes = json::array();
    for (int i = 0; i < 200; ++i)
        notes.push_back({{"title", "Note " + std::to_string(i)}});
    const json data = {{"notes", notes}, {"big", std::string(1000, '<')}};
    std::string eightDeep;
    for (int i = 0; i < 8; ++i)
        eightDeep += "{{#notes}}";
    for (int i = 0; i < 8; ++i)
        eightDeep += "{{/notes}}";
    std::atomic<bool> stopNow{true};

    using namespace std::chrono_literals;
    const struct Case {
        const char* name;
        std::string text;
        RenderBudget budget;
        const char* message; // none: stopped from outside
    } cases[] = {
        {"output past the budget",
         "{{#notes}}{{#notes}}{{#notes}}{{title}}{{/notes}}{{/notes}}{{/notes}}",
         {1024 * 1024, std::chrono::steady_clock::time_point::max(), {}},
         "larger than 1 MiB"},
        {"escaping counts",
         "{{big}}",
         {3999, std::chrono::steady_clock::time_point::max(), {}},
         "larger than 3999 bytes"},
        {"lines without a line end count",
         "{{#notes}}{{#notes}}x{{/notes}}{{/notes}}",
         {1000, std::chrono::steady_clock::time_point::max(), {}},
         "larger than 1000 bytes"},
        {"sections that never finish",
         eightDeep,
         {16 * 1024 * 1024, std::chrono::steady_clock::now() + 200ms, {}},
         "took too long"},
        {"a stop asked from outside",
         eightDeep,
         {16 * 1024 * 1024, std::chrono::steady_clock::time_point::max(),
          [&] { return stopNow.load(); }},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto templates = ThemeTemplates::fromTexts({{"index", c.text}});
        try {
            templates->render("index", data, c.budget);
            ADD_FAILURE() << "rendered";
        } catch (const PageOverBudget& e) {
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        } catch (const RenderStopped&) {
            EXPECT_EQ(c.message, nullptr);
        }
    }
    // Exactly at the budget is still a page.
    const auto templates = ThemeTemplates::fromTexts({{"index", "{{#notes}}x{{/notes}}"}});
    EXPECT_EQ(
        templates->render("index", data, {200, std::chrono::steady_clock::time_point::max(), {}}),
        std::string(200, 'x'));
}

} // namespace
