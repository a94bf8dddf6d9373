#include "widgets/preview/note_preview_live_update.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "widgets/common/web_view/web_view_controller.h"
#include "widgets/preview/note_preview_page.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <exception>

void NotePreviewPage::evaluate(const QString& source) {
    WebViewController* c = controller();
    if (!c)
        return;
    try {
        c->evaluateJavaScript(source);
    } catch (const std::exception& e) {
        appLog().warning(QStringLiteral("NotePreviewScreen: script failed: ") +
                         QString::fromUtf8(e.what()));
    }
}

namespace {

// Puts a fragment into the shell, keeping the rendered nodes of the blocks that did not change:
// math and code are typeset again only in the changed run between the unchanged head and tail,
// so a keystroke in a long note does not typeset every formula again. Blocks are compared by a
// hash of their HTML: the page keeps no copy of the note's HTML between updates. Pages without
// the shell or the typesetter take the page's own full apply. The source length goes in first:
// the scroll positions are worked out from it as soon as the blocks are in.
const QString kApplyFragment = QStringLiteral(R"JS(
window.__quodoSourceUtf16Len = sourceLength;
var root = document.getElementById('preview-root');
if (!root || typeof window.quodoRenderMathAndCode !== 'function' ||
    typeof window.quodoBlockHash !== 'function') {
  var p = window.applyPreviewHtml && window.applyPreviewHtml(html);
  if (p && typeof p.then === "function") { return p; }
  return Promise.resolve();
}
var tpl = document.createElement('template');
tpl.innerHTML = html;
html = null;
var incoming = Array.prototype.slice.call(tpl.content.childNodes);
var hash = window.quodoBlockHash;
var sources = incoming.map(function (n) { return hash(n.nodeType === 1 ? n.outerHTML : n.textContent); });
var kept = window.__quodoAppliedBlocks;
var valid = kept && kept.nodes.length === root.childNodes.length &&
  kept.nodes.every(function (n, i) { return n === root.childNodes[i]; });
if (!valid) { kept = {nodes: [], sources: []}; root.textContent = ''; }
var head = 0;
while (head < kept.sources.length && head < sources.length &&
       kept.sources[head] === sources[head]) { head++; }
var tail = 0;
while (tail < kept.sources.length - head && tail < sources.length - head &&
       kept.sources[kept.sources.length - 1 - tail] === sources[sources.length - 1 - tail]) { tail++; }
var before = kept.nodes[kept.nodes.length - tail] || null;
for (var i = head; i < kept.nodes.length - tail; i++) { root.removeChild(kept.nodes[i]); }
var box = document.createElement('div');
for (var j = head; j < sources.length - tail; j++) { box.appendChild(incoming[j]); }
var finish = function () {
  var added = Array.prototype.slice.call(box.childNodes);
  // Marked before they go in: a long note is never laid out whole.
  var blocks = incoming.filter(function (n) { return n.nodeType === 1; }).length;
  if (window.quodoMarkLongPreview(root, blocks)) {
    window.quodoMarkFarBlocks(kept.nodes.slice(0, head).concat(kept.nodes.slice(kept.nodes.length - tail)));
  }
  if (root.classList.contains('quodo-long')) { window.quodoMarkFarBlocks(added); }
  added.forEach(function (n) { root.insertBefore(n, before); });
  window.__quodoAppliedBlocks = {
    nodes: kept.nodes.slice(0, head).concat(added, kept.nodes.slice(kept.nodes.length - tail)),
    sources: sources
  };
  root.setAttribute('data-quodo-live', '');
  root.classList.remove('quodo-kept');
  var error = document.getElementById('quodo-preview-error');
  if (error) { error.remove(); }
  if (window.quodoRebuildOutline) { window.quodoRebuildOutline(); }
  if (typeof window.quodoRebuildBlockScrollKnotsAndWait === "function") {
    return window.quodoRebuildBlockScrollKnotsAndWait();
  }
  return Promise.resolve();
};
// The first math or code of a session waits for its library.
var typeset = window.quodoRenderMathAndCode(box);
return typeset && typeof typeset.then === "function" ? typeset.then(finish) : finish();
)JS");

} // namespace

QString NotePreviewLiveUpdate::defaultError() {
    return QCoreApplication::translate("NotePreviewLiveUpdate",
                                       "The preview could not be shown. Keep editing, or close "
                                       "and reopen the preview.");
}

NotePreviewLiveUpdate::NotePreviewLiveUpdate(Inputs inputs, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDebounceMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        fireAndForget(push(m_scheduled), QStringLiteral("[PREVIEW] live update"));
    });
}

void NotePreviewLiveUpdate::schedule(const QString& markdown) {
    // The timer keeps its own copy: the render is of this text, whatever happens meanwhile.
    m_scheduled = markdown;
    m_timer->start();
}

bool NotePreviewLiveUpdate::timerRunning() const {
    return m_timer->isActive();
}

void NotePreviewLiveUpdate::cancel() {
    m_timer->stop();
}

bool NotePreviewLiveUpdate::stillCurrent(const QString& markdown) const {
    return !m_inputs.currentText || m_inputs.currentText() == markdown;
}

QCoro::Task<void> NotePreviewLiveUpdate::push(QString markdown) {
    QPointer<NotePreviewLiveUpdate> self(this);
    NotePreviewPage* page = m_inputs.page;
    if (!page || !page->controller())
        co_return;
    if (markdown.trimmed().isEmpty()) {
        if (stillCurrent(markdown))
            page->evaluate(QStringLiteral("window.clearPreviewHtml && window.clearPreviewHtml();"));
        co_return;
    }
    QString failure;
    try {
        const NotePreviewFragment fragment = co_await m_inputs.render(markdown);
        if (!self)
            co_return;
        if (!fragment.ok) {
            const QString error = fragment.error.trimmed();
            appLog().warning(QStringLiteral("NotePreviewScreen: the core failed to build the "
                                            "preview fragment: ") +
                             error);
            if (!stillCurrent(markdown))
                co_return;
            // Named before the co_await: g++ 12 mishandles temporaries inside one.
            const QString shown = error.isEmpty() ? defaultError() : error;
            co_await injectError(shown);
            co_return;
        }
        // A newer edit brings its own render.
        if (!stillCurrent(markdown))
            co_return;
        co_await injectFragment(fragment.html, markdown.size());
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    appLog().warning(QStringLiteral("NotePreviewScreen: live update failed: ") + failure);
    if (!self || !stillCurrent(markdown))
        co_return;
    try {
        const QString shown = defaultError();
        co_await injectError(shown);
    } catch (const std::exception& e) {
        appLog().warning(QStringLiteral("NotePreviewScreen: showing the error failed: ") +
                         QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> NotePreviewLiveUpdate::injectFragment(QString html, qsizetype sourceLength) {
    QPointer<NotePreviewLiveUpdate> self(this);
    NotePreviewPage* page = m_inputs.page;
    // Built before the co_await: g++ 12 mishandles brace initialisers inside one.
    QVariantMap args;
    args.insert(QStringLiteral("html"), html);
    args.insert(QStringLiteral("sourceLength"), qlonglong(sourceLength));
    const QString body = kApplyFragment;
    co_await page->runAsync(body, args);
    if (!self)
        co_return;
    page->evaluate(QStringLiteral("window.__quodoSourceUtf16Len = %1;").arg(sourceLength));
    if (m_inputs.afterApply)
        co_await m_inputs.afterApply();
}

QCoro::Task<void> NotePreviewLiveUpdate::injectError(QString message) {
    QVariantMap args;
    args.insert(QStringLiteral("message"), message);
    const QString body =
        QStringLiteral("if (window.showPreviewError) { window.showPreviewError(message); } "
                       "return Promise.resolve();");
    co_await m_inputs.page->runAsync(body, args);
}
