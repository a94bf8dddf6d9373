#pragma once

#include <QRegularExpressionMatch>
#include <QString>

// One find match. Offsets are UTF-16 code units into the whole note text.
struct MatchResult {
    int start = 0;
    // Just behind the match; equal to start for an empty match.
    int end = 0;
    QString matchedText;
    // Up to 20 code units of the same line before and after the match, trimmed.
    QString beforeText;
    QString afterText;
    // The context was not cut at that side.
    bool isAtLineStart = false;
    bool isAtLineEnd = false;
    // Kept for group references in replacements.
    QRegularExpressionMatch match;

    bool operator==(const MatchResult& other) const {
        return start == other.start && end == other.end && matchedText == other.matchedText &&
               beforeText == other.beforeText && afterText == other.afterText &&
               isAtLineStart == other.isAtLineStart && isAtLineEnd == other.isAtLineEnd;
    }
};
