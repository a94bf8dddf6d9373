#pragma once

#include <QString>

#include <optional>

// Tag paths are "/"-separated segments. Paths are compared in their normalised form (one
// trailing "/") and shown in their formatted form (that one "/" removed).
struct TagUtils {
    // The empty text for none or empty; otherwise the path ending with exactly the "/" it had,
    // or one added.
    static QString normalizeFullPath(const std::optional<QString>& path) {
        if (!path || path->isEmpty())
            return QString();
        return path->endsWith(u'/') ? *path : *path + u'/';
    }

    // None for none or empty; otherwise the path without its last "/" (none when nothing is left).
    static std::optional<QString> formatTagPath(const std::optional<QString>& path) {
        if (!path || path->isEmpty())
            return std::nullopt;
        QString shown = *path;
        if (shown.endsWith(u'/'))
            shown.chop(1);
        if (shown.isEmpty())
            return std::nullopt;
        return shown;
    }
};
