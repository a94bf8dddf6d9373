#include "models/space_name_rules.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

using Problem = SpaceNameRules::Problem;

TEST(SpaceNameRules, NamesInSeveralScriptsAndTheLimits) {
    struct Case {
        QString name;
        std::optional<Problem> problem;
    };
    const QString fifty(50, u'a');
    const std::vector<Case> cases{
        {QStringLiteral("  Work  "), std::nullopt},
        {QStringLiteral("   "), Problem::Empty},
        {fifty, std::nullopt},
        {fifty + u'a', Problem::TooLong},
        {QStringLiteral("  ") + fifty + QStringLiteral("  "), std::nullopt}, // counted trimmed
        {QStringLiteral(".hidden"), Problem::BadCharacters},
        {QStringLiteral("-x"), Problem::BadCharacters},
        {QStringLiteral("a/b"), Problem::BadCharacters},
        {QStringLiteral("a#b"), Problem::BadCharacters},
        {QStringLiteral("项目 1"), std::nullopt},
        {QStringLiteral("my_notes-2.0"), std::nullopt},
        {QStringLiteral("_drafts"), std::nullopt},
        {QStringLiteral("café"), std::nullopt},                       // é as one character
        {QStringLiteral("cafe\u0301"), std::nullopt},                 // e and a combining accent
        {QStringLiteral("\u0301e"), Problem::BadCharacters},          // a mark cannot start
        {QStringLiteral("ひらがな カタカナ"), std::nullopt},
        {QStringLiteral("한국어 노트"), std::nullopt},
        {QStringLiteral("\U00020000\U0002A700"), std::nullopt}, // CJK extensions B and C
        {QStringLiteral("Ωmega"), std::nullopt},
        {QStringLiteral("emoji😀"), Problem::BadCharacters},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(SpaceNameRules::check(c.name), c.problem);
    }
}

TEST(SpaceNameRules, EveryMessageInEnglishAndChinese) {
    for (Problem problem : {Problem::Empty, Problem::TooLong, Problem::BadCharacters}) {
        const QString english = SpaceNameRules::message(problem);
        testing_support::ScopedAppLanguage zh(QStringLiteral("zh_CN"));
        const QString chinese = SpaceNameRules::message(problem);
        EXPECT_FALSE(english.isEmpty());
        EXPECT_NE(english, chinese);
        for (QChar c : english)
            EXPECT_LT(c.unicode(), 0x80) << english.toStdString();
    }
}

TEST(SpaceMove, NeighboursAfterADrag) {
    const QStringList ids{"a", "b", "c"};
    struct Case {
        int from;
        int to;
        std::optional<SpaceMove> move;
    };
    const std::vector<Case> cases{
        {0, 3, SpaceMove{"a", QStringLiteral("c"), std::nullopt}},
        {2, 0, SpaceMove{"c", std::nullopt, QStringLiteral("a")}},
        {0, 2, SpaceMove{"a", QStringLiteral("b"), QStringLiteral("c")}},
        {0, 1, std::nullopt}, // dropped where it was
        {1, 1, std::nullopt},
        {3, 0, std::nullopt},
        {0, 4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_EQ(spaceMove(ids, c.from, c.to), c.move);
    }
}

} // namespace
