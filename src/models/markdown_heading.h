#pragma once

#include <QString>

#include <optional>

// One outline entry: a heading's level, its trimmed title and where it starts (linear UTF-16
// offset into the note text).
struct MarkdownHeading {
    int level = 0;
    QString title;
    int start = 0;
    // Where the line holding the title starts, before its marks ("## "), when known. The top of
    // the editor's view is always a line's start: the heading on that line is the one at the top.
    std::optional<int> lineStart;

    bool operator==(const MarkdownHeading&) const = default;
};
