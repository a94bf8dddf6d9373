#include "providers/command_palette/command_palette_registry.h"

#include "providers/locale_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

namespace {

CommandPaletteEntry entry(const char* id, const char* group, const char* title = nullptr) {
    CommandPaletteEntry e;
    e.commandId = QString::fromLatin1(id);
    e.group = QString::fromLatin1(group);
    e.title = QString::fromUtf8(title ? title : id);
    return e;
}

QStringList ids(const QList<CommandPaletteDisplayRow>& rows) {
    QStringList out;
    for (const auto& row : rows)
        out << row.commandId;
    return out;
}

QStringList ids(const QList<CommandPaletteEntry>& entries) {
    QStringList out;
    for (const auto& e : entries)
        out << e.commandId;
    return out;
}

TEST(CommandPaletteRegistry, SourcesKeepTheirFirstPlaceAndGoLastAfterRemoval) {
    ProviderContainer container;
    auto& registry = container.read(commandPaletteRegistryProvider);
    registry.registerSource("app", {entry("a1", "core")});
    registry.registerSource("note_editor.builtin", {entry("b1", "core")});
    registry.registerSource("note_editor.extended", {});
    registry.registerSource("app", {entry("a2", "core")}); // replaces, keeps its place
    EXPECT_EQ(registry.state().sourceOrder,
              (QStringList{"app", "note_editor.builtin", "note_editor.extended"}));
    EXPECT_EQ(ids(mergeCommandPaletteEntries(registry.state())), (QStringList{"a2", "b1"}));

    registry.unregisterSource("app");
    registry.unregisterSource("never-registered");
    registry.registerSource("app", {entry("a1", "core")});
    EXPECT_EQ(registry.state().sourceOrder,
              (QStringList{"note_editor.builtin", "note_editor.extended", "app"}));
    EXPECT_EQ(ids(mergeCommandPaletteEntries(registry.state())), (QStringList{"b1", "a1"}));
}

TEST(CommandPaletteRegistry, MergeKeepsTheFirstPlaceAndTheLaterEntry) {
    struct Case {
        const char* name;
        QStringList order;
        QHash<QString, QList<CommandPaletteEntry>> sources;
        QStringList expectedIds;
        QStringList expectedTitles;
    } cases[] = {
        {"later source overrides in place",
         {"s1", "s2"},
         {{"s1", {entry("x", "core", "one"), entry("y", "core", "y")}},
          {"s2", {entry("x", "core", "two"), entry("z", "core", "z")}}},
         {"x", "y", "z"},
         {"two", "y", "z"}},
        {"duplicate inside one source",
         {"s1"},
         {{"s1", {entry("x", "core", "first"), entry("y", "core"), entry("x", "core", "second")}}},
         {"x", "y"},
         {"second", "y"}},
        {"empty and missing sources contribute nothing",
         {"s1", "missing", "s2"},
         {{"s1", {}}, {"s2", {entry("z", "core")}}},
         {"z"},
         {"z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<CommandPaletteEntry> merged =
            mergeCommandPaletteEntries(CommandPaletteRegistrySnapshot{c.order, c.sources});
        EXPECT_EQ(ids(merged), c.expectedIds);
        QStringList titles;
        for (const auto& e : merged)
            titles << e.title;
        EXPECT_EQ(titles, c.expectedTitles);
    }
}

TEST(CommandPaletteRegistry, RowsSortByGroupRankThenMergeOrder) {
    struct Case {
        const char* group;
        int rank;
    } ranks[] = {{"core", 0}, {"Editor", 1}, {"Find", 2},     {"Note", 3},
                 {"View", 4}, {"Extended", 5}, {"Custom", 5}, {"editor", 5}};
    for (const Case& c : ranks)
        EXPECT_EQ(commandPaletteGroupRank(QString::fromLatin1(c.group)), c.rank) << c.group;

    CommandPaletteRegistrySnapshot snapshot;
    snapshot.sourceOrder = {"app", "note_editor.builtin", "note_editor.extended"};
    snapshot.entriesBySource = {
        {"app", {entry("app.settings", "core"), entry("app.space", "core"),
                 entry("app.custom", "Custom"), entry("app.view", "View")}},
        {"note_editor.builtin", {entry("ed.user", "Extended"), entry("ed.palette", "core"),
                                 entry("ed.bold", "Editor"), entry("ed.find", "Find"),
                                 entry("ed.save", "Note")}},
        {"note_editor.extended", {entry("ext.one", "Extended")}},
    };
    const auto rows = buildMergedDisplayRows({}, snapshot);
    // Other groups mix with "Extended" in merge order.
    EXPECT_EQ(ids(rows), (QStringList{"app.settings", "app.space", "ed.palette", "ed.bold",
                                      "ed.find", "ed.save", "app.view", "app.custom", "ed.user",
                                      "ext.one"}));
}

TEST(CommandPaletteRegistry, RowsCarryLocalisedGroupLabelsAndShortcutLabels) {
    CommandPaletteRegistrySnapshot snapshot;
    snapshot.sourceOrder = {"s"};
    CommandPaletteEntry find = entry("editor.cmd.find_replace", "Find", "Find & Replace");
    find.keywords = {QStringLiteral("search")};
    find.shortcutLabel = QStringLiteral("Own");
    CommandPaletteEntry bold = entry("editor.cmd.bold", "Editor", "Bold");
    bold.shortcutLabel = QStringLiteral("Ctrl+B");
    CommandPaletteEntry custom = entry("x.custom", "Mine", "Thing");
    snapshot.entriesBySource = {{"s", {find, bold, custom}}};
    const QHash<QString, QString> labels{{"editor.cmd.find_replace", "Ctrl+F"}};

    struct Case {
        const char* name;
        const char* language;
        const char* findPrimary;
        const char* findSemantics;
        const char* findLastKeyword;
        const char* boldPrimary;
        const char* customPrimary;
    } cases[] = {
        {"English", "en", "Find: Find & Replace", "Find · Find & Replace", "Find", "Bold",
         "Mine: Thing"},
        {"Chinese", "zh_CN", "查找: Find & Replace", "查找 · Find & Replace", "查找", "Bold",
         "Mine: Thing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedAppLanguage language(QString::fromLatin1(c.language));
        const auto rows = buildMergedDisplayRows(labels, snapshot);
        ASSERT_EQ(rows.size(), 3);
        const auto& findRow = rows[1]; // "Editor" ranks before "Find"
        ASSERT_EQ(findRow.commandId, QStringLiteral("editor.cmd.find_replace"));
        EXPECT_EQ(findRow.primaryTitle, QString::fromUtf8(c.findPrimary));
        EXPECT_EQ(findRow.semanticsLabel, QString::fromUtf8(c.findSemantics));
        EXPECT_EQ(findRow.keywords, (QStringList{"search", QString::fromUtf8(c.findLastKeyword)}));
        EXPECT_EQ(findRow.shortcutLabel, QStringLiteral("Ctrl+F")); // the bindings win
        EXPECT_EQ(rows[0].primaryTitle, QString::fromUtf8(c.boldPrimary));
        EXPECT_EQ(rows[0].shortcutLabel, QStringLiteral("Ctrl+B")); // not in the bindings
        EXPECT_EQ(rows[2].primaryTitle, QString::fromUtf8(c.customPrimary));
        EXPECT_EQ(rows[2].keywords, QStringList{"Mine"});
        EXPECT_FALSE(rows[2].shortcutLabel.has_value());
    }
}

TEST(CommandPaletteRegistry, MergedRowsFollowTheRegistryTheLabelsAndTheChosenLanguage) {
    const auto english = qScopeGuard([] { testing_support::switchAppLanguage("en_US"); });
    ProviderContainer container;
    QList<QList<CommandPaletteDisplayRow>> seen;
    container.listen(commandPaletteMergedRowsProvider, nullptr,
                     [&seen](const auto&, const QList<CommandPaletteDisplayRow>& rows) {
                         seen.append(rows);
                     });
    container.read(localeProvider).setLocale(AppLocale(QStringLiteral("en")));
    container.read(commandPaletteRegistryProvider)
        .registerSource("s", {entry("editor.cmd.save_note", "Note", "Save note")});
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last().at(0).primaryTitle, QStringLiteral("Note: Save note"));

    container.read(commandShortcutLabelsProvider)
        .setLabels({{QStringLiteral("editor.cmd.save_note"), QStringLiteral("Ctrl+S")}});
    EXPECT_EQ(seen.last().at(0).shortcutLabel, QStringLiteral("Ctrl+S"));

    container.read(localeProvider).setLocale(AppLocale(QStringLiteral("zh"), QStringLiteral("CN")));
    EXPECT_EQ(seen.last().at(0).primaryTitle, QStringLiteral("笔记: Save note"));
}

} // namespace
