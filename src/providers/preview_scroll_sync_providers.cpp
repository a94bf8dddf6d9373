#include "providers/preview_scroll_sync_providers.h"

#include "providers/desktop_layout_notifier.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

qint64 PreviewSyncClock::nowMs() const {
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

int EditorPreviewSyncU16TopNotifier::quantise(int offset) {
    return int(std::lround(offset / 4.0)) * 4;
}

void EditorViewportSyncNotifier::applyViewportOffset(int topOffset, bool atTop, bool atBottom) {
    const auto& current = state();
    if (current && !atTop && !atBottom && current->topOffset == topOffset &&
        current->atTop == atTop && current->atBottom == atBottom)
        return;
    setState(EditorViewportSyncPayload{topOffset, atTop, atBottom,
                                       current ? current->revision + 1 : 1});
}

void PreviewToEditorScrollNotifier::requestUtf16(int offset) {
    setState(std::make_shared<const PreviewToEditorScrollEvent>(
        PreviewToEditorScrollEvent{offset, std::nullopt}));
}

void PreviewToEditorScrollNotifier::requestEdge(PreviewSyncEdge edge) {
    setState(std::make_shared<const PreviewToEditorScrollEvent>(
        PreviewToEditorScrollEvent{std::nullopt, edge}));
}

namespace PreviewScrollSync {

bool isEditorAttachedPreviewScrollSyncEnabled(ProviderContainer& container, double windowWidth) {
    if (container.read(floatingEditorPreviewActiveProvider).state())
        return true;
    return windowWidth >= kWideWindowWidth &&
           container.read(desktopLayoutProvider).state().isPreviewOpen;
}

void markPreviewDroveEditor(ProviderContainer& container) {
    container.read(previewDroveEditorAtProvider)
        .setState(container.read(previewSyncClockProvider).nowMs());
}

bool previewDroveEditorWithin(ProviderContainer& container, qint64 windowMs) {
    return container.read(previewDroveEditorAtProvider)
        .within(windowMs, container.read(previewSyncClockProvider).nowMs());
}

int logicalLine1FromUtf16Offset(const QString& text, int offset) {
    const int end = std::clamp(offset, 0, int(text.size()));
    return 1 + int(std::count(text.cbegin(), text.cbegin() + end, QChar(u'\n')));
}

int utf16OffsetForLogicalLine1(const QString& text, int line) {
    if (line <= 1)
        return 0;
    int seen = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && ++seen == line - 1)
            return i + 1;
    }
    return int(text.size());
}

} // namespace PreviewScrollSync
