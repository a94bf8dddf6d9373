/*
 * Checks which entries the space dropdowns offer, which entry a stored space id selects, and how
 * the row shown after a failed load behaves. The entry tests build a small space list, turn it
 * into entries and hand those entries back to the coercion functions, because the selected value
 * depends on what the list holds. Labels are compared as displayed text, so the expected strings
 * belong to the language active at that moment.
 */
#include "widgets/common/app_space_dropdown_entries.h"

#include "support/test_support.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Keeps the given order, which the expected value lists rely on. The count beside each space is 0
// because no check here reads it.
SpaceListWithCountOut spacesOf(const QList<std::pair<QString, QString>>& idsAndNames) {
    SpaceListWithCountOut out;
    for (const auto& [id, name] : idsAndNames)
        out.spaces.append({SpaceItem{id, name}, 0});
    return out;
}

QStringList valuesOf(const QList<AppSpaceDropdownEntries::Entry>& entries) {
    QStringList out;
    for (const auto& entry : entries)
        out.append(entry.value);
    return out;
}

QStringList labelsOf(const QList<AppSpaceDropdownEntries::Entry>& entries) {
    QStringList out;
    for (const auto& entry : entries)
        out.append(entry.label);
    return out;
}

using E = AppSpaceDropdownEntries;

TEST(SpaceDropdownEntries, NoteEditorEntriesAndTheNotesSpace) {
    const auto spaces = spacesOf({{"s1", "Work"}, {"s2", "仕事"}});
    struct Case {
        const char* name;
        std::optional<QString> noteSpace;
        QStringList values;
        QString lastLabel;
        QString selected;
    };
    // An unlisted id gets its own entry at the end, labelled "space-" plus at most its first eight
    // characters: "s-room-42-archive" becomes "space-s-room-4", while "abc" is shorter and appears
    // whole.
    const Case cases[] = {
        {"no space is the inbox", std::nullopt, {"", "s1", "s2"}, "仕事", ""},
        {"empty is the inbox", QString(""), {"", "s1", "s2"}, "仕事", ""},
        {"inbox in capitals", QStringLiteral("INBOX"), {"", "s1", "s2"}, "仕事", ""},
        {"a listed space", QStringLiteral("s2"), {"", "s1", "s2"}, "仕事", "s2"},
        {"a space no longer listed", QStringLiteral("s-room-42-archive"),
         {"", "s1", "s2", "s-room-42-archive"}, "space-s-room-4", "s-room-42-archive"},
        {"a short orphan id", QStringLiteral("abc"), {"", "s1", "s2", "abc"}, "space-abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The builder gets the note's space too, so an unlisted id is already among the entries
        // when the coercion below looks for it.
        const auto entries = E::forNoteEditorWithCurrent(c.noteSpace, spaces);
        EXPECT_EQ(valuesOf(entries), c.values);
        EXPECT_EQ(entries.first().label, QStringLiteral("Inbox"));
        EXPECT_EQ(entries.last().label, c.lastLabel);
        EXPECT_EQ(E::coerceNoteEditorSpaceId(c.noteSpace, entries), c.selected);
    }
    // Built without the note (a publish site's form): an unknown space falls back to the inbox.
    EXPECT_EQ(E::coerceNoteEditorSpaceId(QStringLiteral("gone"), E::forNoteEditor(spaces)),
              QString());
    // With no entries at all the id comes back unchanged, whereas a filled list without it turned
    // the same "gone" into the inbox above.
    EXPECT_EQ(E::coerceNoteEditorSpaceId(QStringLiteral("gone"), {}), QStringLiteral("gone"));
}

TEST(SpaceDropdownEntries, TheFormTheCoreExpects) {
    EXPECT_EQ(E::noteEditorSpaceIdForApi(QString("")), std::nullopt);
    EXPECT_EQ(E::noteEditorSpaceIdForApi(QStringLiteral("Inbox")), std::nullopt);
    EXPECT_EQ(E::noteEditorSpaceIdForApi(QStringLiteral("s1")), QStringLiteral("s1"));
    // Case is ignored but blanks are not trimmed: "Inbox" means no space, while " inbox" is passed
    // on as an id.
    EXPECT_EQ(E::noteEditorSpaceIdForApi(QStringLiteral(" inbox")), QStringLiteral(" inbox"));
}

TEST(SpaceDropdownEntries, ExchangePagesAndTheirFallbacks) {
    const auto spaces = spacesOf({{"s1", "Work"}});
    EXPECT_EQ(labelsOf(E::forExchangeImport(spaces)),
              (QStringList{"Not specified", "Inbox", "Work"}));
    {
        // The block ends the Chinese language object's life before the entries below are built.
        testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
        EXPECT_EQ(labelsOf(E::forExchangeExport(spaces)),
                  (QStringList{"全部（不按空间）", "收件箱", "Work"}));
    }
    // Kept as named locals because the cases hold pointers to these lists.
    const auto importEntries = E::forExchangeImport(spaces);
    const auto exportEntries = E::forExchangeExport(spaces);
    EXPECT_EQ(valuesOf(importEntries), (QStringList{E::kImportUnset, E::kExchangeInbox, "s1"}));
    struct Case {
        const char* name;
        const QList<E::Entry>* entries;
        ExchangeSpaceFieldMode mode;
        QString stored;
        QString expected;
    };
    // The mode decides the fallback: the same deleted "gone" becomes the "all" token for an export
    // and the "unset" token for an import.
    const Case cases[] = {
        {"export keeps a listed space", &exportEntries, ExchangeSpaceFieldMode::exportFilter,
         "s1", "s1"},
        {"export, deleted space", &exportEntries, ExchangeSpaceFieldMode::exportFilter, "gone",
         E::kExportAll},
        {"import, deleted space", &importEntries, ExchangeSpaceFieldMode::importDefaultSpace,
         "gone", E::kImportUnset},
        {"import keeps the inbox token", &importEntries,
         ExchangeSpaceFieldMode::importDefaultSpace, E::kExchangeInbox, E::kExchangeInbox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E::coerceExchangeToken(*c.entries, c.mode, c.stored), c.expected);
    }
}

TEST(SpaceListLoadingRows, FailureRowShowsTheErrorAndRetries) {
    int retries = 0;
    // The callback refers to the counter, which is declared first and so outlives the row.
    std::unique_ptr<QWidget> row(SpaceListLoadingShared::propertiesDirectoryError(
        [&] { ++retries; }, QStringLiteral("core stopped")));
    QStringList texts;
    // The search is recursive, so the check does not depend on how the row nests its labels.
    for (QLabel* label : row->findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Space")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Failed to load spaces")));
    EXPECT_TRUE(texts.contains(QStringLiteral("core stopped")));
    auto* retry = row->findChild<QPushButton*>();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    retry->click();
    EXPECT_EQ(retries, 1);
    // Built by a helper, the row still follows a language switch.
    testing_support::ScopedAppLanguage chinese(QStringLiteral("zh_CN"));
    // This is the same button object as before, so its text has to change in place, not through a
    // rebuilt row.
    EXPECT_EQ(retry->text(), QStringLiteral("重试"));
}

} // namespace
