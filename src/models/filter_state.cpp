/*
 * Works out which kind of view a filter shows by asking SpaceId about its space id, and builds the
 * hash and the printable text from that kind and the two stored texts. The kind is computed at
 * each call, so a changed spaceId takes effect at once.
 */
#include "models/filter_state.h"

#include "models/space_id.h"

QString toString(FilterType type) {
    switch (type) {
    case FilterType::all:
        return QStringLiteral("all");
    case FilterType::inbox:
        return QStringLiteral("inbox");
    case FilterType::trash:
        return QStringLiteral("trash");
    case FilterType::space:
        return QStringLiteral("space");
    }
    return QString();
}

FilterType FilterState::type() const {
    if (SpaceId::isAll(spaceId))
        return FilterType::all;
    if (SpaceId::isInbox(spaceId))
        return FilterType::inbox;
    if (SpaceId::isTrash(spaceId))
        return FilterType::trash;
    return FilterType::space;
}

bool FilterState::isTrash() const {
    return SpaceId::isTrash(spaceId);
}

std::optional<QString> FilterState::effectiveTagPath() const {
    if (!tagFullPath || tagFullPath->isEmpty())
        return std::nullopt;
    return tagFullPath;
}

// An absent text has nothing to hash, so a fixed number stands in for it.
static size_t hashOptional(const std::optional<QString>& text) {
    return text ? qHash(*text) : size_t(0x9e3779b9u);
}

size_t qHash(const FilterState& filter, size_t seed) {
    return seed ^ qHash(int(filter.type())) ^ hashOptional(filter.spaceId) ^
           hashOptional(filter.tagFullPath);
}

static QString describe(const std::optional<QString>& text) {
    return text ? u'"' + *text + u'"' : QStringLiteral("null");
}

QString toString(const FilterState& filter) {
    // The three-argument arg fills all places in one pass, so a space id that contains %3 is
    // printed as it is.
    return QStringLiteral("FilterState(type: %1, spaceId: %2, tagFullPath: %3)")
        .arg(toString(filter.type()), describe(filter.spaceId), describe(filter.tagFullPath));
}
