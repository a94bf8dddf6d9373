#include "widgets/editor/engine/code_line_offset_utils.h"

#include <algorithm>

namespace code_line_offset {

int linearOffsetFromLineIndexOffset(const QStringList& lines, int line, int column)
{
    if (lines.isEmpty())
        return 0;
    const int clampedLine = std::clamp(line, 0, int(lines.size()) - 1);
    const int clampedColumn = std::clamp(column, 0, int(lines[clampedLine].size()));
    int offset = 0;
    for (int i = 0; i < clampedLine; ++i)
        offset += int(lines[i].size()) + 1;
    return offset + clampedColumn;
}

LinePosition lineIndexOffsetFromLinearOffset(const QStringList& lines, int offset)
{
    if (lines.isEmpty())
        return {};
    qsizetype total = lines.size() - 1;
    for (const QString& line : lines)
        total += line.size();
    qsizetype remaining = std::clamp<qsizetype>(offset, 0, total);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].size() >= remaining)
            return {i, int(remaining)};
        remaining -= lines[i].size() + 1;
    }
    return {int(lines.size()) - 1, int(lines.last().size())};
}

QString normalizeLineBreaks(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('\r')) {
            out += QLatin1Char('\n');
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            out += ch;
        }
    }
    return out;
}

QStringList splitLines(const QString& text)
{
    return normalizeLineBreaks(text).split(QLatin1Char('\n'));
}

} // namespace code_line_offset
