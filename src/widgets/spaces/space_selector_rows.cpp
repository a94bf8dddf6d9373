/*
 * Produces the data behind the selector's rows and carries out what a chosen row does. A pointer
 * to the space list becomes a flat list of rows, which can then be narrowed by a query and
 * compared with the current FilterState to find the selected one. The switch functions write to
 * the notifier behind filterStateProvider and stop exceptions from reaching the caller. Pictures
 * come from function-local caches that live as long as the process and have no lock, so they
 * belong on the GUI thread like QPixmap itself.
 */
#include "widgets/spaces/space_selector_rows.h"

#include "models/space_id.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QStyle>

namespace {

// A tag glyph ("#"), struck through for the cancel button.
QPixmap drawTagGlyph(int size, const QColor& color, bool struck) {
    // The pixmap holds twice the logical size in each direction, so size 18 gives 36 x 36 device
    // pixels. The ratio is set before the painter opens, which lets the drawing below stay in
    // logical coordinates from 0 to size.
    const qreal dpr = 2;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(int(size * 0.8));
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("#"));
    if (struck) {
        p.setPen(QPen(color, 1.6));
        p.drawLine(QPointF(size * 0.15, size * 0.85), QPointF(size * 0.85, size * 0.15));
    }
    return pixmap;
}

} // namespace

// Standard icons are decoded from image files; each kind is drawn once per process.
QPixmap spaceSelectorDirectoryPixmap(SpaceSelectorDirectoryRow::Icon icon) {
    static QHash<int, QPixmap> cache;
    auto it = cache.constFind(int(icon));
    if (it != cache.cend())
        return *it;
    QStyle* style = QApplication::style();
    QStyle::StandardPixmap which = QStyle::SP_DirIcon;
    switch (icon) {
    case SpaceSelectorDirectoryRow::Icon::note:
        which = QStyle::SP_FileIcon;
        break;
    case SpaceSelectorDirectoryRow::Icon::inbox:
        which = QStyle::SP_DriveHDIcon;
        break;
    case SpaceSelectorDirectoryRow::Icon::trash:
        which = QStyle::SP_TrashIcon;
        break;
    case SpaceSelectorDirectoryRow::Icon::folder:
        which = QStyle::SP_DirIcon;
        break;
    }
    const QPixmap pixmap = style->standardIcon(which).pixmap(18, 18);
    cache.insert(int(icon), pixmap);
    return pixmap;
}

QPixmap spaceSelectorTagGlyph(int size, const QColor& color, bool struck) {
    static QHash<QString, QPixmap> cache;
    // The key covers everything that affects the drawing, so a new theme colour gets its own entry
    // instead of an old glyph. For size 18 in opaque black it begins with 18/4278190080/. Entries
    // are not removed.
    const QString key = QStringLiteral("%1/%2/%3").arg(size).arg(color.rgba()).arg(struck);
    auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    const QPixmap pixmap = drawTagGlyph(size, color, struck);
    cache.insert(key, pixmap);
    return pixmap;
}

QString spaceSelectorCountText(qint64 count) {
    return QStringLiteral("(%1)").arg(count);
}

// Reads the current theme on each call, and falls back to onSurface when the scheme has no valid
// onSurfaceVariant.
QColor spaceSelectorMutedColor() {
    const AppColorScheme& c = AppTheme::current().colors;
    return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
}

// Compares without regard to case or outer blanks, against the label as displayed: " IN " becomes
// "in" and finds "Inbox". A blank query matches every row.
bool SpaceSelectorDirectoryRow::matchesQuery(const QString& query) const {
    const QString q = query.trimmed().toLower();
    return q.isEmpty() || label.toLower().contains(q);
}

// For a space row the type is not enough, the id must match too; a space row without an id is
// never selected.
bool SpaceSelectorDirectoryRow::isSelected(const FilterState& filter) const {
    if (type == FilterType::space)
        return spaceId && SpaceSelectorActions::isUserSpaceSelected(filter, *spaceId);
    return SpaceSelectorActions::isSystemDirectorySelected(filter, type);
}

QList<SpaceSelectorDirectoryRow>
buildSpaceSelectorDirectoryRows(const SpaceListWithCountOut* spaces) {
    using Icon = SpaceSelectorDirectoryRow::Icon;
    QList<SpaceSelectorDirectoryRow> rows;
    rows.reserve(3 + (spaces ? spaces->spaces.size() : 0));
    // Without a list the count is unknown rather than zero. The lambda then gives no text, so the
    // 0 passed in by the calls below never appears as "(0)".
    auto optionalCount = [spaces](qint64 count) -> std::optional<QString> {
        if (!spaces)
            return std::nullopt;
        return spaceSelectorCountText(count);
    };
    rows.append({QCoreApplication::translate("SpaceSelector", "All Notes"), Icon::note,
                 FilterType::all, std::nullopt, optionalCount(spaces ? spaces->totalCount : 0)});
    rows.append({QCoreApplication::translate("SpaceSelector", "Inbox"), Icon::inbox,
                 FilterType::inbox, std::nullopt, optionalCount(spaces ? spaces->inboxCount : 0)});
    rows.append({QCoreApplication::translate("SpaceSelector", "Trash"), Icon::trash,
                 FilterType::trash, std::nullopt, std::nullopt});
    if (spaces) {
        for (const SpaceItemWithCount& entry : spaces->spaces)
            rows.append({entry.space.name, Icon::folder, FilterType::space, entry.space.id,
                         spaceSelectorCountText(entry.count)});
    }
    return rows;
}

QList<SpaceSelectorDirectoryRow> filterSpaceSelectorDirectoryRows(
    const QList<SpaceSelectorDirectoryRow>& rows, const QString& query) {
    QList<SpaceSelectorDirectoryRow> out;
    for (const SpaceSelectorDirectoryRow& row : rows) {
        if (row.matchesQuery(query))
            out.append(row);
    }
    return out;
}

bool SpaceSelectorActions::isUserSpaceSelected(const FilterState& filter, const QString& spaceId) {
    return filter.type() == FilterType::space && filter.spaceId == spaceId;
}

bool SpaceSelectorActions::isSystemDirectorySelected(const FilterState& filter, FilterType type) {
    // The type alone can't tell which space is shown, so this question is left to
    // isUserSpaceSelected.
    if (type == FilterType::space)
        return false;
    return filter.type() == type;
}

void SpaceSelectorActions::switchToUserSpace(ProviderContainer& container, const QString& spaceId) {
    try {
        container.read(filterStateProvider).setSpaceFilter(spaceId);
    } catch (...) {
        appLog().error(QStringLiteral("switching to the user space failed: ") + spaceId +
                       QStringLiteral(" ") + errorText(std::current_exception()));
    }
}

bool SpaceSelectorActions::switchToSystemDirectory(ProviderContainer& container, FilterType type) {
    try {
        auto& filter = container.read(filterStateProvider);
        // Tested before any setter runs, so choosing the directory already shown leaves the filter
        // untouched and reports false.
        if (type == FilterType::space || isSystemDirectorySelected(filter.state(), type))
            return false;
        switch (type) {
        case FilterType::all:
            filter.setFilter(SpaceId::kAll);
            break;
        case FilterType::inbox:
            filter.setFilter(QStringLiteral(""));
            break;
        case FilterType::trash:
            filter.setFilter(SpaceId::kTrash);
            break;
        case FilterType::space:
            return false;
        }
        return true;
    } catch (...) {
        appLog().error(QStringLiteral("switching to the system space failed: ") + toString(type) +
                       QStringLiteral(" ") + errorText(std::current_exception()));
        // A failure looks the same to the caller as no change; only the log tells them apart.
        return false;
    }
}
