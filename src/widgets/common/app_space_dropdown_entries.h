#pragma once

#include "models/settings/exchange_space_token.h"
#include "models/space_list_with_count_out.h"
#include "widgets/common/dropdown/anchored_dropdown_layout.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

// Which exchange page a space field is on: the import's default space or the export's filter.
enum class ExchangeSpaceFieldMode { importDefaultSpace, exportFilter };

// The entries of the space dropdowns (the note's space, a publish site's space, the import and
// export pages) built from the space list, and the mapping between stored space ids and the
// dropdown's values. Labels are in the interface's language.
struct AppSpaceDropdownEntries {
    using Entry = AppAnchoredDropdownEntry<QString>;

    static inline const QString kImportUnset = ExchangeSpaceToken::importUnset;
    static inline const QString kExchangeInbox = ExchangeSpaceToken::inbox;
    static inline const QString kExportAll = ExchangeSpaceToken::exportAll;

    // The empty text for none, empty or an inbox id; any other id unchanged.
    static QString normalizeNoteEditorSpaceId(const std::optional<QString>& spaceId);
    // None for an inbox id (the form the core expects when a note moves), else the id.
    static std::optional<QString> noteEditorSpaceIdForApi(const QString& spaceId);

    // Inbox (the empty value), then one entry per space.
    static QList<Entry> forNoteEditor(const SpaceListWithCountOut& spaces);
    // As forNoteEditor, plus an entry for the note's own space when the list lacks it.
    static QList<Entry> forNoteEditorWithCurrent(const std::optional<QString>& noteSpaceId,
                                                 const SpaceListWithCountOut& spaces);
    // "space-" and the first 8 units of the id.
    static QString orphanedSpaceLabel(const QString& spaceId);
    // The normalised id when an entry has it (or there are no entries), else the inbox's value.
    static QString coerceNoteEditorSpaceId(const std::optional<QString>& spaceId,
                                           const QList<Entry>& entries);

    // "Not specified", "Inbox", then the spaces.
    static QList<Entry> forExchangeImport(const SpaceListWithCountOut& spaces);
    // "All (no space filter)", "Inbox", then the spaces.
    static QList<Entry> forExchangeExport(const SpaceListWithCountOut& spaces);
    // The value when an entry has it (or there are none), else the page's neutral value.
    static QString coerceExchangeToken(const QList<Entry>& entries, ExchangeSpaceFieldMode mode,
                                       const QString& value);

    // The same entries for the kit's dropdown fields, which carry QVariant values.
    static QList<AppAnchoredDropdownEntry<QVariant>> toFieldEntries(const QList<Entry>& entries);
};

// What a space field shows in place of its dropdown while the space list loads or after it
// failed: a folder icon beside the "Space" label and a ring, or the failure with a retry.
struct SpaceListLoadingShared {
    static QWidget* propertiesDirectoryRow(QWidget* parent = nullptr);
    static QWidget* propertiesDirectoryError(std::function<void()> retry, const QString& error,
                                             QWidget* parent = nullptr);
    // The 14 by 14 ring the sidebar shows in place of a count while the list loads.
    static QWidget* sidebarNoteCountPlaceholder(QWidget* parent = nullptr);
};
