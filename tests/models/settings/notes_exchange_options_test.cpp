#include "models/settings/notes_exchange_options.h"

#include <gtest/gtest.h>

namespace {

SpaceListWithCountOut spaces() {
    SpaceListWithCountOut out;
    out.spaces.append({SpaceItem{QStringLiteral("s1"), QStringLiteral("Work")}, 3});
    out.spaces.append({SpaceItem{QStringLiteral("s2"), QStringLiteral("Home")}, 1});
    return out;
}

} // namespace

TEST(NotesExchangeOptions, SpaceTokensBecomeSpaceNamesNeverIds) {
    struct Case {
        const char* name;
        QString token;
        std::optional<QString> importDir;
        std::optional<QString> exportDir;
    } cases[] = {
        {"import unset", ExchangeSpaceToken::importUnset, std::nullopt, std::nullopt},
        {"export all", ExchangeSpaceToken::exportAll, std::nullopt, std::nullopt},
        {"inbox", ExchangeSpaceToken::inbox, QString(""), QString("")},
        {"a space", QStringLiteral("s2"), QStringLiteral("Home"), QStringLiteral("Home")},
        {"a space deleted meanwhile", QStringLiteral("s9"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importDefaultDirFromToken(c.token, spaces()), c.importDir);
        EXPECT_EQ(exportByDirFromToken(c.token, spaces()), c.exportDir);
    }
    // The inbox is the empty text, not none.
    ASSERT_TRUE(importDefaultDirFromToken(ExchangeSpaceToken::inbox, spaces()).has_value());
}

TEST(NotesExchangeOptions, ForceFollowsTheSwitchOnlyWithADefaultSpace) {
    EXPECT_EQ(importForceDirFromState(true, ExchangeSpaceToken::importUnset), std::nullopt);
    EXPECT_EQ(importForceDirFromState(true, ExchangeSpaceToken::inbox), true);
    EXPECT_EQ(importForceDirFromState(false, QStringLiteral("s9")), false);
}

TEST(NotesExchangeOptions, DatesAreYearUnpaddedMonthAndDayInTwoDigits) {
    struct Case {
        std::optional<QDate> date;
        std::optional<QString> text;
    } cases[] = {
        {QDate(2025, 3, 7), QStringLiteral("2025-03-07")},
        {QDate(2025, 12, 31), QStringLiteral("2025-12-31")},
        {QDate(987, 1, 2), QStringLiteral("987-01-02")},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatExchangeYmd(c.date), c.text);
}

TEST(NotesExchangeOptions, ExportFormToOptions) {
    ExportNotesForm form;
    EXPECT_EQ(buildExportNotesOptions(form, spaces()), ExportNotesOptions{});
    EXPECT_FALSE(form.hasConfiguredMoreOptions());

    form.startDate = QDate(2024, 5, 2);
    // The start date sits outside "More options".
    EXPECT_FALSE(form.hasConfiguredMoreOptions());
    form.endDate = QDate(2024, 5, 2);
    form.tags = {QStringLiteral("Work/Project")};
    form.tagPathRoot = {QStringLiteral("ROOT")};
    form.spaceToken = ExchangeSpaceToken::inbox;
    EXPECT_TRUE(form.hasConfiguredMoreOptions());
    EXPECT_FALSE(form.hasInvertedDates());
    const ExportNotesOptions options = buildExportNotesOptions(form, spaces());
    EXPECT_EQ(options.startDate, QStringLiteral("2024-05-02"));
    EXPECT_EQ(options.endDate, QStringLiteral("2024-05-02"));
    EXPECT_EQ(options.tags, QStringList{QStringLiteral("Work/Project")});
    EXPECT_EQ(options.tagPathRoot, QStringLiteral("ROOT"));
    EXPECT_EQ(options.byDir, QString(""));

    form.startDate = QDate(2024, 5, 3);
    EXPECT_TRUE(form.hasInvertedDates());
}

TEST(NotesExchangeOptions, ImportFormToOptionsNeverSendsEmptyLists) {
    ImportNotesForm form;
    const ImportNotesOptions none = buildImportNotesOptions(form, spaces());
    EXPECT_EQ(none.idConflict, ImportNoteIdConflict::skip);
    EXPECT_EQ(none.tagPathRoot, std::nullopt);
    EXPECT_EQ(none.appendTags, std::nullopt);
    EXPECT_EQ(none.defaultDir, std::nullopt);
    EXPECT_EQ(none.forceDir, std::nullopt);

    form.appendTags = {QStringLiteral("a")};
    form.defaultSpaceToken = QStringLiteral("s1");
    form.forceDir = true;
    form.conflict = ImportNoteIdConflict::newCopy;
    // A pending tag joins the list once; a pending root counts only when none was entered.
    const ImportNotesOptions options = buildImportNotesOptions(
        form, spaces(), QStringLiteral("ROOT"), QStringLiteral("b"));
    EXPECT_EQ(options.appendTags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(options.tagPathRoot, QStringLiteral("ROOT"));
    EXPECT_EQ(options.defaultDir, QStringLiteral("Work"));
    EXPECT_EQ(options.forceDir, true);
    EXPECT_EQ(options.idConflict, ImportNoteIdConflict::newCopy);
    EXPECT_EQ(buildImportNotesOptions(form, spaces(), std::nullopt, QStringLiteral("a")).appendTags,
              QStringList{QStringLiteral("a")});
}
