/*
 * Checks the conversion between property maps and YAML text in both directions, together with the
 * limits that keep a small document from expanding without bound. Parsing gives either a map or an
 * error with a kind and an optional detail, and the helpers turn that result into comparable text
 * or extract the error. Maps are compared as encoded JSON text, which makes key order and number
 * types part of the check. Encoding is tested first against exact YAML and then by reading its
 * output back.
 */
#include "widgets/common/json_editor/logic/meta_yaml_serializer.h"

#include "models/json_tree_serializer.h"
#include "hostile_yaml_fixtures.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QStringList>

namespace {

using Json = nlohmann::ordered_json;

PropertyMap mapOf(const char* json) {
    return PropertyMap::fromJson(Json::parse(json));
}

QString encoded(const PropertyMap& map) {
    return JsonTreeSerializer::encodeMetaMap(map);
}

// The map read, as compact JSON text (types and key order visible), or the error's text form.
std::string parsed(const QString& yaml) {
    // The result needs a name because `get_if` returns a pointer into it, which is used on the
    // following lines.
    const MetaYamlParseResult result = MetaYamlSerializer::parse(yaml);
    if (const auto* ok = std::get_if<MetaYamlParseOk>(&result))
        return encoded(ok->map).toStdString();
    return toString(result).toStdString();
}

// For YAML that must fail. If it parses after all, a non-fatal failure shows the map that was
// read, and a default error is returned so the caller's comparisons still run without `std::get`
// throwing.
MetaYamlParseError errorOf(const QString& yaml) {
    const MetaYamlParseResult result = MetaYamlSerializer::parse(yaml);
    EXPECT_TRUE(std::holds_alternative<MetaYamlParseError>(result)) << parsed(yaml);
    return std::holds_alternative<MetaYamlParseError>(result) ? std::get<MetaYamlParseError>(result)
                                                              : MetaYamlParseError{};
}

// Empty text, blank lines, a lone comment and `~` all read as an empty map. Only true and false in
// their accepted spellings are booleans, so `yes` stays text, and quotes or `!!str` force text.
// Bases are honoured: 0x1F is 16 + 15 = 31 and 0o17 is 8 + 7 = 15. Scalar keys of other types
// become their text, since JSON keys are strings.
TEST(MetaYamlSerializer, ParseReadsTheCoreSchemaInDocumentOrder) {
    struct Case {
        const char* yaml;
        const char* json;
    } cases[] = {
        {"a: 1\nb: [x, y]", R"({"a":1,"b":["x","y"]})"},
        {"z: 1\na: 2\nm: 3", R"({"z":1,"a":2,"m":3})"},
        {"", "{}"},
        {"  \n", "{}"},
        {"# only a comment", "{}"},
        {"~", "{}"},
        {"a: 1.5\nb: 3.0\nc: 1e3\nd: .5", R"({"a":1.5,"b":3.0,"c":1000.0,"d":0.5})"},
        {"a: 0x1F\nb: 0o17\nc: -12\nd: +7", R"({"a":31,"b":15,"c":-12,"d":7})"},
        {"a: true\nb: False\nc: TRUE\nd: yes", R"({"a":true,"b":false,"c":true,"d":"yes"})"},
        {"a: null\nb: ~\nc:\nd: Null", R"({"a":null,"b":null,"c":null,"d":null})"},
        {"a: 'true'\nb: \"12\"\nc: !!str 3", R"({"a":"true","b":"12","c":"3"})"},
        {"1: x\ntrue: y\nnull: z\n2.5: w", R"({"1":"x","true":"y","null":"z","2.5":"w"})"},
        {"m:\n  inner: {k: v}\n  list:\n    - a: 1\n      b: 2\n    - [1, 2]",
         R"({"m":{"inner":{"k":"v"},"list":[{"a":1,"b":2},[1,2]]}})"},
        {"t: |\n  line one\n  line two\n", R"({"t":"line one\nline two\n"})"},
        {"标题: 笔记", R"({"标题":"笔记"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        EXPECT_EQ(parsed(QString::fromUtf8(c.yaml)), std::string(c.json));
    }
}

// A list or scalar root is valid YAML but not a map. Infinity and NaN are valid YAML numbers that
// JSON cannot hold. Repeated keys and a second document count as syntax errors here.
TEST(MetaYamlSerializer, ParseReportsWhatCannotBeAPropertyMap) {
    struct Case {
        const char* yaml;
        MetaYamlParseErrorKind kind;
    } cases[] = {
        {"- 1\n- 2", MetaYamlParseErrorKind::rootNotObject},
        {"just text", MetaYamlParseErrorKind::rootNotObject},
        {"a: .inf", MetaYamlParseErrorKind::notJsonCompatible},
        {"a: [1, .nan]", MetaYamlParseErrorKind::notJsonCompatible},
        {"a: [x", MetaYamlParseErrorKind::syntax},
        {"a: 1\na: 2", MetaYamlParseErrorKind::syntax},
        {"--- {a: 1}\n--- {b: 2}", MetaYamlParseErrorKind::syntax},
        // An alias inside its own anchor would otherwise never end.
        {"a: &x [1, *x]", MetaYamlParseErrorKind::syntax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaml);
        const MetaYamlParseError error = errorOf(QString::fromUtf8(c.yaml));
        EXPECT_EQ(error.kind, c.kind);
        // Only syntax errors among these kinds carry a detail; for the others the kind says
        // everything.
        if (c.kind == MetaYamlParseErrorKind::syntax)
            EXPECT_FALSE(error.detail.value_or(QString()).isEmpty());
        else
            EXPECT_FALSE(error.detail.has_value());
    }
    EXPECT_EQ(errorOf(QStringLiteral("a: 1\na: 2")).detail,
              QStringLiteral("Duplicate mapping key."));
}

// Small documents that expand past what a note's properties may be are refused with the limit
// they passed; large but honest ones still read.
TEST(MetaYamlSerializer, HostileDocumentsAreRefusedAtTheLimits) {
    // The generated documents are chosen to pass one limit at a time. The 100,001-item list takes
    // about 200,000 characters, far below the character limit, so the value count must stop it.
    // The repeated text is about 100 kB of source, so only its expanded size can be refused.
    struct Case {
        const char* name;
        QString yaml;
        std::optional<QString> detail; // none: it reads
    };
    // Every level is a key of the root and is expanded too: five levels hold 9 + 81 + 729 + 6,561
    // + 59,049 = 66,429 texts, still under 100,000, while a sixth adds 531,441. The long scalar
    // has as many letters as the limit allows, and its key and line break push it 7 characters
    // over. For the alias pair, 120 × 100,000 is 12 million characters, and 90 copies plus the
    // anchored text make 9.1 million.
    const Case cases[] = {
        {"nine levels of nine aliases (430 bytes)", hostile_yaml::nestedAliases(9),
         QStringLiteral("More than 100000 values.")},
        {"six levels (531,441 texts)", hostile_yaml::nestedAliases(6),
         QStringLiteral("More than 100000 values.")},
        {"five levels (59,049 texts)", hostile_yaml::nestedAliases(5), std::nullopt},
        {"100,001 list items", hostile_yaml::longList(100'001),
         QStringLiteral("More than 100000 values.")},
        {"40,000 keys", hostile_yaml::manyKeys(40'000), std::nullopt},
        {"200,000 keys (2.2 MB)", hostile_yaml::manyKeys(200'000),
         QStringLiteral("More than 1048576 characters.")},
        {"a scalar over 1 MB", hostile_yaml::longScalar(kMaxMetaYamlChars),
         QStringLiteral("More than 1048576 characters.")},
        {"a 100 kB text aliased 120 times", hostile_yaml::repeatedText(100'000, 120),
         QStringLiteral("More than 10 MB of text.")},
        {"a 100 kB text aliased 90 times", hostile_yaml::repeatedText(100'000, 90), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MetaYamlParseResult result = MetaYamlSerializer::parse(c.yaml);
        if (!c.detail) {
            // The text form of a wrongly refused or accepted document could be huge, so the
            // message is cut to 300 characters.
            EXPECT_TRUE(std::holds_alternative<MetaYamlParseOk>(result)) << toString(result).left(300).toStdString();
            continue;
        }
        // Fatal, because `std::get` on the next check would throw if the document had been
        // accepted.
        ASSERT_TRUE(std::holds_alternative<MetaYamlParseError>(result));
        EXPECT_EQ(std::get<MetaYamlParseError>(result),
                  (MetaYamlParseError{MetaYamlParseErrorKind::tooLarge, c.detail}));
    }
    // Many keys keep their order, and two keys with one text keep the first place.
    const MetaYamlParseResult manyResult = MetaYamlSerializer::parse(hostile_yaml::manyKeys(40'000));
    const auto* many = std::get_if<MetaYamlParseOk>(&manyResult);
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->map.json().size(), 40'000u);
    EXPECT_EQ(many->map.json().begin().key(), "k0000000");
    // The number 1 and the text '1' differ as YAML keys, so this is no duplicate error, yet both
    // become the JSON key "1". The later value wins and the earlier position stays.
    EXPECT_EQ(parsed(QStringLiteral("1: a\nb: c\n'1': d")), R"({"1":"d","b":"c"})");
    EXPECT_EQ(metaYamlParseErrorMessage(MetaYamlParseErrorKind::tooLarge),
              QStringLiteral("Properties are too large (at most 1 MB of YAML, 100,000 values and 10 MB "
                             "of text once aliases are expanded). Shorten them before switching or saving."));
}

// The source form and the JSON the core stores stop at one depth, so a map one of them reads
// the other can hold.
TEST(MetaYamlSerializer, NestingStopsWhereTheJsonReaderStops) {
    // Builds a document with the given number of nested containers. The root map is one of them,
    // so there is one bracket fewer: 3 gives `a: [[1]]`. The argument must be at least 1.
    const auto nested = [](int containers) {
        return QStringLiteral("a: ") + QString(containers - 1, u'[') + u'1' +
               QString(containers - 1, u']');
    };
    // One container below `kMaxPropertyDepth` is the deepest that reads. The same map is then
    // passed through the JSON reader, where an empty result would mean it was rejected, since the
    // map has the key `a`.
    const MetaYamlParseResult atLimit = MetaYamlSerializer::parse(nested(kMaxPropertyDepth - 1));
    ASSERT_TRUE(std::holds_alternative<MetaYamlParseOk>(atLimit));
    EXPECT_FALSE(JsonTreeSerializer::parseMetaMap(encoded(std::get<MetaYamlParseOk>(atLimit).map))
                     .isEmpty());
    // One container more is refused, and as a syntax error rather than as `tooLarge`.
    EXPECT_EQ(
        errorOf(nested(kMaxPropertyDepth)),
        (MetaYamlParseError{MetaYamlParseErrorKind::syntax, QStringLiteral("Nesting too deep.")}));
}

// Text that would read back as another type or break the line is quoted: "true", "12", "0x1F", or
// anything holding `: ` or ` #`. Multi-line text becomes a block, with `|-` when it has no final
// line break and `|` when it has one. A map in a list starts on its dash line, but a list in a
// list goes below a lone dash. Empty containers use flow form, and an empty map gives empty text.
TEST(MetaYamlSerializer, EncodeWritesBlockStyle) {
    struct Case {
        const char* json;
        const char* yaml;
    } cases[] = {
        {"{}", ""},
        {R"({"a":1,"b":"true","c":["x","y"]})", "a: 1\nb: \"true\"\nc:\n  - x\n  - y\n"},
        {R"({"n":{"k":2.5,"f":false}})", "n:\n  k: 2.5\n  f: false\n"},
        {R"({"l":[{"a":1,"b":{"c":2}},[1,2]]})",
         "l:\n  - a: 1\n    b:\n      c: 2\n  -\n    - 1\n    - 2\n"},
        {R"({"s":"one\ntwo"})", "s: |-\n  one\n  two\n"},
        {R"({"s":"one\ntwo\n"})", "s: |\n  one\n  two\n"},
        {R"({"s":"a: b","t":"x #y","u":"12","v":"0x1F","w":"NaN"})",
         "s: \"a: b\"\nt: \"x #y\"\nu: \"12\"\nv: \"0x1F\"\nw: \"NaN\"\n"},
        {R"({"e":{},"f":[],"g":null})", "e: {}\nf: []\ng: null\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(MetaYamlSerializer::encode(mapOf(c.json)).toStdString(), std::string(c.yaml));
    }
}

// Whatever encode writes, parse reads back as the same map, key order and types included, and
// no written line is empty or ends in a blank.
TEST(MetaYamlSerializer, EncodeThenParseGivesTheSameMap) {
    // Groups the risky inputs: texts that look like YAML punctuation or other types, line breaks
    // with blanks around them, control characters, nested empty containers, integers at both
    // 64-bit ends, and keys that need quoting. An empty root map does not belong here, because it
    // encodes to nothing and would fail the final line break check below.
    const char* maps[] = {
        R"({"z":1,"a":2,"m":{"y":1,"b":2}})",
        R"({"empty":"","lead":" x","trail":"x ","hash":"#x","dash":"-x","dashSpace":"- x",)"
        R"("squote":"'q","dquote":"\"q\"","inner":"a\"b\\c","colon":"a:","qmark":"?x"})",
        R"({"words":["true","False","null","~","yes","Infinity","-Infinity","1e5",".5","+1",)"
        R"("0o17","...","---","a,b","[x]","{y}","*z","&w","!v","|u",">t","%s","@r","`q"]})",
        R"({"multi":"a\nb","multiEnd":"a\nb\n","blankLine":"a\n\nb","trailingBlank":"a  \nb",)"
        R"("twoEnds":"a\nb\n\n","leadBlank":"  a\nb","tab":"a\tb","cr":"a\r\nb",)"
        R"("indented":"a\n  b","lone":"\n","onlyEnd":"a\n","control":"a\u0001b\u2028c"})",
        R"({"nested":[[["deep"]],[],{},[{}],{"k":[]}],"mixed":[1,2.0,-0.5,1e21,true,null,"s"]})",
        R"({"big":9223372036854775807,"neg":-9223372036854775808,"f":3.0,"tiny":1e-7})",
        R"({"":1,"a b":2,"1":3,"01":4,"true":5,"True":6,"a: b":7,"#k":8,"-k":9,"k:":10,)"
        R"("null":11,"中文键":"中文值","a[b]":12,"x\ny":13})",
        R"({"list":[{"a":"x\ny","b":[{"c":"d"}]},{"only":{}}]})",
        // A block that ends the document keeps its final line break.
        R"({"a":1,"last":"x\ny\n"})",
    };
    for (const char* json : maps) {
        SCOPED_TRACE(json);
        const PropertyMap map = mapOf(json);
        const QString yaml = MetaYamlSerializer::encode(map);
        // Adds the written YAML to any failure message, so a mismatch shows both the source map
        // and the text between.
        SCOPED_TRACE(yaml.toStdString());
        const MetaYamlParseResult back = MetaYamlSerializer::parse(yaml);
        ASSERT_TRUE(std::holds_alternative<MetaYamlParseOk>(back)) << toString(back).toStdString();
        // Comparing the encoded text also separates 3.0 from 3 and exposes any change of key
        // order.
        EXPECT_EQ(encoded(std::get<MetaYamlParseOk>(back).map).toStdString(),
                  encoded(map).toStdString());

        // Exactly one line break must end the output, even when the last value is text that itself
        // ends in one.
        EXPECT_TRUE(yaml.endsWith(u'\n'));
        EXPECT_FALSE(yaml.endsWith(QStringLiteral("\n\n")));
        // The final line break is removed first, otherwise the split would give an empty last
        // piece and fail the check. Values such as "a\n\nb" or "a  \nb" therefore cannot be
        // written as raw block lines.
        for (const QString& line : yaml.chopped(1).split(u'\n')) {
            EXPECT_FALSE(line.isEmpty());
            EXPECT_FALSE(line.endsWith(u' ') || line.endsWith(u'\t')) << line.toStdString();
        }
    }
}

// Pins the printed forms: the map appears without quotes around its texts, and an absent detail
// prints as `null`.
TEST(MetaYamlSerializer, ResultTextForms) {
    EXPECT_EQ(toString(MetaYamlSerializer::parse(QStringLiteral("a: 1\nb: [x, y]"))),
              QStringLiteral("MetaYamlParseResult.ok(map: {a: 1, b: [x, y]})"));
    EXPECT_EQ(toString(MetaYamlParseResult(
                  MetaYamlParseError{MetaYamlParseErrorKind::rootNotObject, std::nullopt})),
              QStringLiteral("MetaYamlParseResult.error(kind: "
                             "MetaYamlParseErrorKind.rootNotObject, detail: null)"));
    EXPECT_EQ(metaYamlParseErrorMessage(MetaYamlParseErrorKind::syntax),
              QStringLiteral("Invalid YAML syntax. Fix errors before switching or saving."));
    // Switches the language only after the English message has been checked, as messages from here
    // on are expected in Chinese.
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    EXPECT_EQ(metaYamlParseErrorMessage(MetaYamlParseErrorKind::notJsonCompatible),
              QStringLiteral("内容包含无法转为 JSON 的类型"));
}

} // namespace
