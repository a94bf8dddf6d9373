#pragma once

#include "bridge/exchange.h"
#include "models/settings/exchange_space_token.h"
#include "models/space_list_with_count_out.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// What the core receives for a space token: none for the page's neutral token, "" for the
// inbox, else the name of the space with that id (none when the space is gone). The core
// matches spaces by name.
std::optional<QString> importDefaultDirFromToken(const QString& token,
                                                 const SpaceListWithCountOut& spaces);
std::optional<QString> exportByDirFromToken(const QString& token,
                                            const SpaceListWithCountOut& spaces);
// None while no default space is chosen (the switch means nothing then), else the switch.
std::optional<bool> importForceDirFromState(bool force, const QString& token);

// "2025-03-07": the year unpadded, month and day in two digits; none for no date.
std::optional<QString> formatExchangeYmd(const std::optional<QDate>& date);

// The export page's filters as the page holds them.
struct ExportNotesForm {
    std::optional<QDate> startDate;
    std::optional<QDate> endDate;
    QStringList tags;
    QStringList tagPathRoot;
    QString spaceToken = ExchangeSpaceToken::exportAll;

    // Only a start after the end is refused; the same day is a one-day range.
    bool hasInvertedDates() const { return startDate && endDate && *startDate > *endDate; }
    // Whether anything of the "More options" section differs from its start (the start date
    // is outside that section).
    bool hasConfiguredMoreOptions() const;
};

// Empty lists are never sent: an absent field is what means "no filter".
ExportNotesOptions buildExportNotesOptions(const ExportNotesForm& form,
                                           const SpaceListWithCountOut& spaces);

// The import page's options as the page holds them, its tag inputs already committed.
struct ImportNotesForm {
    QStringList tagPathRoot;
    QStringList appendTags;
    QString defaultSpaceToken = ExchangeSpaceToken::importUnset;
    bool forceDir = false;
    ImportNoteIdConflict conflict = ImportNoteIdConflict::skip;

    bool hasConfiguredMoreOptions() const;
};

// `pendingTagPathRoot` and `pendingAppendTag`: a valid tag still typed in the input, used when
// the input could not take it itself.
ImportNotesOptions buildImportNotesOptions(const ImportNotesForm& form,
                                           const SpaceListWithCountOut& spaces,
                                           const std::optional<QString>& pendingTagPathRoot = {},
                                           const std::optional<QString>& pendingAppendTag = {});
