#pragma once

#include <QList>
#include <QString>
#include <QTextLayout>

// The styled spans of one painted line. `formats` cover the whole line in order, offsets
// relative to the line's start, each one the complete style of its piece (base style
// included). `text` is what the line shows: the line's text, except that the spaces of a
// trailing-space hard break show as "·" (same length, so offsets hold).
struct HighlightedLine {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};
