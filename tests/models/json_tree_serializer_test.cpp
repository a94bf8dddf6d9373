#include "models/json_tree_serializer.h"

#include "platform/app_error.h"
#include "platform/logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QStringList>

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
            EXPECT_EQ(errors.lines.front(),
                      QStringLiteral("note.meta 不是 JSON 对象: ") + QString::fromUtf8(c.text));
        }
        if (QString::fromUtf8(c.text).trimmed().isEmpty())
            EXPECT_TRUE(errors.lines.isEmpty());
        else
            EXPECT_EQ(errors.lines.size(), 1);
    }
}

TEST(JsonTreeSerializer, ParseKeepsTheSourceKeyOrder) {
    const PropertyMap map = JsonTreeSerializer::parseMetaMap(
        QStringLiteral(R"({"z": 1, "a": {"y": 2, "b": [true]}, "m": null})"));
    EXPECT_EQ(map.keys(), (QStringList{"z", "a", "m"}));
    EXPECT_EQ(map.json()["a"].begin().key(), "y");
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

TEST(PropertyMap, OnlyAnObjectIsAMap) {
    EXPECT_THROW(PropertyMap::fromJson(Json::array()), ArgumentError);
    EXPECT_TRUE(PropertyMap::fromJson(Json::object()).isEmpty());
    EXPECT_EQ(PropertyMap(), PropertyMap::fromJson(Json::object()));
}

} // namespace
