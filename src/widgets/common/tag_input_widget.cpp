/*
 * Draws a list of tags as chips with a field after them for a new one, and turns typing, taps and
 * focus changes into proposed new lists. The widget's own list changes only in setTags(): adding,
 * editing and removing build a copy and hand it to the callback, and a caller that accepts it
 * passes it back, which leads to render(). Typed text goes through validation and addTag(); a tap
 * on a chip opens an edit that ends in commitTagEdit() or cancelTagEdit(). Callbacks and signals
 * may destroy the widget or change its list, so code that goes on afterwards checks a QPointer and
 * the index again. Two skip flags keep the focus loss that a cancel causes from being taken as a
 * confirmation.
 */
#include "widgets/common/tag_input_widget.h"

#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/horizontal_scroll_fade.h"
#include "widgets/common/toast_host.h"
#include "widgets/common/wrap_layout.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QToolButton>

namespace {

// Qt limits the radius to half the side, so a pill lower than 32 px gets fully round ends.
constexpr int kChipRadius = 16;
constexpr int kChipLabelMaxWidth = 120;
constexpr int kCloseIconSize = 14;
// Used both as the least preferred width and as the hard minimum of the new-tag field.
constexpr int kNewFieldWidth = 120;
constexpr int kEditFieldWidth = 160;

} // namespace

// The new-tag field: 120 px at least, as wide as its hint when that is longer. Given a narrower
// row, it grows taller and the hint wraps over several lines instead of being cut.
class TagHintField final : public QLineEdit {
public:
    explicit TagHintField(QWidget* parent) : QLineEdit(parent) {
        m_wrapped = new QLabel(this);
        m_wrapped->setObjectName(QStringLiteral("tagInputWrappedHint"));
        m_wrapped->setWordWrap(true);
        m_wrapped->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Clicks pass through the label to the field below, so the field still takes the focus and
        // the caret.
        m_wrapped->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_wrapped->hide();
        QSizePolicy policy = sizePolicy();
        policy.setVerticalPolicy(QSizePolicy::Minimum);
        // Without this flag in the policy a layout does not ask heightForWidth(), and a narrow
        // field would stay one line high.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // textChanged also reports changes made by the program, so the wrapped hint comes back
        // after a clear() and goes away after a setText().
        connect(this, &QLineEdit::textChanged, this, [this] { placeHint(); });
    }

    void setHint(const QString& hint) {
        if (hint == m_hint)
            return;
        m_hint = hint;
        m_wrapped->setText(hint);
        // The preferred width and the height for a width both depend on the hint, so the layout is
        // told to ask again.
        updateGeometry();
        placeHint();
    }
    QString hint() const { return m_hint; }
    // True while the hint is shown over several lines.
    bool hintWraps() const { return !m_wrapped->isHidden(); }

    QSize sizeHint() const override {
        // A hint 150 px wide with 23 px of chrome asks for 173 px; one of 60 px would need 83 and
        // gets the 120 px minimum.
        const int oneLine = fontMetrics().horizontalAdvance(m_hint) + chrome();
        return {std::max(kNewFieldWidth, oneLine), QLineEdit::sizeHint().height()};
    }

    int heightForWidth(int width) const override {
        const int line = QLineEdit::sizeHint().height();
        if (fits(width))
            return line;
        // Measures the hint wrapped to the width left inside the chrome. The one-line height then
        // has its single text line swapped for that block: 30 px with a 16 px font and three lines
        // (48 px) gives 30 - 16 + 48 = 62 px.
        const int lines = fontMetrics()
                              .boundingRect(QRect(0, 0, width - chrome(), QWIDGETSIZE_MAX),
                                            Qt::TextWordWrap, m_hint)
                              .height();
        return line - fontMetrics().height() + lines;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLineEdit::resizeEvent(event);
        placeHint();
    }

    void changeEvent(QEvent* event) override {
        QLineEdit::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::PaletteChange) {
            // heightForWidth() measures with the field's font, so the label has to draw in the
            // same one or its lines would not fit the height. Font and style also change the
            // chrome, hence the new geometry; the palette holds the hint's colour.
            m_wrapped->setFont(font());
            updateGeometry();
            placeHint();
        }
    }

private:
    // The width the field needs beside its text: frame, padding, text margins and the 2 px that
    // QLineEdit keeps on each side of its text.
    int chrome() const {
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QMargins margins = textMargins();
        constexpr int kProbe = 100;
        // Asks the style how much it adds around a probe content of 100 px, which includes a style
        // sheet's padding and border. An answer of 118 with no text margins gives 18 + 4 + 1 = 23
        // px.
        const QSize around = style()->sizeFromContents(
            QStyle::CT_LineEdit, &option, QSize(kProbe, QLineEdit::sizeHint().height()), this);
        return around.width() - kProbe + margins.left() + margins.right() + 2 * 2 + 1;
    }

    bool fits(int width) const {
        return m_hint.isEmpty() || fontMetrics().horizontalAdvance(m_hint) + chrome() <= width;
    }

    // One line: the field's own placeholder. Too narrow for that: a wrapping label over the
    // field's text area, shown while the field is empty.
    void placeHint() {
        // The placeholder is emptied when the label takes over, otherwise the cut one-line hint
        // would show beneath the wrapped one.
        const bool wrap = !fits(width());
        const QString placeholder = wrap ? QString() : m_hint;
        if (placeholderText() != placeholder)
            setPlaceholderText(placeholder);
        m_wrapped->setVisible(wrap && text().isEmpty());
        if (!wrap)
            return;
        // In the colour the field gives its own placeholder; a sheet, as the window's sheet
        // would win over a palette.
        const QColor hintColor = palette().color(QPalette::PlaceholderText);
        const QString sheet = QStringLiteral("QLabel { color: rgba(%1, %2, %3, %4); }")
                                  .arg(hintColor.red())
                                  .arg(hintColor.green())
                                  .arg(hintColor.blue())
                                  .arg(hintColor.alpha());
        if (m_wrapped->styleSheet() != sheet)
            m_wrapped->setStyleSheet(sheet);
        // Splits the chrome so that an odd amount is not lost: 23 px becomes 11 on the left and 12
        // on the right, leaving the label the same text width that heightForWidth() measured.
        const int side = chrome() / 2;
        m_wrapped->setGeometry(rect().adjusted(side, 0, -(chrome() - side), 0));
    }

    // Kept apart from placeholderText(), which is empty while the hint wraps.
    QString m_hint;
    QLabel* m_wrapped;
};

namespace {

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// ---- TagInputChip ------------------------------------------------------------------------------

TagInputChip::TagInputChip(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 4, 3);
    row->setSpacing(2);
    m_label = new QLabel;
    applyTextRole(m_label, TextRole::LabelSmall);
    // setTags() takes texts unchecked, so one that looks like markup must be shown literally.
    m_label->setTextFormat(Qt::PlainText);
    // pixelSize() is -1 for a font sized in points; 12 stands in then. The text role has to be
    // applied first, since it may set the font read here.
    const int fontSize = m_label->font().pixelSize() > 0 ? m_label->font().pixelSize() : 12;
    m_labelArea =
        new HorizontalScrollFade(m_label, fontSize + 8, HorizontalScrollFadeMode::content, QColor(),
                                 this);
    m_labelArea->setMaximumWidth(kChipLabelMaxWidth);
    m_labelArea->setAttribute(Qt::WA_Hover);
    // The pointer may be over the label or over the area around it, so both are watched and share
    // one hover flag.
    m_labelArea->installEventFilter(this);
    m_label->installEventFilter(this);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("tagChipClose"));
    m_close->setAutoRaise(true);
    m_close->setText(QStringLiteral("✕"));
    m_close->setIconSize(QSize(kCloseIconSize, kCloseIconSize));
    m_close->setFixedSize(kCloseIconSize + 6, kCloseIconSize + 6);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setAttribute(Qt::WA_Hover);
    m_close->installEventFilter(this);
    row->addWidget(m_labelArea);
    row->addWidget(m_close);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_enabled)
            Q_EMIT deleteRequested();
    });
    setChipEnabled(true);
}

void TagInputChip::setLabel(const QString& label) {
    if (m_label->text() == label)
        return;
    m_label->setText(label);
    // The label is sized to its new text first, then the area around it reports that its own size
    // hint may have changed.
    m_label->adjustSize();
    m_labelArea->updateGeometry();
}

QString TagInputChip::label() const {
    return m_label->text();
}

void TagInputChip::setChipEnabled(bool enabled) {
    m_enabled = enabled;
    m_close->setVisible(enabled);
    m_labelArea->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Hover flags are dropped at once, as a chip switched off under the pointer would keep its
    // hover tint until a leave event came.
    if (!enabled)
        m_labelHovered = m_closeHovered = false;
    update();
}

// Tracks hover for the two halves of the chip and turns a left-button release on the label into
// tapped(). A disabled chip sets no hover flag on entering and reports no tap.
bool TagInputChip::eventFilter(QObject* watched, QEvent* event) {
    const bool onLabel = watched == m_labelArea || watched == m_label;
    if (onLabel || watched == m_close) {
        bool* flag = onLabel ? &m_labelHovered : &m_closeHovered;
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
            *flag = m_enabled;
            update();
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            *flag = false;
            update();
        }
    }
    if (onLabel && event->type() == QEvent::MouseButtonRelease && m_enabled) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            Q_EMIT tapped();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TagInputChip::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // The half-pixel inset puts the 1 px outline on pixel centres, so its straight edges stay
    // sharp and inside the widget.
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    QColor fill = colors.secondaryContainer.isValid() ? colors.secondaryContainer
                                                      : colors.surfaceContainerHigh;
    if (m_labelHovered)
        fill = fill.darker(108);
    painter.fillPath(pill, fill);
    if (m_closeHovered) {
        // Only the close end of the pill takes the tint.
        painter.save();
        // Starts in the 2 px gap before the button and runs to the right edge: with the button at
        // x = 90 in a chip 114 px wide, the clip begins at 88 and is 26 px wide.
        painter.setClipRect(QRect(m_close->x() - 2, 0, width() - m_close->x() + 2, height()));
        painter.fillPath(pill, QColor(0, 0, 0, 20));
        painter.restore();
    }
    painter.setPen(QPen(colors.outlineVariant, 1));
    painter.drawPath(pill);
}

// ---- TagInputWidget ----------------------------------------------------------------------------

TagInputWidget::TagInputWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tagInput"));
    m_wrap = new WrapLayout(this, 8);
    m_newField = new TagHintField(this);
    m_newField->setObjectName(QStringLiteral("tagInputNewTag"));
    m_newField->setMinimumWidth(kNewFieldWidth);
    m_newField->installEventFilter(this);
    m_editField = new QLineEdit(this);
    m_editField->setObjectName(QStringLiteral("tagInputEdit"));
    m_editField->setFixedWidth(kEditFieldWidth);
    m_editField->installEventFilter(this);
    m_editField->hide();
    for (QLineEdit* field : {static_cast<QLineEdit*>(m_newField), m_editField})
        applyTextRole(field, TextRole::BodySmall);

    // textEdited only reports the user's changes, never the program's.
    connect(m_newField, &QLineEdit::textEdited, this,
            [this](const QString& text) { handleInputChange(text); });
    connect(m_newField, &QLineEdit::returnPressed, this, [this] { handleTagInput(); });
    connect(m_editField, &QLineEdit::textEdited, this, [this] { validateEditInput(); });
    connect(m_editField, &QLineEdit::returnPressed, this, [this] {
        // Passed by value, so the index survives finishTagEdit() resetting m_editingIndex during
        // the commit.
        if (m_editingIndex)
            commitTagEdit(*m_editingIndex);
    });
    render();
}

// The application-wide filter is installed only while a tag is being edited, so it needs removing
// here when the widget goes away in the middle of an edit.
TagInputWidget::~TagInputWidget() {
    if (m_watchingOutsideTaps)
        qApp->removeEventFilter(this);
}

QLineEdit* TagInputWidget::newTagField() const {
    return m_newField;
}

void TagInputWidget::setTags(const QStringList& tags) {
    m_tags = tags;
    // An edit whose index still fits goes on with its typed text, even if another tag now stands
    // at that position. One beyond the end is dropped without a commit; m_tags must already be the
    // new list, because finishTagEdit() renders.
    if (m_editingIndex && *m_editingIndex >= m_tags.size())
        finishTagEdit();
    render();
}

void TagInputWidget::setOnChanged(std::function<void(const QStringList&)> onChanged) {
    m_onChanged = std::move(onChanged);
}

void TagInputWidget::setMaxTags(int maxTags) {
    // Lowering the limit removes no tags: five tags with a limit of three stay visible, and just
    // the new-tag field goes.
    m_maxTags = maxTags;
    render();
}

void TagInputWidget::setHintText(const QString& hint) {
    m_hint = hint;
    restyleFields();
}

void TagInputWidget::setInputEnabled(bool enabled) {
    m_enabled = enabled;
    // Switching off discards an open edit instead of committing it.
    if (!enabled && m_editingIndex)
        finishTagEdit();
    render();
}

// Expects text already trimmed, as spaces are not among the allowed characters: "Work/Project"
// passes with segments of 4 and 7 units, while "Work /Project", "a//b" and the seven-part
// "a/b/c/d/e/f/g" fail.
bool TagInputWidget::isValidTag(const QString& text) {
    if (text.trimmed().isEmpty())
        return false;
    if (text.startsWith(u'/') || text.endsWith(u'/') || text.contains(QStringLiteral("//")))
        return false;
    const QStringList segments = text.split(u'/');
    if (segments.size() > kMaxSegments)
        return false;
    for (const QString& segment : segments) {
        const qsizetype length = segment.trimmed().size();
        if (length < 1 || length > kMaxSegmentLength)
            return false;
    }
    // Letters keep their combining marks (a decomposed "é", Devanagari vowel signs).
    static const QRegularExpression allowed(QStringLiteral("^[\\p{L}\\p{M}\\p{N}_\\-/]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return allowed.match(text).hasMatch();
}

std::optional<QString> TagInputWidget::peekPendingValidTag() const {
    const QString pending = m_newField->text().trimmed();
    if (pending.isEmpty() || m_newInvalid || !isValidTag(pending))
        return std::nullopt;
    return pending;
}

bool TagInputWidget::flushPendingInput() {
    const std::optional<QString> pending = peekPendingValidTag();
    if (!pending)
        return false;
    // Cleared before addTag(), since the callback may set the tags at once. If that fills the
    // list, the field is hidden and loses its focus, and the flush that follows must not find the
    // same tag again. A refused tag is therefore gone from the field too.
    m_newField->clear();
    m_newInvalid = false;
    restyleFields();
    addTag(*pending);
    return true;
}

bool TagInputWidget::isNewTagFieldShown() const {
    return m_enabled && m_tags.size() < m_maxTags && !m_editingIndex;
}

// Spare chips kept for reuse are left out, but the hidden chip of the tag being edited is
// included, so positions match the tags.
QList<TagInputChip*> TagInputWidget::chips() const {
    QList<TagInputChip*> out;
    for (int i = 0; i < m_tags.size() && i < int(m_chips.size()); ++i)
        out.append(m_chips[i]);
    return out;
}

void TagInputWidget::emitChanged(const QStringList& tags) {
    if (m_onChanged)
        m_onChanged(tags);
}

// The message is stored and counted even when there is no toast host to show it. The signal comes
// last, after the members have been updated.
void TagInputWidget::showRefusal(const QString& message) {
    m_lastMessage = message;
    ++m_messageCount;
    if (ToastHost* host = ToastHost::current()) {
        SnackBarOptions bar;
        bar.text = message;
        bar.autoCloseMs = kMessageMs;
        host->showSnackBar(bar);
    }
    Q_EMIT refused(message);
}

// Checks format, then limit, then duplicates, and reports the first that fails, so a duplicate
// typed into a full list gets the limit message. The comparison is case-sensitive: "Work" and
// "work" are two tags.
void TagInputWidget::addTag(const QString& raw) {
    const QString tag = raw.trimmed();
    if (!isValidTag(tag)) {
        showRefusal(tr("Invalid tag format: %1").arg(quoted(tag)));
        return;
    }
    if (m_tags.size() >= m_maxTags) {
        showRefusal(tr("Maximum %n tag(s) allowed", nullptr, m_maxTags));
        return;
    }
    if (m_tags.contains(tag)) {
        showRefusal(tr("Tag %1 already exists").arg(quoted(tag)));
        return;
    }
    QStringList next = m_tags;
    next.append(tag);
    emitChanged(next);
}

void TagInputWidget::validateInput() {
    const QString current = m_newField->text();
    // An empty field is not an error, but one holding just spaces is, because its trimmed text is
    // no valid tag.
    m_newInvalid = !current.isEmpty() && !isValidTag(current.trimmed());
    restyleFields();
}

void TagInputWidget::validateEditInput() {
    const QString current = m_editField->text();
    m_editInvalid = !current.isEmpty() && !isValidTag(current.trimmed());
    restyleFields();
}

void TagInputWidget::handleInputChange(const QString& typed) {
    // A comma is not allowed in a tag, so "a,b" is marked invalid first. That also keeps a focus
    // loss during addTag() from flushing the unsplit text. Then "a" is added, "b" is put back and
    // validated again. Of a pasted "a,b,c" the rest "b,c" stays marked until the next keystroke
    // splits it.
    validateInput();
    if (!typed.contains(u','))
        return;
    // Only the first piece is split off per change; the rest stays in the field.
    const QStringList pieces = typed.split(u',');
    const QString first = pieces.first().trimmed();
    if (first.isEmpty())
        return;
    const QString rest = pieces.mid(1).join(u',').trimmed();
    QPointer<TagInputWidget> self(this);
    addTag(first);
    if (!self)
        return;
    m_newField->setText(rest);
    validateInput();
}

void TagInputWidget::handleTagInput() {
    const QString tag = m_newField->text().trimmed();
    // Invalid text stays in the field for correction, unlike a valid tag that addTag() then
    // refuses.
    if (tag.isEmpty() || m_newInvalid)
        return;
    m_newField->clear();
    m_newInvalid = false;
    restyleFields();
    QPointer<TagInputWidget> self(this);
    addTag(tag);
    // Setting the new list may have hidden the field at the limit; it gets the focus back only
    // while there is room for another tag.
    if (self && isNewTagFieldShown())
        m_newField->setFocus();
}

void TagInputWidget::handleFocusLoss() {
    // The flag is set by cancelPendingInput() and covers one focus loss.
    if (m_skipNextFlush) {
        m_skipNextFlush = false;
        return;
    }
    flushPendingInput();
}

void TagInputWidget::cancelPendingInput() {
    if (!m_newField->text().isEmpty() || m_newInvalid) {
        // Set before clearFocus(), which delivers the focus loss during the call, so
        // handleFocusLoss() already finds the flag and uses it up.
        m_skipNextFlush = true;
        m_newField->clear();
        m_newInvalid = false;
        restyleFields();
    }
    if (m_newField->hasFocus())
        m_newField->clearFocus();
    else
        m_skipNextFlush = false; // no focus loss follows to use it up
}

// Settles what is open before starting: first the pending new tag, then another tag's edit. Either
// may run the callback, so the widget's existence and the index range are checked after both. A
// tap on the tag already being edited leaves the text as typed.
void TagInputWidget::startEditingTag(int index) {
    if (!m_enabled || index < 0 || index >= m_tags.size())
        return;
    QPointer<TagInputWidget> self(this);
    flushPendingInput();
    if (!self || m_editingIndex == index || index >= m_tags.size())
        return;
    if (m_editingIndex) {
        commitTagEdit(*m_editingIndex);
        if (!self || index >= m_tags.size())
            return;
    }
    m_editingIndex = index;
    m_editInvalid = false;
    m_skipNextCommit = false;
    m_caretToEndPending = true;
    m_editField->setText(m_tags[index]);
    m_editField->setCursorPosition(int(m_editField->text().size()));
    // Puts the edit field in the chip's place; it has to be visible before the timer below can
    // give it the focus.
    render();
    if (!m_watchingOutsideTaps) {
        qApp->installEventFilter(this);
        m_watchingOutsideTaps = true;
    }
    // Focus is taken after the current event has been handled, so the tap itself cannot move it
    // away again. The index check covers an edit that ended or moved in the meantime.
    QTimer::singleShot(0, this, [this, index] {
        if (m_editingIndex != index)
            return;
        if (!m_editField->hasFocus())
            m_editField->setFocus(Qt::OtherFocusReason);
        scheduleEditCursorAtEnd();
    });
}

void TagInputWidget::scheduleEditCursorAtEnd() {
    const auto place = [this] {
        if (!m_editingIndex || !m_editField->hasFocus())
            return;
        m_editField->deselect();
        m_editField->setCursorPosition(int(m_editField->text().size()));
        // Stops later focus-in events from scheduling this again; the second pass below does not
        // look at the flag and still runs.
        m_caretToEndPending = false;
    };
    // Once after the next event-loop turn and once more after the one that follows it, so a
    // selection made by the focus change itself does not stay.
    QTimer::singleShot(0, this, [this, place] {
        place();
        QTimer::singleShot(0, this, place);
    });
}

// Ends the edit whatever the outcome. With tags "a" and "b" and the second edited: "c" proposes
// "a", "c"; "b" changes nothing and calls nobody; "a" is refused as a duplicate and the old tag
// stays; an empty text removes the tag.
void TagInputWidget::commitTagEdit(int index) {
    if (m_editingIndex != index || index < 0 || index >= m_tags.size())
        return;
    const QString edited = m_editField->text().trimmed();
    QPointer<TagInputWidget> self(this);
    if (edited.isEmpty()) {
        finishTagEdit();
        removeTagAt(index);
        return;
    }
    std::optional<QStringList> next;
    if (!isValidTag(edited)) {
        showRefusal(tr("Invalid tag format: %1").arg(quoted(edited)));
    } else if (m_tags.indexOf(edited) >= 0 && m_tags.indexOf(edited) != index) {
        showRefusal(tr("Tag %1 already exists").arg(quoted(edited)));
    } else if (edited != m_tags[index]) {
        next = m_tags;
        (*next)[index] = edited;
    }
    if (!self)
        return;
    // The edit is closed before the new list goes out, so a setTags() from the callback renders
    // without an open edit.
    finishTagEdit();
    if (next)
        emitChanged(*next);
}

void TagInputWidget::cancelTagEdit() {
    m_skipNextCommit = true;
    // Read before finishTagEdit() takes the focus away. With focus, the queued focus-out handler
    // resets the flag later; without it, the flag would wrongly swallow the next edit's commit.
    const bool hadFocus = m_editField->hasFocus();
    finishTagEdit();
    if (!hadFocus)
        m_skipNextCommit = false; // no focus loss follows to use it up
}

// Closes the edit and throws its text away, so callers that want the text read it first. The index
// is reset before clearFocus(): the focus-out handler then captures an empty index and commits
// nothing.
void TagInputWidget::finishTagEdit() {
    m_caretToEndPending = false;
    m_editingIndex.reset();
    m_editInvalid = false;
    m_editField->clear();
    if (m_watchingOutsideTaps) {
        qApp->removeEventFilter(this);
        m_watchingOutsideTaps = false;
    }
    if (m_editField->hasFocus())
        m_editField->clearFocus();
    render();
}

void TagInputWidget::removeTagAt(int index) {
    if (index < 0 || index >= m_tags.size())
        return;
    if (m_editingIndex == index)
        finishTagEdit();
    else if (m_editingIndex && *m_editingIndex > index)
        m_editingIndex = *m_editingIndex - 1;
    QStringList next = m_tags;
    next.removeAt(index);
    emitChanged(next);
}

// Brings the child widgets in line with the tags, the edit and the enabled state. Chips are
// created on demand and reused by position, with surplus ones hidden rather than deleted, which is
// why the index captured in their connections stays right.
void TagInputWidget::render() {
    while (int(m_chips.size()) < m_tags.size()) {
        auto* chip = new TagInputChip(this);
        const int index = int(m_chips.size());
        connect(chip, &TagInputChip::tapped, this, [this, index] { startEditingTag(index); });
        connect(chip, &TagInputChip::deleteRequested, this, [this, index] { removeTagAt(index); });
        m_chips.push_back(chip);
    }
    QList<QWidget*> shown;
    for (int i = 0; i < m_tags.size(); ++i) {
        TagInputChip* chip = m_chips[i];
        // The edit field takes this chip's slot, so the order of the row does not change.
        if (m_editingIndex == i) {
            chip->hide();
            shown.append(m_editField);
            continue;
        }
        chip->setLabel(m_tags[i]);
        chip->setChipEnabled(m_enabled);
        chip->show();
        shown.append(chip);
    }
    for (int i = int(m_tags.size()); i < int(m_chips.size()); ++i)
        m_chips[i]->hide();
    m_editField->setVisible(m_editingIndex.has_value());
    const bool newShown = isNewTagFieldShown();
    if (newShown)
        shown.append(m_newField);
    m_newField->setVisible(newShown);
    m_wrap->setWidgets(shown);
    restyleFields();
    updateGeometry();
}

void TagInputWidget::restyleFields() {
    const AppColorScheme& colors = AppTheme::current().colors;
    const auto styleOf = [&](bool invalid, const QString& hint) {
        InputDecorationStyle style = DesktopCompactInputs::tagInputDecoration(
            colors.error, colors.surfaceContainerLowest, colors.primary, invalid,
            colors.onSurfaceVariant, hint, colors.outlineVariant);
        QString sheet = style.lineEditStyleSheet();
        // Appended last, so it wins over an earlier rule of equal weight in the same sheet.
        if (invalid)
            sheet += QStringLiteral("QLineEdit { color: %1; }").arg(colors.error.name());
        return sheet;
    };
    const QString newSheet = styleOf(m_newInvalid, m_hint);
    // This runs on each edit by the user; comparing first avoids restyling the field when its look
    // has not changed.
    if (m_newField->styleSheet() != newSheet)
        m_newField->setStyleSheet(newSheet);
    // Set after the sheet, as the sheet's padding decides whether the hint fits on one line.
    m_newField->setHint(m_hint);
    m_newField->setProperty("invalid", m_newInvalid);
    const QString editSheet = styleOf(m_editInvalid, QString());
    if (m_editField->styleSheet() != editSheet)
        m_editField->setStyleSheet(editSheet);
    m_editField->setProperty("invalid", m_editInvalid);
}

bool TagInputWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_newField) {
        // Accepting the ShortcutOverride makes Qt deliver Escape as a key press instead of
        // triggering a shortcut. The cancel itself waits for that press, so it runs once, and
        // repeats of a held key are swallowed.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                // Consumed here, so nothing around the input sees this press.
                event->accept();
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                    cancelPendingInput();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            handleFocusLoss();
        }
    } else if (watched == m_editField) {
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                event->accept();
                if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
                    cancelTagEdit();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            if (m_caretToEndPending)
                scheduleEditCursorAtEnd();
        } else if (event->type() == QEvent::FocusOut) {
            // One turn later, so a tap that moved the focus has been handled first.
            const std::optional<int> index = m_editingIndex;
            // Both the skip flag and the index are looked at when the timer fires: a cancel
            // meanwhile sets the flag, and an edit that has ended or moved to another tag no
            // longer matches.
            QTimer::singleShot(0, this, [this, index] {
                if (m_skipNextCommit) {
                    m_skipNextCommit = false;
                    return;
                }
                if (index && m_editingIndex == index)
                    commitTagEdit(*index);
            });
        }
    } else if (m_watchingOutsideTaps && event->type() == QEvent::MouseButtonPress &&
               m_editingIndex) {
        // A press anywhere outside the edit field ends the edit.
        auto* target = qobject_cast<QWidget*>(watched);
        // Presses delivered to a top-level window itself do not count here. The press is not
        // consumed, so the widget under the pointer still gets it after the commit.
        if (target && target->isWindow() == false && target != m_editField &&
            !m_editField->isAncestorOf(target)) {
            const int index = *m_editingIndex;
            if (m_skipNextCommit)
                m_skipNextCommit = false;
            else
                commitTagEdit(index);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TagInputWidget::keyPressEvent(QKeyEvent* event) {
    // Escape presses that neither field took, key repeats included.
    if (event->key() == Qt::Key_Escape) {
        if (m_editingIndex) {
            cancelTagEdit();
            event->accept();
            return;
        }
        // With nothing to cancel, Escape goes on to the base class, so a surrounding dialog can
        // still react to it.
        if (m_newField->hasFocus() || !m_newField->text().isEmpty() || m_newInvalid) {
            cancelPendingInput();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void TagInputWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The sheets contain colours copied from the theme, so they have to be built again. They are
    // set on the child fields and only when different.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyleFields();
}
