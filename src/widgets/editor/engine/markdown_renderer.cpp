#include "widgets/editor/engine/markdown_renderer.h"

#include "markdown_highlight/highlight_style.h"
#include "markdown_highlight/markdown_highlight.h"
#include "theme/app_color_scheme.h"
#include "widgets/editor/document/note_document.h"
#include "widgets/editor/engine/markdown_editor.h"
#include "widgets/editor/engine/template_placeholders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace {

const QEvent::Type kRenderAfterPaint = QEvent::Type(QEvent::registerEventType());

} // namespace

MarkdownRenderer::MarkdownRenderer(MarkdownEditor& view, NoteDocument& document, QObject* parent)
    : QObject(parent), m_view(view), m_document(document) {
    connect(&m_document, &NoteDocument::edited, this, [this] { scheduleRenderAfterPaint(); });
    connect(&m_document, &NoteDocument::analysisReady, this, &MarkdownRenderer::onAnalysisReady);
    connect(&m_document, &NoteDocument::analysisFailed, this, &MarkdownRenderer::onAnalysisFailed);
    // Lines scrolled into view are styled before they are painted: the paint's update request
    // is posted at low priority, after this.
    connect(m_view.verticalScrollBar(), &QScrollBar::valueChanged, this,
            &MarkdownRenderer::scheduleRender);
}

MarkdownRenderer::~MarkdownRenderer() = default;

void MarkdownRenderer::invalidate() {
    ++m_generation;
}

void MarkdownRenderer::scheduleRender() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            renderIfShown();
        },
        Qt::QueuedConnection);
}

void MarkdownRenderer::scheduleRenderAfterPaint() {
    if (m_afterPaintScheduled)
        return;
    m_afterPaintScheduled = true;
    // The edit's update request is posted at low priority once the edit is through; a
    // low-priority event posted after it runs once that paint has reached the screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QCoreApplication::postEvent(this, new QEvent(kRenderAfterPaint), Qt::LowEventPriority);
        },
        Qt::QueuedConnection);
}

bool MarkdownRenderer::event(QEvent* event) {
    if (event->type() != kRenderAfterPaint)
        return QObject::event(event);
    m_afterPaintScheduled = false;
    renderIfShown();
    return true;
}

void MarkdownRenderer::renderIfShown() {
    // A hidden view is styled when it is shown.
    if (m_view.isVisible())
        render();
}

void MarkdownRenderer::onAnalysisReady(quint64 version) {
    // An analysis of an older text would put its spans on the wrong characters.
    if (version != m_document.version())
        return;
    invalidate();
    renderIfShown();
}

void MarkdownRenderer::onAnalysisFailed(quint64 version) {
    if (version == m_document.version())
        renderIfShown();
}

void MarkdownRenderer::render() {
    if (!m_document.hasAnalysis()) {
        const LinearSelection sel = m_view.selection();
        m_document.requestAnalysis(sel.start(), sel.end());
        // Until it comes (analysisReady) the lines keep their styles and new ones show plain;
        // a version whose analysis failed must not keep the spans of an older text.
        if (!m_document.isAnalysisFailed() || m_unanalysedVersion == m_document.version())
            return;
        m_unanalysedVersion = m_document.version();
        invalidate();
    }
    applyVisibleFormats();
}

void MarkdownRenderer::applyVisibleFormats() {
    const bool analysed = m_document.hasAnalysis();
    m_styledVersion = m_document.version();
    const QString current = m_document.text();
    MarkdownHighlight& highlight = m_document.highlight();

    const QPalette palette = m_view.palette();
    const Brightness brightness =
        palette.color(QPalette::Base).lightness() < 128 ? Brightness::Dark : Brightness::Light;
    const AppColorScheme scheme =
        brightness == Brightness::Dark ? AppColorScheme::dark() : AppColorScheme::light();
    QTextCharFormat base;
    base.setForeground(palette.color(QPalette::Text));
    QColor placeholderBackground = scheme.secondaryContainer;
    placeholderBackground.setAlphaF(0.55f);
    QColor placeholderForeground = scheme.onSecondaryContainer;
    placeholderForeground.setAlphaF(0.92f);
    const QTextCharFormat placeholderFormat =
        templatePlaceholderTextStyle(placeholderBackground, m_view.font(), placeholderForeground);

    const QPointF offset = m_view.contentOffset();
    const int height = m_view.viewport()->height();
    for (QTextBlock block = m_view.firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (m_view.blockBoundingGeometry(block).translated(offset).top() > height)
            break;
        if (block.userState() == m_generation)
            continue;
        QList<QTextLayout::FormatRange> formats;
        // A piece of a long line is styled as the part of the line it holds.
        const int lineStart = m_view.noteOffset(block.position());
        const int lineEnd = lineStart + block.length() - 1;
        if (lineEnd > lineStart) {
            if (analysed) {
                if (auto line =
                        highlight.renderTextSpan(current, base, brightness, lineStart, lineEnd))
                    formats = line->formats;
            }
            appendPlaceholderFormats(block.text(), placeholderFormat, formats);
        }
        block.setUserState(m_generation);
        // Most lines keep their styles across a keystroke; only changed ones are laid out again.
        if (block.layout()->formats() == formats)
            continue;
        m_document.setLineFormats(block, formats);
        ++m_formattedBlocks;
    }
}
