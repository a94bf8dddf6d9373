#include "widgets/editor/note_body_editor.h"

#include "theme/app_theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <cmath>

namespace {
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
      m_horizontalThumb(new ScrollThumb(horizontalScrollBar())) {
    setUp();
}

NoteBodyEditor::NoteBodyEditor(NoteDocument& document, QWidget* parent)
    : MarkdownEditor(document, parent), m_gutter(new Gutter(this)),
      m_verticalThumb(new ScrollThumb(verticalScrollBar())),
      m_horizontalThumb(new ScrollThumb(horizontalScrollBar())) {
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
    return block.isValid() ? block.blockNumber() : -1;
}

double NoteBodyEditor::firstVisibleLinePixelOffset() const {
    const QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return 0;
    return std::max(0.0, -blockBoundingGeometry(block).translated(contentOffset()).top());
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
    QFont numbers = scaledFont(font(), kNumberScale);
    if (m_hasScale)
        numbers.setPixelSize(std::max(1, int(std::lround(m_scale.lineNumberSize()))));
    numbers.setFamilies({QStringLiteral("Iosevka")});
    return numbers;
}

int NoteBodyEditor::lineNumberColumnWidth() const {
    const int digits = int(QString::number(std::max(1, blockCount())).size());
    const QFontMetrics metrics(lineNumberFont());
    return kGutterLeading + metrics.horizontalAdvance(QLatin1Char('9')) * digits + kGutterGap;
}

void NoteBodyEditor::updateGutterWidth() {
    const int digits = int(QString::number(std::max(1, blockCount())).size());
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
}

void NoteBodyEditor::changeEvent(QEvent* event) {
    MarkdownEditor::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_gutterDigits = 0; // the column's width follows the text size
        updateGutterWidth();
    }
}

void NoteBodyEditor::paintGutter(QPaintEvent* event) {
    QPainter painter(m_gutter);
    QColor colour = palette().color(QPalette::Text);
    colour.setAlpha(128);
    QFont regular = lineNumberFont();
    QFont bold = regular;
    bold.setBold(true);
    const int caretBlock = textCursor().blockNumber();
    const int right = m_gutter->width() - kGutterGap;
    // A body line's box: numbers are centred in it, so they sit on the text's line.
    const int lineBox = int(std::lround(fontMetrics().height() * kLineHeight));

    QTextBlock block = firstVisibleBlock();
    int top = int(std::lround(blockBoundingGeometry(block).translated(contentOffset()).top()));
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = int(std::lround(blockBoundingRect(block).height()));
        if (block.isVisible() && top + height >= event->rect().top()) {
            const bool caret = block.blockNumber() == caretBlock;
            painter.setFont(caret ? bold : regular);
            painter.setPen(caret ? palette().color(QPalette::Text) : colour);
            painter.drawText(QRect(0, top, right, lineBox), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        }
        top += height;
        block = block.next();
    }
}

QWidget* NoteBodyEditor::lineNumberColumn() const {
    return m_gutter;
}
