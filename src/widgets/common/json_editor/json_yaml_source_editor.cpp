#include "widgets/common/json_editor/json_yaml_source_editor.h"

#include "theme/app_theme.h"
#include "widgets/common/json_editor/json_editor_theme.h"
#include "widgets/common/spaced_line_layout.h"
#include "widgets/common/window_event_watch.h"

#include <QEvent>
#include <QFrame>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTextLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QScrollArea>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCaretWidth = 2;

// YAML colouring in the Atom One Light and Atom One Dark palettes. A plain scan per line: the
// whole text is coloured when it is set, so this stays cheap on large maps.
class YamlHighlighter final : public QSyntaxHighlighter {
public:
    explicit YamlHighlighter(QObject* parent) : QSyntaxHighlighter(parent) { makeFormats(); }

    void setDark(bool dark) {
        if (m_dark == dark)
            return;
        m_dark = dark;
        makeFormats();
        if (document())
            rehighlight();
    }

protected:
    void highlightBlock(const QString& text) override {
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n && text[i] == u' ')
            ++i;
        while (i + 1 < n && text[i] == u'-' && text[i + 1] == u' ') {
            i += 2;
            while (i < n && text[i] == u' ')
                ++i;
        }
        if (i < n && text[i] == u'#') {
            setFormat(int(i), int(n - i), m_comment);
            return;
        }
        // The key: up to a ":" followed by a blank or the end, outside quotes.
        qsizetype valueStart = i;
        {
            QChar quote;
            for (qsizetype j = i; j < n; ++j) {
                const QChar c = text[j];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    if (j == i)
                        quote = c;
                } else if (c == u'#' && j > i && text[j - 1] == u' ') {
                    break;
                } else if (c == u':' && (j + 1 == n || text[j + 1] == u' ')) {
                    if (j > i)
                        setFormat(int(i), int(j - i), m_key);
                    valueStart = j + 1;
                    break;
                } else if (c == u'[' || c == u'{') {
                    break;
                }
            }
        }
        // The value: quoted texts, a comment, or one literal word.
        qsizetype commentStart = -1;
        qsizetype j = valueStart;
        while (j < n) {
            const QChar c = text[j];
            if (c == u'"' || c == u'\'') {
                qsizetype k = j + 1;
                while (k < n && text[k] != c) {
                    if (c == u'"' && text[k] == u'\\')
                        ++k;
                    ++k;
                }
                const qsizetype stop = std::min(n, k + 1);
                setFormat(int(j), int(stop - j), m_string);
                j = stop;
                continue;
            }
            if (c == u'#' && (j == 0 || text[j - 1] == u' ')) {
                commentStart = j;
                break;
            }
            ++j;
        }
        const QString value =
            text.mid(valueStart, (commentStart < 0 ? n : commentStart) - valueStart).trimmed();
        if (isLiteral(value)) {
            const qsizetype at = text.indexOf(value, valueStart);
            setFormat(int(at), int(value.size()), m_literal);
        }
        if (commentStart >= 0)
            setFormat(int(commentStart), int(n - commentStart), m_comment);
    }

private:
    static bool isLiteral(const QString& value) {
        if (value.isEmpty())
            return false;
        static const QStringList words = {QStringLiteral("true"),  QStringLiteral("false"),
                                          QStringLiteral("null"),  QStringLiteral("~"),
                                          QStringLiteral(".inf"),  QStringLiteral("-.inf"),
                                          QStringLiteral(".nan")};
        if (words.contains(value))
            return true;
        bool digit = false;
        for (const QChar c : value) {
            if (c.isDigit())
                digit = true;
            else if (c != u'.' && c != u'-' && c != u'+' && c != u'e' && c != u'E' && c != u'_')
                return false;
        }
        return digit;
    }

    void makeFormats() {
        m_key.setForeground(m_dark ? QColor(0xD1, 0x9A, 0x66) : QColor(0x98, 0x68, 0x01));
        m_string.setForeground(m_dark ? QColor(0x98, 0xC3, 0x79) : QColor(0x50, 0xA1, 0x4F));
        m_literal.setForeground(m_dark ? QColor(0x56, 0xB6, 0xC2) : QColor(0x01, 0x84, 0xBC));
        m_comment.setForeground(m_dark ? QColor(0x5C, 0x63, 0x70) : QColor(0xA0, 0xA1, 0xA7));
        m_comment.setFontItalic(true);
    }

    bool m_dark = false;
    QTextCharFormat m_key;
    QTextCharFormat m_string;
    QTextCharFormat m_literal;
    QTextCharFormat m_comment;
};

} // namespace

JsonYamlCodeField::JsonYamlCodeField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("jsonYamlCodeField"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentLayout(
        new SpacedLineLayout(document(), JsonEditorTheme::kSourceLineHeight));
    document()->setDocumentMargin(4);
    // The caret is painted here, in its own colour: Qt's caret takes the text's.
    setCursorWidth(0);
    if (const int flash = QGuiApplication::styleHints()->cursorFlashTime(); flash > 0)
        m_caretBlink.setInterval(flash / 2);
    connect(&m_caretBlink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        repaintCaret();
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { showCaretNow(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { showCaretNow(); });
}

void JsonYamlCodeField::setCaretColor(const QColor& color) {
    m_caretColor = color;
    repaintCaret();
}

QRect JsonYamlCodeField::caretRect() const {
    if (!hasFocus() || isReadOnly() || !m_caretOn)
        return {};
    const QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const QTextLayout* layout = block.layout();
    if (!block.isValid() || !layout)
        return {};
    const int position = cursor.positionInBlock();
    const QTextLine line = layout->lineForTextPosition(position);
    if (!line.isValid())
        return {};
    const QPointF origin =
        blockBoundingGeometry(block).translated(contentOffset()).topLeft() + layout->position();
    const qreal x = origin.x() + line.cursorToX(position);
    const qreal top = origin.y() + line.y();
    return QRectF(x, top, kCaretWidth, line.ascent() + line.descent()).toAlignedRect();
}

void JsonYamlCodeField::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    m_paintedCaret = caretRect();
    if (m_paintedCaret.isEmpty() || !m_caretColor.isValid())
        return;
    QPainter painter(viewport());
    painter.fillRect(m_paintedCaret, m_caretColor);
}

void JsonYamlCodeField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    showCaretNow();
}

void JsonYamlCodeField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    m_caretBlink.stop();
    repaintCaret();
}

void JsonYamlCodeField::showCaretNow() {
    // A caret that just moved is shown at once and blinks from there.
    m_caretOn = true;
    if (hasFocus() && m_caretBlink.interval() > 0)
        m_caretBlink.start();
    repaintCaret();
}

void JsonYamlCodeField::repaintCaret() {
    viewport()->update(m_paintedCaret);
    viewport()->update(caretRect());
}

void JsonYamlCodeField::keyPressEvent(QKeyEvent* event) {
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                Qt::MetaModifier | Qt::ShiftModifier));
    QTextCursor cursor = textCursor();
    if (plain && !cursor.hasSelection() && (event->key() == Qt::Key_Tab)) {
        if (!isReadOnly())
            cursor.insertText(QStringLiteral("  "));
        event->accept();
        return;
    }
    if (!isReadOnly() && plain && !cursor.hasSelection() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        const QString line = cursor.block().text();
        const QString before = line.left(cursor.positionInBlock());
        qsizetype indent = 0;
        while (indent < line.size() && line.at(indent) == u' ')
            ++indent;
        if (before.count(u'{') > before.count(u'}'))
            indent += 2;
        cursor.insertText(u'\n' + QString(indent, u' '));
        setTextCursor(cursor);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool JsonYamlCodeField::focusNextPrevChild(bool next) {
    // Tab is text here; Shift+Tab still leaves the field.
    return next ? false : QPlainTextEdit::focusNextPrevChild(next);
}

JsonYamlSourceEditor::JsonYamlSourceEditor(const QString& text, Callbacks callbacks, bool enabled,
                                           QWidget* parent, int parseDelayMs,
                                           std::optional<PropertyMap> knownMap)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_parentText(text) {
    setObjectName(QStringLiteral("jsonYamlSourceEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_box = new QFrame(this);
    m_box->setObjectName(QStringLiteral("jsonYamlSourceBox"));
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    m_field = new JsonYamlCodeField(m_box);
    m_field->setFixedHeight(kHeight);
    boxLayout->addWidget(m_field);
    layout->addWidget(m_box);
    setMaximumHeight(kHeight + 2);

    // Colours chosen before the text arrives: the whole text is highlighted once.
    auto* highlighter = new YamlHighlighter(m_field);
    highlighter->setDark(AppTheme::current().isDark());
    m_field->setPlainText(text);
    highlighter->setDocument(m_field->document());
    m_highlighter = highlighter;
    if (knownMap)
        m_parseCache = {text, MetaYamlParseOk{*knownMap}};
    m_field->setReadOnly(!enabled);
    restyle();

    m_parseTimer.setSingleShot(true);
    m_parseTimer.setInterval(parseDelayMs);
    connect(&m_parseTimer, &QTimer::timeout, this, [this] { runParse(); });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { onEditorChanged(); });
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this, [this] { onEditorChanged(); });
    m_field->installEventFilter(this);

    // The text handed in is the parent's: not a user edit. Parsed once the editor is shown.
    const int serial = ++m_suppressSerial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_suppressSerial)
            m_suppressEditorChange = false;
        scheduleParse(true);
    });
}

JsonYamlSourceEditor::~JsonYamlSourceEditor() {
    m_parseTimer.stop();
}

QString JsonYamlSourceEditor::currentText() const {
    return m_field->toPlainText();
}

void JsonYamlSourceEditor::setEditingEnabled(bool enabled) {
    m_field->setReadOnly(!enabled);
}

void JsonYamlSourceEditor::onEditorChanged() {
    if (m_suppressEditorChange)
        return;
    m_hasLocalEdits = true;
    const QString text = currentText();
    QTimer::singleShot(0, this, [this, text] {
        if (m_callbacks.onTextChanged)
            m_callbacks.onTextChanged(text);
    });
    scheduleParse(false);
}

void JsonYamlSourceEditor::scheduleParse(bool immediate) {
    m_parseTimer.stop();
    if (immediate)
        runParse();
    else
        m_parseTimer.start();
}

MetaYamlParseResult JsonYamlSourceEditor::parse(const QString& text) {
    // An unchanged text gives the same answer: switching modes on a large map parses once.
    if (m_parseCache && m_parseCache->first == text)
        return m_parseCache->second;
    MetaYamlParseResult result = MetaYamlSerializer::parse(text);
    m_parseCache = {text, result};
    return result;
}

void JsonYamlSourceEditor::runParse() {
    const QString text = currentText();
    const quint64 generation = ++m_parseGeneration;
    if (m_parseCache && m_parseCache->first == text) {
        const MetaYamlParseResult result = m_parseCache->second;
        QTimer::singleShot(0, this, [this, result] { deliver(result); });
        return;
    }
    auto* watcher = new QFutureWatcher<MetaYamlParseResult>(this);
    ++m_parsesInFlight;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, text, generation] {
        watcher->deleteLater();
        --m_parsesInFlight;
        // A newer parse (or an immediate one) took over, or the text moved on.
        if (generation != m_parseGeneration || text != currentText())
            return;
        const MetaYamlParseResult result = watcher->result();
        m_parseCache = {text, result};
        deliver(result);
    });
    watcher->setFuture(QtConcurrent::run([text] { return MetaYamlSerializer::parse(text); }));
}

void JsonYamlSourceEditor::deliver(const MetaYamlParseResult& result) {
    if (const auto* ok = std::get_if<MetaYamlParseOk>(&result)) {
        if (m_callbacks.onParseError)
            m_callbacks.onParseError(std::nullopt);
        if (m_callbacks.onValidMapChanged)
            m_callbacks.onValidMapChanged(ok->map);
    } else if (m_callbacks.onParseError) {
        m_callbacks.onParseError(std::get<MetaYamlParseError>(result));
    }
}

MetaYamlParseResult JsonYamlSourceEditor::parseCurrentTextImmediately() {
    m_parseTimer.stop();
    ++m_parseGeneration;
    const QString text = currentText();
    if (text != m_parentText && m_callbacks.onTextChanged)
        m_callbacks.onTextChanged(text);
    const MetaYamlParseResult result = parse(text);
    deliver(result);
    return result;
}

void JsonYamlSourceEditor::setParentText(const QString& text) {
    const QString previous = m_parentText;
    m_parentText = text;
    if (m_hasLocalEdits || text == previous)
        return;
    if (text != currentText()) {
        setFieldTextSilently(text);
        m_hasLocalEdits = false;
        scheduleParse(true);
    }
}

void JsonYamlSourceEditor::setFieldTextSilently(const QString& text) {
    m_suppressEditorChange = true;
    const int serial = ++m_suppressSerial;
    m_field->setPlainText(text);
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_suppressSerial)
            m_suppressEditorChange = false;
    });
}

bool JsonYamlSourceEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::FocusIn) {
        // Coming back to the window or from a menu is not a new visit to the field: the panel
        // stays where the user left it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            scrollEditorIntoView();
    } else if (watched == m_watchedWindow && event->type() == QEvent::Resize &&
               m_field->hasFocus()) {
        scrollEditorIntoView();
    }
    return QWidget::eventFilter(watched, event);
}

void JsonYamlSourceEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A resized window moves the panel under the field: the field is brought back to view.
    followCurrentWindow(this, m_watchedWindow, this);
}

void JsonYamlSourceEditor::scrollEditorIntoView() {
    // Once the layout of this turn has settled, and again when a resize has played out.
    QTimer::singleShot(0, this, [this] { scrollEditorIntoViewNow(); });
    QTimer::singleShot(kScrollIntoViewRepeatMs, this, [this] { scrollEditorIntoViewNow(); });
}

void JsonYamlSourceEditor::scrollEditorIntoViewNow() {
    if (!m_field->hasFocus())
        return;
    QScrollArea* scroll = nullptr;
    for (QWidget* w = parentWidget(); w && !scroll; w = w->parentWidget())
        scroll = qobject_cast<QScrollArea*>(w);
    if (!scroll || !scroll->widget() || !scroll->widget()->isAncestorOf(this))
        return;
    QScrollBar* bar = scroll->verticalScrollBar();
    const int visible = scroll->viewport()->height();
    // The editor centred in the panel; a panel lower than the editor shows the field's lower
    // edge, where the typing is.
    const int top = mapTo(scroll->widget(), QPoint(0, 0)).y();
    int target = top + height() / 2 - visible / 2;
    const int fieldBottom = m_field->mapTo(scroll->widget(), QPoint(0, m_field->height())).y();
    if (fieldBottom > target + visible)
        target = fieldBottom - visible;
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (m_scrollAnimation && m_scrollAnimation->targetObject() == bar &&
        m_scrollAnimation->endValue().toInt() == target &&
        m_scrollAnimation->state() == QAbstractAnimation::Running)
        return;
    if (m_scrollAnimation)
        m_scrollAnimation->stop();
    if (bar->value() == target)
        return;
    if (!m_scrollAnimation)
        m_scrollAnimation = new QPropertyAnimation(this);
    m_scrollAnimation->setTargetObject(bar);
    m_scrollAnimation->setPropertyName("value");
    m_scrollAnimation->setDuration(kScrollIntoViewMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void JsonYamlSourceEditor::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

void JsonYamlSourceEditor::restyle() {
    const AppTheme& theme = AppTheme::current();
    const auto& c = theme.colors;
    const QColor fill = c.surfaceContainerLowest.isValid() ? c.surfaceContainerLowest : c.surface;
    QColor border = c.outlineVariant;
    border.setAlphaF(0.6f);
    QColor selection = c.primary;
    selection.setAlphaF(0.25f);
    m_box->setStyleSheet(QStringLiteral("#jsonYamlSourceBox { background-color: %1; border: 1px "
                                        "solid %2; border-radius: 8px; }")
                             .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; border: none; "
                       "border-radius: 4px; padding-left: 4px; selection-background-color: %3; }")
            .arg(fill.name(QColor::HexArgb), c.onSurface.name(QColor::HexArgb),
                 selection.name(QColor::HexArgb)));
    QFont font = JsonEditorTheme::sourceMonoFont(theme);
    m_field->setFont(font);
    m_field->setCaretColor(c.primary);
    static_cast<YamlHighlighter*>(m_highlighter)->setDark(theme.isDark());
}
