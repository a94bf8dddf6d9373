#pragma once

#include "platform/service_provider.h"
#include "platform/state_container.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

// Where the editor and an attached preview meet to scroll together. Neither side calls the
// other: each writes these holders and listens to the other side's. Every scroll on one side
// causes one on the other, so each direction is muted for a while after the preview drove the
// editor (the windows below).

enum class PreviewSyncEdge { top, bottom };

// Milliseconds on a monotonic clock; a service so tests can set the time.
class PreviewSyncClock {
public:
    virtual ~PreviewSyncClock() = default;
    virtual qint64 nowMs() const;
};

inline const ServiceProvider<PreviewSyncClock> previewSyncClockProvider;

// Echo windows, measured from the last time the preview drove the editor.
struct PreviewSyncEchoWindows {
    // The editor does not publish its top offset.
    static constexpr qint64 kEditorPublishMs = 200;
    // The preview does not apply the editor's top offset.
    static constexpr qint64 kPreviewApplyOffsetMs = 120;
    // The preview does not apply an edge or a source anchor.
    static constexpr qint64 kPreviewApplyAnchorMs = 400;
};

// The UTF-16 offset of the editor's top visible line, kept at a multiple of 4 so small layout
// jitter costs the page no script call.
class EditorPreviewSyncU16TopNotifier final : public StateNotifier<std::optional<int>> {
public:
    void setUtf16Top(int offset) { setState(quantise(offset)); }
    // The nearest multiple of 4, halves away from zero.
    static int quantise(int offset);
};

struct EditorViewportSyncPayload {
    int topOffset = 0;
    bool atTop = false;
    bool atBottom = false;
    int revision = 0;
    bool operator==(const EditorViewportSyncPayload&) const = default;
};

// The editor's viewport with its edges. An unchanged position away from the edges is not
// published again; an edge report always is, with a new revision, so the preview re-snaps.
class EditorViewportSyncNotifier final
    : public StateNotifier<std::optional<EditorViewportSyncPayload>> {
public:
    void applyViewportOffset(int topOffset, bool atTop, bool atBottom);
};

class FloatingEditorPreviewActiveNotifier final : public StateNotifier<bool> {
public:
    using StateNotifier::setState;
};

// When the preview last scrolled the editor (clock milliseconds).
class PreviewDroveEditorAtNotifier final : public StateNotifier<std::optional<qint64>> {
public:
    using StateNotifier::setState;
    // True when the preview drove the editor less than `windowMs` before `nowMs`.
    bool within(qint64 windowMs, qint64 nowMs) const {
        return state() && nowMs - *state() < windowMs;
    }
};

struct PreviewToEditorScrollEvent {
    std::optional<int> utf16;
    std::optional<PreviewSyncEdge> edge;
};

// A request of the preview to scroll the editor. Each request is a new object, so a repeated
// request still reaches the editor.
class PreviewToEditorScrollNotifier final
    : public StateNotifier<std::shared_ptr<const PreviewToEditorScrollEvent>> {
public:
    void requestUtf16(int offset);
    void requestEdge(PreviewSyncEdge edge);
};

// Bumped each time a preview opens; the editor re-publishes where it is.
class PreviewPanelOpenedTickNotifier final : public StateNotifier<int> {
public:
    // Returns the value before the bump.
    int notifyOpened() {
        const int before = state();
        setState(before + 1);
        return before;
    }
};

inline const NotifierProvider<EditorPreviewSyncU16TopNotifier> editorPreviewSyncU16TopProvider;
inline const NotifierProvider<EditorViewportSyncNotifier> editorViewportSyncPayloadProvider;
inline const NotifierProvider<FloatingEditorPreviewActiveNotifier>
    floatingEditorPreviewActiveProvider;
inline const NotifierProvider<PreviewDroveEditorAtNotifier> previewDroveEditorAtProvider;
inline const NotifierProvider<PreviewToEditorScrollNotifier> previewToEditorScrollNotifierProvider;
inline const NotifierProvider<PreviewPanelOpenedTickNotifier> previewPanelOpenedTickProvider;

namespace PreviewScrollSync {

constexpr double kWideWindowWidth = 600;

// Both sides sync while a floating preview shows, or in a wide window with the desktop preview
// panel open.
bool isEditorAttachedPreviewScrollSyncEnabled(ProviderContainer& container, double windowWidth);

// Records that the preview drove the editor now.
void markPreviewDroveEditor(ProviderContainer& container);
bool previewDroveEditorWithin(ProviderContainer& container, qint64 windowMs);

// Lines end at U+000A only; a carriage return is an ordinary character.
int logicalLine1FromUtf16Offset(const QString& text, int offset);
int utf16OffsetForLogicalLine1(const QString& text, int line);

} // namespace PreviewScrollSync
