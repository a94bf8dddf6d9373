#pragma once

#include "models/filter_state.h"
#include "models/space_list_with_count_out.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>

#include <optional>

class ProviderContainer;

// One system directory or user space row of the selector.
struct SpaceSelectorDirectoryRow {
    enum class Icon { note, inbox, trash, folder };

    QString label;
    Icon icon = Icon::folder;
    FilterType type = FilterType::all;
    // None for the three system directories.
    std::optional<QString> spaceId;
    // "(n)", or none.
    std::optional<QString> countText;

    bool matchesQuery(const QString& query) const;
    bool isSelected(const FilterState& filter) const;
    bool operator==(const SpaceSelectorDirectoryRow&) const = default;
};

// All Notes, Inbox, Trash, then one row per space in list order; counts only with a list.
QList<SpaceSelectorDirectoryRow>
buildSpaceSelectorDirectoryRows(const SpaceListWithCountOut* spaces);
QList<SpaceSelectorDirectoryRow> filterSpaceSelectorDirectoryRows(
    const QList<SpaceSelectorDirectoryRow>& rows, const QString& query);

// What the selector's rows do to the view filter. Failures are caught and logged here.
struct SpaceSelectorActions {
    static bool isUserSpaceSelected(const FilterState& filter, const QString& spaceId);
    static bool isSystemDirectorySelected(const FilterState& filter, FilterType type);
    // Drops the tag; the space already shown goes back to All Notes.
    static void switchToUserSpace(ProviderContainer& container, const QString& spaceId);
    // Keeps the tag; false when nothing changed (already shown, or not a system directory).
    static bool switchToSystemDirectory(ProviderContainer& container, FilterType type);
};

// The selector's pictures: a directory's icon, the tag glyph ("#", struck through for the
// cancel button), and the colour of what is not highlighted.
QPixmap spaceSelectorDirectoryPixmap(SpaceSelectorDirectoryRow::Icon icon);
QPixmap spaceSelectorTagGlyph(int size, const QColor& color, bool struck);
QColor spaceSelectorMutedColor();
// A count as the rows show it: "(12)".
QString spaceSelectorCountText(qint64 count);
