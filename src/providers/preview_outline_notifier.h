#pragma once

#include "platform/state_container.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

struct PreviewOutlineItem {
    int level = 1; // 1 to 6
    QString title; // trimmed, never empty
    bool operator==(const PreviewOutlineItem&) const = default;
};

struct PreviewOutlineState {
    QList<PreviewOutlineItem> items;
    // A valid index into items when present.
    std::optional<int> activeIndex;
    bool operator==(const PreviewOutlineState&) const = default;
};

// The headings of one preview's page and the one in view. Each preview screen owns its own
// notifier, so two previews never share an outline.
class PreviewOutlineNotifier final : public StateNotifier<PreviewOutlineState> {
public:
    void clear();
    // An equal list changes nothing; the active index survives when still valid.
    void updateItems(const QList<PreviewOutlineItem>& items);
    // Ignored while there are no items; an out-of-range index becomes none.
    void updateActiveIndex(std::optional<int> index);

    // The page's "outlineList" and "outlineActiveIndex" calls (their arguments as sent).
    void handleOutlineListCall(const QVariantList& args);
    void handleOutlineActiveIndexCall(const QVariantList& args);

    // Keeps the well-formed headings of a page's list, in order.
    static QList<PreviewOutlineItem> parseItems(const QVariantList& list);

private:
    std::optional<int> normalizeIndex(std::optional<int> index, int count) const;
};

inline const NotifierProvider<PreviewOutlineNotifier> previewOutlineProvider;
