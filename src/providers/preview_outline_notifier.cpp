#include "providers/preview_outline_notifier.h"

#include "platform/logger.h"
#include "platform/variant_number.h"

#include <cmath>

namespace {

QString typeName(const QVariant& value) {
    return value.isValid() ? QString::fromLatin1(value.typeName()) : QStringLiteral("null");
}

} // namespace

void PreviewOutlineNotifier::clear() {
    setState(PreviewOutlineState{});
}

void PreviewOutlineNotifier::updateItems(const QList<PreviewOutlineItem>& items) {
    if (items.isEmpty()) {
        if (!state().items.isEmpty())
            setState(PreviewOutlineState{});
        return;
    }
    if (items == state().items)
        return;
    std::optional<int> active = state().activeIndex;
    if (active && *active >= items.size())
        active.reset();
    setState(PreviewOutlineState{items, normalizeIndex(active, int(items.size()))});
}

void PreviewOutlineNotifier::updateActiveIndex(std::optional<int> index) {
    if (state().items.isEmpty())
        return;
    setState(
        PreviewOutlineState{state().items, normalizeIndex(index, int(state().items.size()))});
}

std::optional<int> PreviewOutlineNotifier::normalizeIndex(std::optional<int> index,
                                                          int count) const {
    if (!index || (*index >= 0 && *index < count))
        return index;
    appLog().warning(QStringLiteral("PreviewOutlineNotifier: activeIndex=%1 out of range, "
                                    "itemCount=%2, reset to null")
                         .arg(*index)
                         .arg(count));
    return std::nullopt;
}

QList<PreviewOutlineItem> PreviewOutlineNotifier::parseItems(const QVariantList& list) {
    QList<PreviewOutlineItem> items;
    for (const QVariant& element : list) {
        if (element.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap object = element.toMap();
        const QVariant level = object.value(QStringLiteral("level"));
        const QVariant title = object.value(QStringLiteral("title"));
        if (!isFiniteNumber(level) || title.typeId() != QMetaType::QString)
            continue;
        const double raw = level.toDouble();
        if (!std::isfinite(raw))
            continue;
        const int whole = int(std::trunc(raw));
        const QString trimmed = title.toString().trimmed();
        if (whole < 1 || whole > 6 || trimmed.isEmpty())
            continue;
        items.append({whole, trimmed});
    }
    return items;
}

void PreviewOutlineNotifier::handleOutlineListCall(const QVariantList& args) {
    if (args.isEmpty()) {
        clear();
        return;
    }
    const QVariant& first = args.first();
    if (first.typeId() != QMetaType::QVariantList) {
        appLog().warning(
            QStringLiteral(
                "NotePreviewScreen: the outlineList handler's argument is not a list, its type: ") +
            typeName(first));
        return;
    }
    updateItems(parseItems(first.toList()));
}

void PreviewOutlineNotifier::handleOutlineActiveIndexCall(const QVariantList& args) {
    if (args.isEmpty())
        return;
    const QVariant& first = args.first();
    if (!first.isValid() || first.isNull()) {
        updateActiveIndex(std::nullopt);
        return;
    }
    if (!isFiniteNumber(first)) {
        appLog().warning(
            QStringLiteral(
                "NotePreviewScreen: the outlineActiveIndex handler's argument is not a number, "
                "its type: ") +
            typeName(first));
        return;
    }
    updateActiveIndex(int(first.toDouble()));
}
