#include "models/json_tree_serializer.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSet>
#include <QStringList>

#include <chrono>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

PropertyMap mapOf(const char* json) {
    return PropertyMap::fromJson(Json::parse(json));
}

// Collects error lines while alive.
class ErrorLines {
public:
    ErrorLines() {
        appLog().setObserver([this](LogLevel level, const QString& line) {
            if (level == LogLevel::Error)
                lines.append(line);
        });
    }
    ~ErrorLines() { appLog().setObserver({}); }
    QStringList lines;
};

TEST(JsonTreeSerializer, ParseGivesEmptyMapForAnythingButAnObject) {
    struct Case {
        const char* name;
        const char* text;
        bool logsNotObject;
    } cases[] = {
        {"empty", "", false},         {"white space", " \n\t ", false},
        {"array", "[1, 2]", true},    {"string", "\"only a text\"", true},
        {"number", "42", true},       {"null", "null", true},
        {"not JSON", "{a: 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLines errors;
        const PropertyMap map = JsonTreeSerializer::parseMetaMap(QString::fromUtf8(c.text));
        EXPECT_TRUE(map.isEmpty());
        if (c.logsNotObject) {
            ASSERT_EQ(errors.lines.size(), 1);
            EXPECT_EQ(errors.lines.front(), QStringLiteral("note.meta is not a JSON object: ") +
                                                QString::fromUtf8(c.text));
        }
        if (QString::fromUtf8(c.text).trimmed().isEmpty())
            EXPECT_TRUE(errors.lines.isEmpty());
        else
            EXPECT_EQ(errors.lines.size(), 1);
    }
}

// A map whose innermost value lies inside `containers` arrays and objects, the map included.
QString nested(int containers) {
    return QStringLiteral("{\"a\":") + QString(containers - 1, u'[') + u'1' +
           QString(containers - 1, u']') + u'}';
}

TEST(JsonTreeSerializer, ParseRefusesMapsNestedPastTheLimit) {
    struct Case {
        const char* name;
        QString text;
        bool refused;
    } cases[] = {
        {"at the limit", nested(kMaxPropertyDepth - 1), false},
        {"one level past it", nested(kMaxPropertyDepth), true},
        // Read whole, this used to be a map that crashed the walks over it.
        {"100,000 levels", nested(100000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLines errors;
        const PropertyMap map = JsonTreeSerializer::parseMetaMap(c.text);
        EXPECT_EQ(map.isEmpty(), c.refused);
        EXPECT_EQ(errors.lines.size(), c.refused ? 1 : 0);
        if (!c.refused) {
            EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(map), c.text);
            EXPECT_EQ(JsonTreeSerializer::importFromJson(map).size(), 1);
        }
    }
}

TEST(JsonTreeSerializer, ParseKeepsTheSourceKeyOrder) {
    const PropertyMap map = JsonTreeSerializer::parseMetaMap(
        QStringLiteral(R"({"z": 1, "a": {"y": 2, "b": [true]}, "m": null})"));
    EXPECT_EQ(map.keys(), (QStringList{"z", "a", "m"}));
    EXPECT_EQ(map.json()["a"].begin().key(), "y");
}

// Each key went into the ordered map through a scan of the keys before it: a note with 100,000
// properties froze the window for 74 s when it opened. Repeated keys still keep their first
// place and take the later value.
TEST(JsonTreeSerializer, AMapAtTheEditorsLimitReadsAndWritesInLinearTime) {
    // Seven keys and values per entry: 14,285 entries and the duplicate stay within the limit.
    constexpr int kEntries = int(kMaxPropertyValues / 7);
    QString text = QStringLiteral("{");
    for (int k = 0; k < kEntries; ++k)
        text += QStringLiteral("\"key%1\":{\"n\":%1,\"tags\":[\"t\"]},").arg(k);
    text += QStringLiteral("\"key7\":\"again\"}");
    const auto started = std::chrono::steady_clock::now();
    const PropertyMap map = JsonTreeSerializer::parseMetaMap(text);
    const QList<JsonNode> roots = JsonTreeSerializer::importFromJson(map);
    const PropertyMap exported = JsonTreeSerializer::exportJson(roots);
    const auto took = std::chrono::steady_clock::now() - started;
    // Well under a second on an idle machine; the quadratic insertion took minutes.
    EXPECT_LT(took, std::chrono::seconds(10));
    ASSERT_EQ(map.size(), kEntries);
    EXPECT_EQ(map.keys().front(), QStringLiteral("key0"));
    EXPECT_EQ(map.keys()[7], QStringLiteral("key7"));
    EXPECT_EQ(map.json()["key7"], "again");
    EXPECT_EQ(map.keys().back(), QStringLiteral("key%1").arg(kEntries - 1));
    EXPECT_EQ(map.json()[QStringLiteral("key%1").arg(kEntries - 1).toStdString()]["n"],
              kEntries - 1);
    EXPECT_TRUE(exported == map);
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(exported), JsonTreeSerializer::encodeMetaMap(map));
}

TEST(JsonTreeSerializer, ReadingStopsPastTheEditorsLimits) {
    // The root, then alternating keys and values: exactly at the limit, and one past it.
    const auto flat = [](qsizetype keys) {
        QString text = QStringLiteral("{");
        for (qsizetype k = 0; k < keys; ++k)
            text += (k ? QStringLiteral(",\"k") : QStringLiteral("\"k")) + QString::number(k) +
                    QStringLiteral("\":0");
        return text + QLatin1Char('}');
    };
    const QString deep = QStringLiteral("{\"a\":") + QString(kMaxPropertyDepth - 1, '[') +
                         QStringLiteral("1") + QString(kMaxPropertyDepth - 1, ']') + '}';
    struct Case {
        const char* name;
        QString text;
        bool shown;
    } cases[] = {
        {"keys and values at the limit", flat((kMaxPropertyValues - 1) / 2), true},
        {"one value past it", flat((kMaxPropertyValues - 1) / 2 + 1), false},
        {"nested past the depth", deep, false},
        {"not JSON", QStringLiteral("{\"a\":"), false},
        {"an array", QStringLiteral("[1]"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JsonTreeSerializer::MetaRead read = JsonTreeSerializer::readMetaMap(c.text);
        EXPECT_EQ(!read.unshown.has_value(), c.shown);
        EXPECT_EQ(read.map.isEmpty(), !c.shown);
    }
}

TEST(JsonTreeSerializer, EncodeIsCompactAndKeepsOrderThroughARoundTrip) {
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(PropertyMap()), QStringLiteral("{}"));
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(mapOf(R"({"a": 1, "b": "x"})")),
              QStringLiteral(R"({"a":1,"b":"x"})"));

    const QString text = QStringLiteral(
        R"({"zeta":1,"标题":"笔记 \"引号\"","alpha":{"y":2,"b":[1,2.5,"x",null,true,{}]},)"
        R"("float":3.0,"neg":-0.25})");
    const QString once = JsonTreeSerializer::encodeMetaMap(JsonTreeSerializer::parseMetaMap(text));
    EXPECT_EQ(once, text);
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(JsonTreeSerializer::parseMetaMap(once)), once);
}

TEST(JsonTreeSerializer, SameEntriesInAnotherOrderEncodeDifferently) {
    EXPECT_NE(JsonTreeSerializer::encodeMetaMap(mapOf(R"({"a": 1, "b": 2})")),
              JsonTreeSerializer::encodeMetaMap(mapOf(R"({"b": 2, "a": 1})")));
    EXPECT_FALSE(mapOf(R"({"a": 1, "b": 2})") == mapOf(R"({"b": 2, "a": 1})"));
}

TEST(JsonTreeSerializer, EncodeRefusesNumbersWithoutAJsonForm) {
    Json object = Json::object();
    object["nested"] = Json::array({1, std::numeric_limits<double>::infinity()});
    EXPECT_THROW(JsonTreeSerializer::encodeMetaMap(PropertyMap::fromJson(object)), FormatError);
}

TEST(JsonTreeSerializer, TreeRoundTripKeepsKeyOrderAndNumberForms) {
    const QString text = QStringLiteral(
        R"({"zeta":1,"标题":"笔记","alpha":{"y":2,"b":[1,2.5,"x",true,{"k":-3}]},)"
        R"("float":3.0,"neg":-0.25,"big":9007199254740993,"list":[[1,2],[3]],"empty":[],)"
        R"("obj":{}})");
    const PropertyMap map = JsonTreeSerializer::parseMetaMap(text);
    const QList<JsonNode> roots = JsonTreeSerializer::importFromJson(map);
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(JsonTreeSerializer::exportJson(roots)), text);
}

TEST(JsonTreeSerializer, ImportTypesEveryValue) {
    const auto roots = JsonTreeSerializer::importFromJson(mapOf(
        R"({"none":null,"flag":false,"int":12,"float":1.5,"text":"x","empty":[],)"
        R"("objs":[{"a":1},{"a":2}],"nested":[[true]],"obj":{"2":"two"}})"));
    ASSERT_EQ(roots.size(), 9);
    struct Case {
        int index;
        JsonFieldType leafType;
        JsonContainerKind container;
        JsonScalar value;
        std::optional<JsonFieldType> arrayItemType;
        QStringList childKeys;
    } cases[] = {
        {0, JsonFieldType::string, JsonContainerKind::none, QString(), std::nullopt, {}},
        {1, JsonFieldType::boolean, JsonContainerKind::none, false, std::nullopt, {}},
        {2, JsonFieldType::number, JsonContainerKind::none, qint64(12), std::nullopt, {}},
        {3, JsonFieldType::number, JsonContainerKind::none, 1.5, std::nullopt, {}},
        {4, JsonFieldType::string, JsonContainerKind::none, QString("x"), std::nullopt, {}},
        {5, JsonFieldType::string, JsonContainerKind::array, std::monostate{},
         JsonFieldType::string, {}},
        {6, JsonFieldType::object, JsonContainerKind::array, std::monostate{},
         JsonFieldType::object, {"0", "1"}},
        {7, JsonFieldType::boolean, JsonContainerKind::array, std::monostate{},
         JsonFieldType::boolean, {"0"}},
        {8, JsonFieldType::object, JsonContainerKind::object, std::monostate{}, std::nullopt,
         {"2"}},
    };
    QSet<QString> ids;
    for (const Case& c : cases) {
        const JsonNode& node = roots[c.index];
        SCOPED_TRACE(node.key.toStdString());
        EXPECT_EQ(node.leafType, c.leafType);
        EXPECT_EQ(node.container, c.container);
        EXPECT_EQ(node.value, c.value);
        EXPECT_EQ(node.arrayItemType, c.arrayItemType);
        QStringList keys;
        for (const JsonNode& child : node.children)
            keys.append(child.key);
        EXPECT_EQ(keys, c.childKeys);
        EXPECT_TRUE(node.isExpanded);
        ids.insert(node.id);
    }
    EXPECT_EQ(ids.size(), 9);
    // None comes back as the empty text.
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(JsonTreeSerializer::exportJson({roots[0]})),
              R"({"none":""})");
}

TEST(JsonTreeSerializer, ExportLetsTheLaterDuplicateWinAndStoresLeavesAsTheyAre) {
    auto roots = JsonTreeSerializer::importFromJson(mapOf(R"({"a":1,"b":2,"n":5})"));
    roots[1].key = QStringLiteral("a");
    // A number leaf holding text (input that did not parse) exports that text.
    roots[2].value = QStringLiteral("1e");
    roots.append(roots[0]);
    roots.last().value = JsonScalar{};
    EXPECT_EQ(JsonTreeSerializer::encodeMetaMap(JsonTreeSerializer::exportJson(roots)),
              R"({"a":null,"n":"1e"})");
    EXPECT_TRUE(JsonTreeSerializer::exportJson({}).isEmpty());
}

TEST(LeafInput, ParsesTypedText) {
    struct Case {
        const char* name;
        JsonFieldType type;
        const char* text;
        JsonScalar value;
    } cases[] = {
        {"integer", JsonFieldType::number, "12", qint64(12)},
        {"signed integer", JsonFieldType::number, "-7", qint64(-7)},
        {"float", JsonFieldType::number, "1.5", 1.5},
        {"trailing point", JsonFieldType::number, "2.", 2.0},
        {"exponent", JsonFieldType::number, "1e3", 1000.0},
        {"integer beyond 64 bits", JsonFieldType::number, "99999999999999999999", 1e20},
        {"unfinished exponent", JsonFieldType::number, "1e", QString("1e")},
        {"lone sign", JsonFieldType::number, "-", QString("-")},
        {"infinite stays text", JsonFieldType::number, "1e999", QString("1e999")},
        {"true any case", JsonFieldType::boolean, "TRUE", true},
        {"yes is false", JsonFieldType::boolean, "yes", false},
        {"string as typed", JsonFieldType::string, " 12 ", QString(" 12 ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseLeafInputValue(c.type, QString::fromUtf8(c.text)), c.value);
    }
}

TEST(LeafInput, NumberEditingFilter) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"", true},      {"-", true},    {"+", true},      {"+.", true},     {"3e+", true},
        {"0.50", true},  {"1.", true},   {".5", true},     {"1e", true},     {"-2E-3", true},
        {"1.2.3", false}, {"e5", false}, {"1e2e3", false}, {"abc", false},   {"1x", false},
        {".e1", false},  {" 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidNumberEditingText(QString::fromUtf8(c.text)), c.accepted) << c.text;
}

TEST(LeafInput, NumbersBeyondADoubleAreOutOfRange) {
    struct Case {
        const char* text;
        bool outOfRange;
    } cases[] = {{"1e999", true}, {"-1e400", true},  {"1e308", false}, {"1e-999", false},
                 {"12", false},   {"1e", false},     {"", false},      {"-", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isNumberInputOutOfRange(QString::fromUtf8(c.text)), c.outOfRange) << c.text;
}

TEST(PropertyMap, OnlyAnObjectIsAMap) {
    EXPECT_THROW(PropertyMap::fromJson(Json::array()), ArgumentError);
    EXPECT_TRUE(PropertyMap::fromJson(Json::object()).isEmpty());
    EXPECT_EQ(PropertyMap(), PropertyMap::fromJson(Json::object()));
}

} // namespace
