#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Where an inline form list opens: below the field unless there is clearly more room above and
// the field sits in the lower half.
struct InlineFormMenuLayout {
    double gap = 4.0;
    double maxHeight = 0;
    bool openUpward = false;
    double width = 0;
};

class AnchoredDropdownLayout {
public:
    static constexpr double kGap = 4.0;
    static constexpr double kMargin = 8.0;
    static constexpr double kHeightCap = 0.42;

    static InlineFormMenuLayout inlineFormMenuLayout(const QRectF& field, const QSizeF& overlay);
    // The panel's rectangle in overlay coordinates for a list whose rows need `contentHeight`.
    static QRectF panelGeometry(const QRectF& field, const QSizeF& overlay,
                                const InlineFormMenuLayout& layout, double contentHeight);
};

template <typename T> struct AppAnchoredDropdownEntry {
    T value;
    QString label;
};

// A choice, so that choosing an empty value differs from choosing nothing.
template <typename T> struct AppAnchoredDropdownPick { T value; };

struct AppAnchoredDropdownEntryResolver {
    // The first entry carrying `value`; the first entry when none does; empty for no entries.
    template <typename T>
    static QString labelFor(const QList<AppAnchoredDropdownEntry<T>>& entries, const T& value) {
        for (const auto& entry : entries)
            if (entry.value == value)
                return entry.label;
        return entries.isEmpty() ? QString() : entries.front().label;
    }
    // Keeps a stored value that is no longer offered from being shown or saved.
    template <typename T>
    static T coerceValue(const QList<AppAnchoredDropdownEntry<T>>& entries, const T& fallback,
                         const T& value) {
        if (entries.isEmpty())
            return value;
        for (const auto& entry : entries)
            if (entry.value == value)
                return value;
        return fallback;
    }
    template <typename T>
    static int indexOf(const QList<AppAnchoredDropdownEntry<T>>& entries, const T& value) {
        for (int i = 0; i < entries.size(); ++i)
            if (entries[i].value == value)
                return i;
        return -1;
    }
};
