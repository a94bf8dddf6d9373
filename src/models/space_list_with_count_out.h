#pragma once

#include "bridge/spaces.h"

#include <QList>

// One space with the number of notes in it (0 when the core reports none for it).
struct SpaceItemWithCount {
    SpaceItem space;
    qint64 count = 0;

    bool operator==(const SpaceItemWithCount&) const = default;
};

// The spaces in the user's order with their counts, the inbox count and the All Notes total.
struct SpaceListWithCountOut {
    QList<SpaceItemWithCount> spaces;
    qint64 inboxCount = 0;
    // inboxCount plus every listed space's count.
    qint64 totalCount = 0;

    bool operator==(const SpaceListWithCountOut&) const = default;
};
