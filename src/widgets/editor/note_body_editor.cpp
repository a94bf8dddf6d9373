#include "widgets/editor/note_body_editor.h"

#include "markdown_highlight/highlight_fonts.h"
#include "theme/app_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {
// The editor counts as at its top while less than this much of the first line is scrolled away.
constexpr double kEdgeSlackPx = 4;
// The gap between the numbers and the text.
constexpr int kGutterGap = 4;
constexpr int kGutterLeading = 8;
constexpr qreal kNumberScale = 0.8;
} // namespace

class NoteBodyEditor::Gutter final : public QWidget {
public:
    explicit Gutter(NoteBodyEditor* editor) : QWidget(editor), m_editor(editor) {
        setObjectName(QStringLiteral("lineNumberColumn"));
    }

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->paintGutter(event); }

private:
    NoteBodyEditor* m_editor;
};

// Paints a scroll bar only while it moves or the pointer is on it; otherwise its room shows
// what is behind it. The bar keeps its size, so showing the thumb never lays the text out again.
class NoteBodyEditor::ScrollThumb final : public QObject {
public:
    explicit ScrollThumb(QScrollBar* bar) : QObject(bar), m_bar(bar) {
        m_linger.setSingleShot(true);
        m_linger.setInterval(kScrollThumbLingerMs);
        connect(&m_linger, &QTimer::timeout, this, [this] { setShown(false); });
        connect(bar, &QScrollBar::valueChanged, this, [this] { poke(); });
        connect(bar, &QScrollBar::sliderPressed, this, [this] { poke(); });
        connect(bar, &QScrollBar::sliderReleased, this, [this] { poke(); });
        bar->installEventFilter(this);
    }
    bool shown() const { return m_shown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_bar)
            return false;
        switch (event->type()) {
        case QEvent::Paint:
            return !m_shown; // nothing painted while idle
        case QEvent::Enter:
            m_hovered = true;
            setShown(true);
            m_linger.stop();
            break;
        case QEvent::Leave:
            m_hovered = false;
            poke();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void poke() {
        setShown(true);
        if (m_bar->isSliderDown() || m_hovered)
            m_linger.stop();
        else
            m_linger.start();
    }
    void setShown(bool shown) {
        if (m_shown == shown)
            return;
        m_shown = shown;
        m_bar->update();
    }

    QScrollBar* m_bar;
    QTimer m_linger;
    bool m_shown = false;
    bool m_hovered = false;
};

NoteBodyEditor::NoteBodyEditor(Services services, QWidget* parent)
    : MarkdownEditor(services, parent), m_gutter(new Gutter(this)),
      m_verticalThumb(new ScrollThumb(verticalScrollBar())),
      m_horizontalThumb(new ScrollThumb(horizontalScrollBar())), m_focusLoss(new QTimer(this)),
      m_viewportTopDebounce(new QTimer(this)), m_scrollIdle(new QTimer(this)) {
    setUp();
}

NoteBodyEditor::NoteBodyEditor(NoteDocument& document, QWidget* parent)
    : MarkdownEditor(document, parent), m_gutter(new Gutter(this)),
      m_verticalThumb(new ScrollThumb(verticalScrollBar())),
      m_horizontalThumb(new ScrollThumb(horizontalScrollBar())), m_focusLoss(new QTimer(this)),
      m_viewportTopDebounce(new QTimer(this)), m_scrollIdle(new QTimer(this)) {
    setUp();
}

void NoteBodyEditor::setUp() {
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGutterWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (dy)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_gutter,
            qOverload<>(&QWidget::update));
    // Room below the last line: the editor scrolls by lines, so the room is whole lines.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_addingBottomRoom || maximum <= 0)
            return;
        m_addingBottomRoom = true;
        verticalScrollBar()->setMaximum(maximum + bottomRoomLines());
        m_addingBottomRoom = false;
    });
    updateGutterWidth();

    // The delays are exact: a coarse timer may fire a few percent early.
    m_focusLoss->setTimerType(Qt::PreciseTimer);
    m_focusLoss->setSingleShot(true);
    m_focusLoss->setInterval(kFocusLossDelayMs);
    connect(m_focusLoss, &QTimer::timeout, this, [this] {
        // A focus regained meanwhile was reported already; nothing is reported for the loss.
        if (!hasFocus())
            emit focusSettled(false);
    });
    m_viewportTopDebounce->setTimerType(Qt::PreciseTimer);
    m_viewportTopDebounce->setSingleShot(true);
    m_viewportTopDebounce->setInterval(kViewportTopDebounceMs);
    connect(m_viewportTopDebounce, &QTimer::timeout, this, &NoteBodyEditor::publishViewportTop);
    m_scrollIdle->setSingleShot(true);
    m_scrollIdle->setInterval(kScrollIdleMs);
    connect(m_scrollIdle, &QTimer::timeout, this, &NoteBodyEditor::endScrollGesture);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &NoteBodyEditor::onScrollStep);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        m_scrollIdle->stop();
        endScrollGesture();
    });
}

void NoteBodyEditor::focusInEvent(QFocusEvent* event) {
    MarkdownEditor::focusInEvent(event);
    m_focusLoss->stop();
    emit focusSettled(true);
}

void NoteBodyEditor::focusOutEvent(QFocusEvent* event) {
    MarkdownEditor::focusOutEvent(event);
    m_focusLoss->start();
}

void NoteBodyEditor::showEvent(QShowEvent* event) {
    MarkdownEditor::showEvent(event);
    checkLayoutReadiness();
}

bool NoteBodyEditor::isLayoutReady() const {
    return isVisible() && viewport()->width() > 0 && viewport()->height() > 0;
}

void NoteBodyEditor::watchLayoutReadiness() {
    QTimer::singleShot(0, this, [this] {
        m_waitingForLayout = true;
        checkLayoutReadiness();
    });
}

void NoteBodyEditor::checkLayoutReadiness() {
    if (!m_waitingForLayout || !isLayoutReady())
        return;
    m_waitingForLayout = false;
    emit layoutReady();
}

void NoteBodyEditor::requestFocus() {
    if (isEnabled() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::OtherFocusReason);
}

void NoteBodyEditor::scheduleFocusRequest() {
    QTimer::singleShot(0, this, [this] { QTimer::singleShot(0, this, [this] { requestFocus(); }); });
}

void NoteBodyEditor::onScrollStep() {
    const double p = verticalScrollBar()->value();
    if (p > 0.5 || m_lastScrollOffset < 0.5) {
        m_lastScrollOffset = p;
        captureTopLineAnchor();
    }
    if (!verticalScrollBar()->isSliderDown())
        m_scrollIdle->start();
    emit scrolled();
    // A publish asked for before this step would send this step's offset at once; the restarted
    // debounce sends it once scrolling pauses.
    ++m_scrollSteps;
    m_viewportTopDebounce->start();
}

void NoteBodyEditor::captureTopLineAnchor() {
    if (!isLayoutReady())
        return;
    m_topLineIndex = std::max(0, firstVisibleLine());
    m_topLinePixelOffset = std::max(0.0, firstVisibleLinePixelOffset());
}

void NoteBodyEditor::captureScrollOffset() {
    const double p = verticalScrollBar()->value();
    if (!(p > 0.5) && m_lastScrollOffset >= 0.5)
        return;
    m_lastScrollOffset = p;
    captureTopLineAnchor();
}

void NoteBodyEditor::overrideTopLineAnchor(int line, double pixelOffset) {
    m_topLineIndex = std::max(line, 0);
    m_topLinePixelOffset = pixelOffset > 0 ? pixelOffset : 0; // also for NaN
}

std::optional<int> NoteBodyEditor::viewportTopOffset() const {
    if (!isLayoutReady())
        return std::nullopt;
    const int line = firstVisibleLine();
    if (line < 0 || line >= lineCount())
        return std::nullopt;
    return offsetOf(LinePosition{line, 0});
}

void NoteBodyEditor::cancelViewportTopDebounce() {
    m_viewportTopDebounce->stop();
}

void NoteBodyEditor::publishViewportTop() {
    // Requests within one event-loop turn make one publish.
    if (m_viewportTopPublishScheduled)
        return;
    m_viewportTopPublishScheduled = true;
    QTimer::singleShot(0, this, [this, steps = m_scrollSteps] {
        m_viewportTopPublishScheduled = false;
        if (steps == m_scrollSteps)
            publishViewportTopNow();
    });
}

void NoteBodyEditor::publishViewportTopNow() {
    const std::optional<int> offset = viewportTopOffset();
    if (!offset)
        return;
    const QScrollBar* bar = verticalScrollBar();
    const bool atTop =
        bar->value() <= bar->minimum() && firstVisibleLinePixelOffset() <= kEdgeSlackPx;
    const bool atBottom = bar->maximum() > 0 && bar->value() >= bar->maximum();
    emit viewportTopPublished(*offset, atTop, atBottom);
}

void NoteBodyEditor::endScrollGesture() {
    publishViewportTop();
    emit scrollIdle();
}

void NoteBodyEditor::setTypeScale(NoteEditorTypeScale scale) {
    m_scale = scale;
    m_hasScale = true;
    QFont text = font();
    text.setPixelSize(std::max(1, int(std::lround(scale.fontSize))));
    setFont(text);
}

bool NoteBodyEditor::scrollThumbShown(Qt::Orientation orientation) const {
    return (orientation == Qt::Vertical ? m_verticalThumb : m_horizontalThumb)->shown();
}

int NoteBodyEditor::bottomRoomLines() const {
    const double line = std::max(1.0, fontMetrics().height() * kLineHeight);
    return int(std::ceil(kBottomPadding / line));
}

int NoteBodyEditor::firstVisibleLine() const {
    const QTextBlock block = firstVisibleBlock();
    return block.isValid() ? lineOfBlock(block) : -1;
}

double NoteBodyEditor::firstVisibleLinePixelOffset() const {
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return 0;
    double offset = -blockBoundingGeometry(block).translated(contentOffset()).top();
    // Measured from the line's first piece when a long line shows as several.
    QAbstractTextDocumentLayout& layout = *document()->documentLayout();
    while (SoftBreaks::isContinuation(block) && block.previous().isValid()) {
        block = block.previous();
        offset += SoftBreaks::pieceHeight(layout, block);
    }
    return std::max(0.0, offset);
}

void NoteBodyEditor::keyPressEvent(QKeyEvent* event) {
    if (m_pasteOutside && !isReadOnly() && event == QKeySequence::Paste) {
        event->accept();
        emit pasteRequested();
        return;
    }
    MarkdownEditor::keyPressEvent(event);
}

bool NoteBodyEditor::takesDroppedFiles(const QMimeData* data) const {
    return m_takesFiles && data && data->hasUrls() && !isReadOnly();
}

void NoteBodyEditor::dragEnterEvent(QDragEnterEvent* event) {
    // The drop target is off for a note in the trash.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
        setDropHighlighted(true);
        return;
    }
    MarkdownEditor::dragEnterEvent(event);
}

void NoteBodyEditor::dragMoveEvent(QDragMoveEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    MarkdownEditor::dragMoveEvent(event);
}

void NoteBodyEditor::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlighted(false);
    MarkdownEditor::dragLeaveEvent(event);
}

namespace {
// Marks the editor as the place where dragged files will land.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("editorDropHighlight"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor primary = AppTheme::current().colors.primary;
        QPainter painter(this);
        painter.fillRect(rect(), withOpacity(primary, 0.06));
        painter.setPen(QPen(withOpacity(primary, 0.55), 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};
} // namespace

bool NoteBodyEditor::isDropHighlighted() const {
    return m_dropHighlight && m_dropHighlight->isVisible();
}

void NoteBodyEditor::setDropHighlighted(bool highlighted) {
    if (highlighted && !m_dropHighlight)
        m_dropHighlight = new DropHighlight(viewport());
    if (!m_dropHighlight)
        return;
    m_dropHighlight->setGeometry(viewport()->rect());
    m_dropHighlight->setVisible(highlighted);
    if (highlighted)
        m_dropHighlight->raise();
}

void NoteBodyEditor::dropEvent(QDropEvent* event) {
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    setDropHighlighted(false);
    if (takesDroppedFiles(event->mimeData())) {
        event->acceptProposedAction();
        emit filesDropped(event->mimeData()->urls());
        return;
    }
    MarkdownEditor::dropEvent(event);
}

QFont NoteBodyEditor::lineNumberFont() const {
    // Registered before the column is measured with it, or a stand-in face with other digit
    // widths decides the column's width and the gap between numbers and text.
    highlight_fonts::ensureBundledEditorFonts();
    QFont numbers = scaledFont(font(), kNumberScale);
    if (m_hasScale)
        numbers.setPixelSize(std::max(1, int(std::lround(m_scale.lineNumberSize()))));
    numbers.setFamilies({QStringLiteral("Iosevka")});
    return numbers;
}

int NoteBodyEditor::lineNumberColumnWidth() const {
    // Room for two digits from the start: the text must not move when line 10 arrives.
    const int digits = std::max(2, int(QString::number(std::max(1, lineCount())).size()));
    const QFontMetrics metrics(lineNumberFont());
    return kGutterLeading + metrics.horizontalAdvance(QLatin1Char('9')) * digits + kGutterGap;
}

void NoteBodyEditor::updateGutterWidth() {
    // Room for two digits from the start: the text must not move when line 10 arrives.
    const int digits = std::max(2, int(QString::number(std::max(1, lineCount())).size()));
    if (digits == m_gutterDigits)
        return;
    m_gutterDigits = digits;
    setViewportMargins(lineNumberColumnWidth(), 0, kRightPadding, 0);
    placeGutter();
}

void NoteBodyEditor::placeGutter() {
    const QRect area = contentsRect();
    m_gutter->setGeometry(area.left(), area.top(), lineNumberColumnWidth(), area.height());
}

void NoteBodyEditor::resizeEvent(QResizeEvent* event) {
    MarkdownEditor::resizeEvent(event);
    placeGutter();
    checkLayoutReadiness();
}

void NoteBodyEditor::changeEvent(QEvent* event) {
    MarkdownEditor::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_gutterDigits = 0; // the column's width follows the text size
        updateGutterWidth();
    }
}

QList<NoteBodyEditor::LineNumberLabel> NoteBodyEditor::lineNumberLabels(int top,
                                                                        int bottom) const {
    QList<LineNumberLabel> labels;
    const int caretLine = lineOfBlock(textCursor().block());
    QTextBlock block = firstVisibleBlock();
    qreal exactTop = blockBoundingGeometry(block).translated(contentOffset()).top();
    int y = int(std::lround(exactTop));
    while (block.isValid() && y <= bottom) {
        const QRectF rect = blockBoundingRect(block); // lays the block out
        const int height = int(std::lround(rect.height()));
        // The pieces after a long line's first show no number of their own.
        if (block.isVisible() && y + height >= top && !SoftBreaks::isContinuation(block)) {
            const int line = lineOfBlock(block);
            const QTextLayout* layout = block.layout();
            const QTextLine first =
                layout && layout->lineCount() > 0 ? layout->lineAt(0) : QTextLine();
            const qreal baseline = first.isValid() ? exactTop + first.y() + first.ascent()
                                                   : exactTop + fontMetrics().ascent();
            labels.append({y, line + 1, line == caretLine, baseline});
        }
        exactTop += rect.height();
        y += height;
        block = block.next();
    }
    return labels;
}

void NoteBodyEditor::paintGutter(QPaintEvent* event) {
    QPainter painter(m_gutter);
    QColor colour = palette().color(QPalette::Text);
    colour.setAlpha(128);
    QFont regular = lineNumberFont();
    QFont bold = regular;
    bold.setBold(true);
    const qreal right = m_gutter->width() - kGutterGap;
    const QFontMetricsF regularMetrics(regular, m_gutter);
    const QFontMetricsF boldMetrics(bold, m_gutter);
    // Each number stands on the baseline of its line's text.
    for (const LineNumberLabel& label : lineNumberLabels(event->rect().top(), event->rect().bottom())) {
        const QString number = QString::number(label.number);
        painter.setFont(label.caret ? bold : regular);
        painter.setPen(label.caret ? palette().color(QPalette::Text) : colour);
        const qreal width = (label.caret ? boldMetrics : regularMetrics).horizontalAdvance(number);
        painter.drawText(QPointF(right - width, label.baseline), number);
    }
}

QWidget* NoteBodyEditor::lineNumberColumn() const {
    return m_gutter;
}
