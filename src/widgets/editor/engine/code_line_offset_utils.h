#pragma once

#include "widgets/editor/engine/linear_selection.h"

#include <QString>
#include <QStringList>

// Conversions between (line, column) positions of a line list and linear offsets.
namespace code_line_offset {

// Line index clamped to the lines, column clamped to its line; 0 for no lines.
int linearOffsetFromLineIndexOffset(const QStringList& lines, int line, int column);
// Offset clamped to the text; (0, 0) for no lines.
LinePosition lineIndexOffsetFromLinearOffset(const QStringList& lines, int offset);

// Splits a text into lines: "\r\n" and a lone "\r" count as "\n"; an empty text is one line.
QStringList splitLines(const QString& text);
// The text with "\r\n" and lone "\r" turned into "\n".
QString normalizeLineBreaks(const QString& text);

} // namespace code_line_offset
