#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Follows a log file that grows, reading only what was added since the last read.
//
// A read starts where the last line it returned begins (that line may still have been growing),
// so the first line of an "appended" answer replaces the last line kept and the rest follow it.
// A file that became shorter than that point, or whose bytes before the old end changed (a
// rewrite to the same size or longer), was rotated or rewritten and is read anew. Only the
// last `maxLines` lines are ever returned, so a log of any size reads in bounded time and memory.
struct PublishLogTail {
    static constexpr int kMaxLines = 50000;

    // Where the previous read stopped.
    struct Position {
        qint64 lastLineStart = 0;
        qint64 size = -1; // -1: nothing read yet
        QDateTime modified;
        // The last bytes before `size`, to tell an append from a rewrite.
        QByteArray endBytes;
    };

    struct Result {
        enum class Kind {
            missing,   // no such file
            unchanged, // same size and modification time as last time
            replaced,  // `lines` are the whole content to show
            appended,  // `lines` replace the last kept line and follow it
            failed,    // the file could not be read (`error`)
        } kind = Kind::missing;
        QStringList lines;
        Position position;
        QString error;
    };

    // Blocking file work: run it off the interface thread. `fromStart` reads the file anew.
    static Result read(const QString& path, const Position& position, bool fromStart,
                       int maxLines = kMaxLines);
    // Splits at line feeds, carriage returns or both; a final line break ends the last line.
    static QStringList splitLines(const QString& text);
};
