#pragma once

#include <algorithm>

// A selection over the note text as one UTF-16 string, each line break counting one unit.
struct LinearSelection {
    int base = 0;
    int extent = 0;

    static LinearSelection caret(int offset) { return {offset, offset}; }
    int start() const { return std::min(base, extent); }
    int end() const { return std::max(base, extent); }
    bool isCollapsed() const { return base == extent; }
    bool isValid() const { return base >= 0 && extent >= 0; }
    bool operator==(const LinearSelection&) const = default;
};

// A position as line index and UTF-16 column.
struct LinePosition {
    int line = 0;
    int column = 0;
    bool operator==(const LinePosition&) const = default;
};
