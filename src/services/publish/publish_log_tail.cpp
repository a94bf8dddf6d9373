#include "services/publish/publish_log_tail.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Past this much new text the appended part is not worth merging: read the tail anew.
constexpr qint64 kMaxAppendBytes = qint64(16) * 1024 * 1024;

// The offset from which the file holds at most `maxLines` lines (just after a line feed, or 0).
qint64 tailStart(QFile& file, qint64 size, int maxLines) {
    constexpr qint64 kChunk = 1024 * 1024;
    qint64 end = size;
    int breaks = 0;
    // A final line feed ends the last line; it does not start another one.
    if (size > 0 && file.seek(size - 1) && file.peek(1) == "\n")
        --end;
    while (end > 0) {
        const qint64 begin = qMax<qint64>(0, end - kChunk);
        if (!file.seek(begin))
            return 0;
        const QByteArray chunk = file.read(end - begin);
        for (qsizetype i = chunk.size() - 1; i >= 0; --i) {
            if (chunk[i] == '\n' && ++breaks >= maxLines)
                return begin + i + 1;
        }
        end = begin;
    }
    return 0;
}

} // namespace

QStringList PublishLogTail::splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

PublishLogTail::Result PublishLogTail::read(const QString& path, const Position& position,
                                            bool fromStart, int maxLines) {
    Result result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.kind = Result::Kind::missing;
        result.position = position;
        return result;
    }
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    if (!fromStart && position.size >= 0 && size == position.size && modified == position.modified) {
        result.kind = Result::Kind::unchanged;
        result.position = position;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.kind = Result::Kind::failed;
        result.error = file.errorString();
        result.position = position;
        return result;
    }
    bool anew = fromStart || position.size < 0 || size < position.lastLineStart ||
                size < position.size || size - position.lastLineStart > kMaxAppendBytes;
    // Only an append keeps the bytes it ended with; a rewrite of the same size (or longer)
    // changes them, and its earlier lines must not stay on screen.
    if (!anew) {
        const qint64 at = position.size - position.endBytes.size();
        anew = !file.seek(at) || file.read(position.endBytes.size()) != position.endBytes;
    }
    const qint64 from = anew ? tailStart(file, size, maxLines) : position.lastLineStart;
    if (!file.seek(from)) {
        result.kind = Result::Kind::failed;
        result.error = file.errorString();
        result.position = position;
        return result;
    }
    const QByteArray bytes = file.read(size - from);
    // Invalid UTF-8 shows as replacement characters instead of hiding the whole log.
    result.lines = splitLines(QString::fromUtf8(bytes));
    if (result.lines.size() > maxLines)
        result.lines.erase(result.lines.begin(), result.lines.end() - maxLines);
    // The byte offset where the last returned line begins.
    qint64 lastStart = from;
    if (!bytes.isEmpty()) {
        qsizetype end = bytes.size();
        if (bytes.endsWith("\r\n"))
            end -= 2;
        else if (bytes.endsWith('\n') || bytes.endsWith('\r'))
            end -= 1;
        qsizetype i = end - 1;
        while (i >= 0 && bytes[i] != '\n' && bytes[i] != '\r')
            --i;
        lastStart = from + i + 1;
    }
    result.kind = anew ? Result::Kind::replaced : Result::Kind::appended;
    QByteArray endBytes;
    constexpr qint64 kEndBytes = 64;
    if (bytes.size() >= kEndBytes || from == 0) {
        endBytes = bytes.right(kEndBytes);
    } else if (file.seek(std::max<qint64>(0, size - kEndBytes))) {
        endBytes = file.read(std::min<qint64>(size, kEndBytes));
    }
    result.position = {lastStart, size, modified, endBytes};
    return result;
}
