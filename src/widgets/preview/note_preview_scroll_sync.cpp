#include "widgets/preview/note_preview_scroll_sync.h"

#include "platform/logger.h"
#include "platform/variant_number.h"
#include "providers/preview_scroll_sync_providers.h"
#include "widgets/preview/note_preview_page.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <exception>

namespace {

bool isJsTruthy(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isFiniteNumber(value))
        return value.toDouble() == 1;
    if (value.typeId() == QMetaType::QString)
        return value.toString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
    return false;
}

const QString kRebuildKnots = QStringLiteral(
    "if (typeof window.quodoRebuildBlockScrollKnotsAndWait === \"function\") "
    "{ return window.quodoRebuildBlockScrollKnotsAndWait(); } return Promise.resolve();");

} // namespace

NotePreviewScrollSync::NotePreviewScrollSync(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)) {}

bool NotePreviewScrollSync::active() const {
    return !m_disposed && m_inputs.ref && m_inputs.enabled && m_inputs.enabled();
}

void NotePreviewScrollSync::listenToEditor() {
    ProviderContainer& ref = *m_inputs.ref;
    m_subscriptions << ref.listen(editorPreviewSyncU16TopProvider, this,
                                  [this](const auto&, const std::optional<int>& next) {
                                      if (!active() || !next)
                                          return;
                                      const auto& payload =
                                          m_inputs.ref->read(editorViewportSyncPayloadProvider)
                                              .state();
                                      if (!payload || (!payload->atTop && !payload->atBottom))
                                          applyEditorScrollU16TopToPreview(*next);
                                  });
    m_subscriptions << ref.listen(
        editorViewportSyncPayloadProvider, this,
        [this](const std::optional<EditorViewportSyncPayload>& previous,
               const std::optional<EditorViewportSyncPayload>& next) {
            if (!active() || !next)
                return;
            if (next->atTop || next->atBottom) {
                pushEditorViewportAnchorToPreview(*next);
                return;
            }
            // The top offsets published while the editor was still at an edge were left to
            // that edge: a view that left it in one step (a restored position, a jump) is
            // followed here, or the page stayed at the edge until the next scroll.
            if (previous && (previous->atTop || previous->atBottom))
                applyEditorScrollU16TopToPreview(next->topOffset);
        });
}

void NotePreviewScrollSync::dispose() {
    m_disposed = true;
    for (ProviderSubscription& s : m_subscriptions)
        s.reset();
    m_subscriptions.clear();
}

void NotePreviewScrollSync::noteIfAheadOfRender() {
    if (m_inputs.liveUpdatePending && m_inputs.liveUpdatePending())
        m_placeAfterRender = true;
}

void NotePreviewScrollSync::applyEditorScrollU16TopToPreview(int offset) {
    if (m_disposed || !m_inputs.page || !m_inputs.page->controller())
        return;
    if (PreviewScrollSync::previewDroveEditorWithin(
            *m_inputs.ref, PreviewSyncEchoWindows::kPreviewApplyOffsetMs))
        return;
    noteIfAheadOfRender();
    m_inputs.page->evaluate(QStringLiteral("window.quodoSetPreviewScrollFromSourceU16 && "
                                           "window.quodoSetPreviewScrollFromSourceU16(%1)")
                                .arg(offset));
}

void NotePreviewScrollSync::pushEditorViewportAnchorToPreview(
    const EditorViewportSyncPayload& payload) {
    if (m_disposed || !m_inputs.page || !m_inputs.page->controller())
        return;
    if (PreviewScrollSync::previewDroveEditorWithin(
            *m_inputs.ref, PreviewSyncEchoWindows::kPreviewApplyAnchorMs))
        return;
    noteIfAheadOfRender();
    if (payload.atTop || payload.atBottom) {
        m_inputs.page->evaluate(
            QStringLiteral("window.syncPreviewScrollEdge && window.syncPreviewScrollEdge(\"%1\")")
                .arg(payload.atTop ? QStringLiteral("top") : QStringLiteral("bottom")));
        return;
    }
    const QString text = m_inputs.editorText ? m_inputs.editorText() : QString();
    const int line = PreviewScrollSync::logicalLine1FromUtf16Offset(text, payload.topOffset);
    const QString json = QStringLiteral("{\"u16\":%1,\"line\":%2}").arg(payload.topOffset).arg(line);
    m_inputs.page->evaluate(
        QStringLiteral("window.syncPreviewScrollToSource && window.syncPreviewScrollToSource(%1)")
            .arg(json));
}

void NotePreviewScrollSync::handleScrollKnot(const QVariantList& args) {
    if (args.isEmpty() || m_disposed)
        return;
    const QVariantMap object = args.first().toMap();
    const QVariant u16 = object.value(QStringLiteral("u16"));
    if (args.first().typeId() != QMetaType::QVariantMap || !isFiniteNumber(u16))
        return;
    PreviewScrollSync::markPreviewDroveEditor(*m_inputs.ref);
    m_inputs.ref->read(previewToEditorScrollNotifierProvider).requestUtf16(int(u16.toDouble()));
}

void NotePreviewScrollSync::handleScrollAnchor(const QVariantList& args) {
    if (args.isEmpty() || m_disposed || args.first().typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap object = args.first().toMap();
    const QString edge = object.value(QStringLiteral("edge")).toString();
    auto& requests = m_inputs.ref->read(previewToEditorScrollNotifierProvider);
    if (object.value(QStringLiteral("edge")).typeId() == QMetaType::QString &&
        (edge == QLatin1String("top") || edge == QLatin1String("bottom"))) {
        PreviewScrollSync::markPreviewDroveEditor(*m_inputs.ref);
        requests.requestEdge(edge == QLatin1String("top") ? PreviewSyncEdge::top
                                                          : PreviewSyncEdge::bottom);
        return;
    }
    std::optional<int> offset;
    const QVariant u16 = object.value(QStringLiteral("u16"));
    const QVariant line = object.value(QStringLiteral("line"));
    if (isFiniteNumber(u16)) {
        offset = int(u16.toDouble());
    } else if (isFiniteNumber(line)) {
        const QString text = m_inputs.editorText ? m_inputs.editorText() : QString();
        offset = PreviewScrollSync::utf16OffsetForLogicalLine1(text, int(line.toDouble()));
    }
    if (!offset)
        return;
    PreviewScrollSync::markPreviewDroveEditor(*m_inputs.ref);
    requests.requestUtf16(*offset);
}

QCoro::Task<void> NotePreviewScrollSync::afterRender() {
    if (m_pending) {
        m_placeAfterRender = false;
        co_await runPendingEditorScrollSyncToPreview();
        co_return;
    }
    // A later edit's render places it once that one is in.
    if (!m_placeAfterRender || !active() ||
        (m_inputs.liveUpdatePending && m_inputs.liveUpdatePending()))
        co_return;
    m_placeAfterRender = false;
    const auto payload = m_inputs.ref->read(editorViewportSyncPayloadProvider).state();
    if (payload && (payload->atTop || payload->atBottom)) {
        pushEditorViewportAnchorToPreview(*payload);
    } else if (const std::optional<int> top =
                   m_inputs.ref->read(editorPreviewSyncU16TopProvider).state()) {
        applyEditorScrollU16TopToPreview(*top);
    }
}

QCoro::Task<bool> NotePreviewScrollSync::waitLayoutFrames() {
    QPointer<NotePreviewScrollSync> self(this);
    for (int i = 0; i < 3; ++i) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self || self->m_disposed)
            co_return false;
    }
    co_return true;
}

QCoro::Task<void> NotePreviewScrollSync::runPendingEditorScrollSyncToPreview() {
    QPointer<NotePreviewScrollSync> self(this);
    if (!m_pending || !active())
        co_return;
    // A running timer ends in this same step after its render.
    if (m_inputs.liveUpdatePending && m_inputs.liveUpdatePending())
        co_return;
    NotePreviewPage* page = m_inputs.page;
    if (!page || !page->controller())
        co_return;
    // A page still loading answers no script; the mark stays for its load completion.
    if (m_inputs.pageLoaded && !m_inputs.pageLoaded())
        co_return;
    m_inputs.ref->read(previewPanelOpenedTickProvider).notifyOpened();
    if (!co_await waitLayoutFrames() || !self || !m_pending || !active())
        co_return;
    try {
        const QString probe = QStringLiteral("var r = document.getElementById('preview-root'); "
                                             "return !!(r && r.childElementCount > 0);");
        const QVariant rendered = co_await page->runAsync(probe, QVariantMap());
        // Full pages have no root to sync: keep the mark for the next render.
        if (!self || !isJsTruthy(rendered))
            co_return;
        co_await page->runAsync(kRebuildKnots, QVariantMap());
    } catch (const std::exception& e) {
        appLog().warning(QStringLiteral("NotePreviewScreen: preparing the initial scroll sync "
                                        "failed: ") +
                         QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;
    co_await applyInitialEditorScrollSyncToPreview();
}

QCoro::Task<void> NotePreviewScrollSync::applyInitialEditorScrollSyncToPreview() {
    QPointer<NotePreviewScrollSync> self(this);
    if (!m_pending || !active())
        co_return;
    m_pending = false;
    const auto payload = m_inputs.ref->read(editorViewportSyncPayloadProvider).state();
    if (!payload) {
        const std::optional<int> top = m_inputs.ref->read(editorPreviewSyncU16TopProvider).state();
        if (top) {
            const QString text = m_inputs.editorText ? m_inputs.editorText() : QString();
            const int line = PreviewScrollSync::logicalLine1FromUtf16Offset(text, *top);
            m_inputs.page->evaluate(QStringLiteral("window.syncPreviewScrollToSource && "
                                                   "window.syncPreviewScrollToSource("
                                                   "{\"u16\":%1,\"line\":%2})")
                                        .arg(*top)
                                        .arg(line));
        }
        co_return;
    }
    pushEditorViewportAnchorToPreview(*payload);
    if (payload->atTop || payload->atBottom)
        co_return;
    // Late images and fonts move blocks: place once more on the settled layout.
    if (!co_await waitLayoutFrames() || !self)
        co_return;
    try {
        co_await m_inputs.page->runAsync(kRebuildKnots, QVariantMap());
    } catch (const std::exception&) {
        co_return;
    }
    if (self)
        applyEditorScrollU16TopToPreview(payload->topOffset);
}

void NotePreviewScrollSync::goToTop(bool attached) {
    PreviewScrollSync::markPreviewDroveEditor(*m_inputs.ref);
    if (attached && active()) {
        m_inputs.ref->read(previewToEditorScrollNotifierProvider).requestEdge(PreviewSyncEdge::top);
        m_inputs.page->evaluate(QStringLiteral(
            "window.syncPreviewScrollEdge && window.syncPreviewScrollEdge(\"top\")"));
        return;
    }
    m_inputs.page->evaluate(QStringLiteral(
        "window.quodoWithPreviewProgrammaticScroll ? "
        "window.quodoWithPreviewProgrammaticScroll(function(){ "
        "window.scrollTo({top:0,behavior:\"auto\"}); }) : "
        "window.scrollTo({top:0,behavior:\"auto\"});"));
}
