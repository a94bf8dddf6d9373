/*
 * Edits YAML as plain text with line-by-line colouring and reports the text, the parsed map or the
 * parse error through callbacks. An editor signal posts the text callback and restarts a
 * single-shot timer; when it fires, the text is parsed and the result is posted to deliver. Text
 * coming from the parent is written with the editor signals suppressed, so it is not reported back
 * as an edit, and is then parsed without the delay. A caller that needs the result at once uses
 * parseCurrentTextImmediately, which does the same work synchronously.
 */
#include "widgets/json_editor/json_yaml_source_editor.h"

#include "theme/app_theme.h"
#include "widgets/json_editor/json_editor_theme.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace {

// YAML colouring in the Atom One Light and Atom One Dark palettes.
class YamlHighlighter final : public QSyntaxHighlighter {
public:
    explicit YamlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

    // m_ready forces the first call through even when it asks for the default light palette; later
    // calls rehighlight only when the brightness changes.
    void setDark(bool dark) {
        if (m_dark == dark && m_ready)
            return;
        m_dark = dark;
        m_ready = true;
        rehighlight();
    }

protected:
    // Each line is coloured on its own, with no state carried over from the line before. Later
    // setFormat calls overwrite earlier ones, so the order is keys, literals, strings, then the
    // comment, whose colour wins over the rest.
    void highlightBlock(const QString& text) override {
        // Group 2 is the key without indentation and list dashes: "- name: x" colours "name". The
        // colon must be followed by white space or the line end, so "a:1" has no key.
        static const QRegularExpression key(
            QStringLiteral("^(\\s*(?:-\\s+)*)((?:\"[^\"]*\"|'[^']*'|[^\\s#'\"][^:#]*?))\\s*:(?=\\s|$)"));
        static const QRegularExpression quoted(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"?|'[^']*'?"));
        // The literal must fill the rest of the line: "count: 12" colours 12, while "version:
        // 1.2.3" matches nothing and stays plain.
        static const QRegularExpression scalar(
            QStringLiteral(":\\s+([-+]?(?:\\d[\\d_]*(?:\\.\\d*)?(?:[eE][-+]?\\d+)?|\\.inf|\\.nan)"
                           "|true|false|null|~)\\s*$"));
        static const QRegularExpression item(
            QStringLiteral("^\\s*-\\s+([-+]?(?:\\d[\\d_]*(?:\\.\\d*)?(?:[eE][-+]?\\d+)?)|true|"
                           "false|null|~)\\s*$"));
        static const QRegularExpression comment(QStringLiteral("(^|\\s)#.*$"));

        QTextCharFormat keyFormat;
        keyFormat.setForeground(m_dark ? QColor(0xD1, 0x9A, 0x66) : QColor(0x98, 0x68, 0x01));
        QTextCharFormat stringFormat;
        stringFormat.setForeground(m_dark ? QColor(0x98, 0xC3, 0x79) : QColor(0x50, 0xA1, 0x4F));
        QTextCharFormat literalFormat;
        literalFormat.setForeground(m_dark ? QColor(0x56, 0xB6, 0xC2) : QColor(0x01, 0x84, 0xBC));
        QTextCharFormat commentFormat;
        commentFormat.setForeground(m_dark ? QColor(0x5C, 0x63, 0x70) : QColor(0xA0, 0xA1, 0xA7));
        commentFormat.setFontItalic(true);

        if (const auto m = key.match(text); m.hasMatch())
            setFormat(int(m.capturedStart(2)), int(m.capturedLength(2)), keyFormat);
        for (const auto* pattern : {&scalar, &item}) {
            if (const auto m = pattern->match(text); m.hasMatch())
                setFormat(int(m.capturedStart(1)), int(m.capturedLength(1)), literalFormat);
        }
        qsizetype commentStart = -1;
        auto quotes = quoted.globalMatch(text);
        while (quotes.hasNext()) {
            const auto m = quotes.next();
            // A "#" before this quoted text starts a comment that swallows the quotes. In 'a: 1 #
            // say "hi"' the quote opens at 11 and the text before it has a match at 4, so
            // colouring strings stops and the comment runs from 4.
            const auto c = comment.match(text.left(m.capturedStart()));
            if (c.hasMatch()) {
                commentStart = c.capturedStart();
                break;
            }
            setFormat(int(m.capturedStart()), int(m.capturedLength()), stringFormat);
        }
        if (commentStart < 0) {
            // A "#" after the last quoted text.
            qsizetype from = 0;
            auto all = quoted.globalMatch(text);
            while (all.hasNext())
                from = all.next().capturedEnd();
            // Searching from the end of the last quoted text skips a "#" inside it: in 'a: "x #
            // y"' the search starts at 10, the line's end, and finds nothing.
            const auto c = comment.match(text, from);
            if (c.hasMatch())
                commentStart = c.capturedStart();
        }
        if (commentStart >= 0)
            setFormat(int(commentStart), int(text.size() - commentStart), commentFormat);
    }

private:
    bool m_dark = false;
    bool m_ready = false;
};

} // namespace

JsonYamlCodeField::JsonYamlCodeField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("jsonYamlCodeField"));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(false);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(4);
}

void JsonYamlCodeField::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is left out of the mask, so Enter on the keypad counts as plain.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                Qt::MetaModifier | Qt::ShiftModifier));
    QTextCursor cursor = textCursor();
    if (plain && !cursor.hasSelection() && (event->key() == Qt::Key_Tab)) {
        // In a read-only field Tab inserts nothing but is still consumed.
        if (!isReadOnly())
            cursor.insertText(QStringLiteral("  "));
        event->accept();
        return;
    }
    if (!isReadOnly() && plain && !cursor.hasSelection() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The new line repeats the current line's leading spaces, plus two if more braces open
        // than close before the cursor. With the cursor at the end of "  a: {" that is 2 + 2 = 4
        // spaces. Tabs are not counted as indentation.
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

// Qt asks here before it delivers a Tab press; returning false lets the key reach keyPressEvent.
bool JsonYamlCodeField::focusNextPrevChild(bool next) {
    // Tab is text here; Shift+Tab still leaves the field.
    return next ? false : QPlainTextEdit::focusNextPrevChild(next);
}

JsonYamlSourceEditor::JsonYamlSourceEditor(const QString& text, Callbacks callbacks, bool enabled,
                                           QWidget* parent, int parseDelayMs)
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
    // The two extra pixels are the box layout's margins of one above and one below, which leave
    // room for the border.
    setMaximumHeight(kHeight + 2);

    m_highlighter = new YamlHighlighter(m_field->document());
    // The text is set before the signals are connected, so filling the field does not reach
    // onEditorChanged.
    m_field->setPlainText(text);
    m_field->setReadOnly(!enabled);
    restyle();

    m_parseTimer.setSingleShot(true);
    m_parseTimer.setInterval(parseDelayMs);
    connect(&m_parseTimer, &QTimer::timeout, this, [this] { runParse(); });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { onEditorChanged(); });
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this, [this] { onEditorChanged(); });

    // The text handed in is the parent's: not a user edit. Parsed once the editor is shown.
    const int serial = ++m_suppressSerial;
    // The timer has this object as its context, so the call is dropped if the editor is destroyed
    // first. The same holds for the other posted calls.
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
    // The text is captured now but handed over in a later event loop turn, so the callback does
    // not run inside the document's own change signal.
    QTimer::singleShot(0, this, [this, text] {
        if (m_callbacks.onTextChanged)
            m_callbacks.onTextChanged(text);
    });
    scheduleParse(false);
}

// Each delayed call restarts the wait, so a run of quick keystrokes leads to one parse after the
// last of them.
void JsonYamlSourceEditor::scheduleParse(bool immediate) {
    m_parseTimer.stop();
    if (immediate)
        runParse();
    else
        m_parseTimer.start();
}

void JsonYamlSourceEditor::runParse() {
    const MetaYamlParseResult result = MetaYamlSerializer::parse(currentText());
    // Even an immediate parse reports its result in a later event loop turn.
    QTimer::singleShot(0, this, [this, result] { deliver(result); });
}

void JsonYamlSourceEditor::deliver(const MetaYamlParseResult& result) {
    // Success clears the earlier error before handing over the map. On failure onValidMapChanged
    // is not called, so the receiver hears only of maps that parsed.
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
    // Stopping the timer keeps a waiting delayed parse from repeating this one. The text callback
    // comes before the parse result, and is left out when the parent already has this text.
    m_parseTimer.stop();
    const QString text = currentText();
    if (text != m_parentText && m_callbacks.onTextChanged)
        m_callbacks.onTextChanged(text);
    const MetaYamlParseResult result = MetaYamlSerializer::parse(text);
    deliver(result);
    return result;
}

void JsonYamlSourceEditor::setParentText(const QString& text) {
    const QString previous = m_parentText;
    // The parent's text is remembered even when the field keeps its own, because
    // parseCurrentTextImmediately compares against it. Once m_hasLocalEdits is set, new parent
    // text no longer replaces what is in the field.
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
    // Suppression must be on before setPlainText, which emits its signals synchronously. The
    // serial lets only the latest call lift it: after two calls with serials 2 and 3, the first
    // timer sees 3 and leaves suppression on for the second.
    m_suppressEditorChange = true;
    const int serial = ++m_suppressSerial;
    m_field->setPlainText(text);
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_suppressSerial)
            m_suppressEditorChange = false;
    });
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
    // HexArgb keeps the alpha channel; the default colour name would drop it and make the border
    // and selection opaque.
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
    m_field->setCursorWidth(2);
    static_cast<YamlHighlighter*>(m_highlighter)->setDark(theme.isDark());
}
