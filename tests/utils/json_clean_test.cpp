/*
 * Checks the stripping of stray outer quotes from JSON text and the conversion of a value to an
 * object, where each kind of bad input has its own exception type.
 */
#include "utils/json_clean.h"

#include "platform/app_error.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace {

TEST(JsonCleanTest, RemovesOnePairOfEachQuoteKind) {
    // The double pair is tried before the single one and each at most once: "'{}'" loses both, but
    // '"{}"' keeps its double quotes. A lone quote is no pair and stays.
    const std::pair<QString, QString> cases[] = {
        {"\"'{}'\"", "{}"},       {"\"", "\""},           {"''", ""},
        {"\"\"{}\"\"", "\"{}\""}, {"'\"{}\"'", "\"{}\""}, {"{\"a\":1}", "{\"a\":1}"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(cleanJsonString(input), expected);
    }
}

TEST(JsonCleanTest, MapsObjectsAndQuotedObjectTextAndRefusesTheRest) {
    QJsonObject object{{"a", 1}};
    EXPECT_EQ(cleanJsonMap(object), object);
    // The inner quotes are not escaped, so this parses only because the outer pair is removed
    // first.
    EXPECT_EQ(cleanJsonMap(QStringLiteral("\"{\"a\":1}\"")), object);
    EXPECT_EQ(cleanJsonMap(QStringLiteral("'{\"a\":1}'")), object);
    EXPECT_THROW(cleanJsonMap(QStringLiteral("[1]")), FormatError);
    EXPECT_THROW(cleanJsonMap(QStringLiteral("{nope")), FormatError);
    try {
        cleanJsonMap(QJsonValue(5));
        FAIL() << "expected an exception";
    } catch (const AppError& error) {
        EXPECT_EQ(errorText(error), "Invalid JSON: 5");
    }
    EXPECT_THROW(cleanJsonMap(QJsonArray{1}), GenericError);
}

} // namespace
