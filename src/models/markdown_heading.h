#pragma once

#include <QString>

// One outline entry: a heading's level, its trimmed title and where it starts (linear UTF-16
// offset into the note text).
struct MarkdownHeading {
    int level = 0;
    QString title;
    int start = 0;

    bool operator==(const MarkdownHeading&) const = default;
};
