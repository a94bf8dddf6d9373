#include "models/command_palette/command_palette_entry.h"

#include <gtest/gtest.h>

namespace {

CommandPaletteDisplayRow findRow() {
    CommandPaletteDisplayRow row;
    row.commandId = QStringLiteral("editor.cmd.find_replace");
    row.group = QStringLiteral("Find");
    row.title = QStringLiteral("查找替换");
    row.primaryTitle = QStringLiteral("查找: 查找替换");
    row.keywords = {QStringLiteral("Search"), QStringLiteral("replace"), QStringLiteral("查找")};
    return row;
}

TEST(CommandPaletteDisplayRow, MatchesByTitleGroupOrKeywordAsPlainSubstrings) {
    struct Case {
        const char* query;
        bool matches;
    } cases[] = {
        {"", true},              // an empty query matches every row
        {"查找替换", true},      // primary title
        {"find", true},          // the group id, though no Chinese title holds it
        {"search", true},        // keywords are lower-cased before the test
        {"plac", true},          // substring of a keyword
        {"查找", true},          // the localised group label is a keyword
        {"find replace", false}, // no word splitting
        {"fnd", false},          // no fuzzy matching
        {"Find", false},         // the caller lower-cases the query; the row does not
    };
    const CommandPaletteDisplayRow row = findRow();
    for (const Case& c : cases)
        EXPECT_EQ(row.matchesQuery(QString::fromUtf8(c.query)), c.matches) << c.query;
}

TEST(CommandPaletteEntry, EqualityComparesEveryFieldAndKeywordOrder) {
    CommandPaletteEntry a{QStringLiteral("app.cmd.open_settings"), QStringLiteral("core"),
                          QStringLiteral("Open Settings"),
                          {QStringLiteral("settings"), QStringLiteral("preferences")},
                          QStringLiteral("<svg/>"), true, QStringLiteral("Ctrl+,")};
    CommandPaletteEntry b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    std::swap(b.keywords[0], b.keywords[1]);
    EXPECT_NE(a, b);
    b = a;
    b.shortcutLabel.reset();
    EXPECT_NE(a, b);
    b = a;
    b.disabledReason = QStringLiteral("Not in this build");
    EXPECT_NE(a, b);
    EXPECT_TRUE(toString(a).startsWith(QStringLiteral("CommandPaletteEntry(commandId: app.cmd.open_settings, group: core")));
}

TEST(CommandExecuteRequest, PayloadsCompareDeeply) {
    const CommandExecuteRequest plain{QStringLiteral("editor.cmd.bold"), std::nullopt};
    EXPECT_EQ(plain, (CommandExecuteRequest{QStringLiteral("editor.cmd.bold"), std::nullopt}));
    const QVariantList list{1, QStringLiteral("x")};
    const CommandExecuteRequest withList{QStringLiteral("editor.cmd.bold"), QVariant(list)};
    EXPECT_EQ(withList, (CommandExecuteRequest{QStringLiteral("editor.cmd.bold"),
                                               QVariant(QVariantList{1, QStringLiteral("x")})}));
    EXPECT_NE(withList, (CommandExecuteRequest{QStringLiteral("editor.cmd.bold"),
                                               QVariant(QVariantList{1, QStringLiteral("y")})}));
    EXPECT_NE(plain, withList);
    EXPECT_EQ(toString(plain),
              QStringLiteral("CommandExecuteRequest(commandId: editor.cmd.bold, payload: null)"));
}

} // namespace
