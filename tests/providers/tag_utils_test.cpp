#include "providers/tag_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(TagUtils, NormaliseAddsOneSlashAndFormatRemovesOne) {
    struct Case {
        std::optional<QString> path;
        QString normalized;
        std::optional<QString> formatted;
    };
    const Case cases[] = {
        {std::nullopt, QString(), std::nullopt},
        {QString(), QString(), std::nullopt},
        {QStringLiteral("work"), QStringLiteral("work/"), QStringLiteral("work")},
        {QStringLiteral("work/"), QStringLiteral("work/"), QStringLiteral("work")},
        {QStringLiteral("a/b"), QStringLiteral("a/b/"), QStringLiteral("a/b")},
        {QStringLiteral("a//"), QStringLiteral("a//"), QStringLiteral("a/")},
        {QStringLiteral("/"), QStringLiteral("/"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(TagUtils::normalizeFullPath(c.path), c.normalized);
        EXPECT_EQ(TagUtils::formatTagPath(c.path), c.formatted);
    }
}

} // namespace
