/*
 * Shows and edits one JSON node as a row: a toggle or coloured dot, the key, a value editor or a
 * summary badge, and a delete button. The constructor creates the child widgets for the node's
 * kind, brings them to its state and registers its fields with the controller; later
 * configurations repeat the last two steps on the same widgets. An edit starts at focus-in, which
 * remembers the text and opens an edit session, and ends at focus-out, which commits to the
 * controller or restores the remembered text. The event filter feeds this path, and m_dying cuts
 * it off when the row goes away.
 */
#include "widgets/common/json_editor/form/json_node_row.h"

#include "models/json_tree_ops.h"
#include "models/json_tree_serializer.h"
#include "platform/logger.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/json_editor/json_editor_theme.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QStyle>
#include <QStyleOptionFrame>
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QValidator>

#include <cmath>

namespace {

// The form's sizes, fonts and type colours come from the editor's theme.
double scaled(double size) {
    return size * JsonEditorTheme::scale();
}

double rowMinHeight() {
    return JsonEditorTheme::rowMinHeight();
}

QFont monoFont() {
    return JsonEditorTheme::monoFont();
}

double iconSize() {
    return JsonEditorControls::iconSize();
}

double toggleWidth() {
    return JsonEditorTheme::toggleWidth();
}

// Arrays are told by the node itself; everything else, an object included, gets its colour through
// leafType.
QColor typeColor(const JsonNode& node) {
    if (node.isArray())
        return JsonTypeColors::of(JsonFieldKind::array);
    switch (node.leafType) {
    case JsonFieldType::string:
        return JsonTypeColors::of(JsonFieldKind::string);
    case JsonFieldType::number:
        return JsonTypeColors::of(JsonFieldKind::number);
    case JsonFieldType::boolean:
        return JsonTypeColors::of(JsonFieldKind::boolean);
    case JsonFieldType::object:
        return JsonTypeColors::of(JsonFieldKind::object);
    }
    return JsonTypeColors::of(JsonFieldKind::string);
}

QColor onSurfaceVariant() {
    return JsonEditorTheme::onSurfaceVariant();
}

// The middle point is the tip: it lies lowest when expanded, so the chevron points down, and
// rightmost when collapsed.
QIcon paintChevronIcon(bool expanded, const QColor& color) {
    const int size = int(std::lround(iconSize()));
    return QIcon(paintOnIconGrid(size, 2, [&](QPainter& p) {
        QPen pen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        if (expanded)
            p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        else
            p.drawPolyline(QPolygonF({QPointF(9, 6), QPointF(15, 12), QPointF(9, 18)}));
    }));
}

// A lid line, a handle above it and a bin that narrows from 10 units at the top to 8 at the
// bottom.
QIcon paintDeleteIcon(const QColor& color) {
    const int size = int(std::lround(iconSize()));
    return QIcon(paintOnIconGrid(size, 2, [&](QPainter& p) {
        QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(5, 7), QPointF(19, 7));
        p.drawPolyline(QPolygonF({QPointF(9, 7), QPointF(9, 4.5), QPointF(15, 4.5),
                                  QPointF(15, 7)}));
        p.drawPolyline(QPolygonF({QPointF(7, 7), QPointF(8, 20), QPointF(16, 20),
                                  QPointF(17, 7)}));
    }));
}

// Icons are painted once per look; a large form has hundreds of rows.
QIcon chevronIcon(bool expanded, const QColor& color) {
    static QHash<QString, QIcon> cache;
    // State, colour and size are all part of the key, so a new theme or scale paints a new icon
    // instead of reusing an old look. Expanded, opaque black and size 20 give "1-4278190080-20".
    const QString key = QStringLiteral("%1-%2-%3")
                            .arg(expanded)
                            .arg(color.rgba())
                            .arg(iconSize());
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, paintChevronIcon(expanded, color));
    return *it;
}

QIcon deleteIcon(const QColor& color) {
    static QHash<QString, QIcon> cache;
    const QString key = QStringLiteral("%1-%2").arg(color.rgba()).arg(iconSize());
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, paintDeleteIcon(color));
    return *it;
}

bool isEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Qt reports the Command key on macOS as Control and the Control key as Meta, so both work there.
bool isModN(const QKeyEvent* event) {
    return event->key() == Qt::Key_N &&
           (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// Keeps an edit only when the whole text is still a number being typed.
class NumberEditingValidator final : public QValidator {
public:
    using QValidator::QValidator;
    // QLineEdit refuses an edit that comes out Invalid and keeps its former text. The check for a
    // number too large to store comes later, in _onValueCommitted.
    State validate(QString& input, int&) const override {
        return isValidNumberEditingText(input) ? Acceptable : Invalid;
    }
};

// A string value: grows with its lines instead of scrolling.
class GrowingTextEdit final : public QPlainTextEdit {
public:
    explicit GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
        // The widget takes the height of its whole text, so there is nothing to scroll to.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setFrameShape(QFrame::NoFrame);
        // Tab does not get this far in a row: the row's event filter takes it to move between
        // values.
        setTabChangesFocus(false);
        document()->setDocumentMargin(0);
        // One pixel more above and below, as a line edit keeps: the text of a string lines up
        // with its key's.
        const QMarginsF padding = JsonEditorTheme::valueFieldContentPadding();
        setViewportMargins(int(std::lround(padding.left())), int(std::lround(padding.top())) + 1,
                           int(std::lround(padding.right())),
                           int(std::lround(padding.bottom())) + 1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGeometry(); });
        // A wrapped line adds height without adding a block, so the block count alone would miss
        // it.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { updateGeometry(); });
    }
    // Three lines of 16 with margins of 5 above and below give 3 * 16 + 10 + 2 = 60. Wrapped lines
    // count too, and an empty text still has the height of one line.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Plain text layout reports its size in lines.
        const int lines = qMax(1, int(std::ceil(document()->documentLayout()->documentSize().height())));
        const QMargins margins = contentsMargins() + viewportMargins();
        return QSize(QPlainTextEdit::sizeHint().width(),
                     lines * metrics.lineSpacing() + margins.top() + margins.bottom() + 2);
    }
    // The minimum height equals the hint, so a layout cannot squeeze lines out of sight.
    QSize minimumSizeHint() const override { return QSize(24, sizeHint().height()); }
    // Line breaks stay line breaks; a line or paragraph separator reads back as one.
    QString text() const {
        // toPlainText would turn no-break spaces into ordinary ones and so change the value; the
        // raw text keeps them, and only the separators are translated.
        QString raw = document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
        return raw;
    }
};

// Fields draw no box of their own: the row paints the fill behind the focused one, so it
// covers the field's padding too. Palettes, as style sheets per row cost too much.
void setFieldLook(QWidget* field) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QColor(Qt::transparent));
    palette.setColor(QPalette::Text, colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, JsonEditorTheme::auxiliaryTextColor());
    field->setPalette(palette);
    // The viewport is a widget of its own, so it needs the transparent base as well, or it would
    // cover the fill painted by the row.
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field))
        edit->viewport()->setPalette(palette);
}

QColor focusedFieldFill() {
    const AppColorScheme& colors = AppTheme::current().colors;
    return colors.surfaceContainerHighest.isValid() ? colors.surfaceContainerHighest
                                                    : colors.surface;
}

void setBoolLook(QPushButton* button, bool on) {
    QPalette palette = button->palette();
    const QColor color = on ? QColor(0x3B, 0x6D, 0x11) : QColor(0xA3, 0x2D, 0x2D);
    // This sets the colour for all groups, so the half-faded disabled one must be set after it.
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(color, 0.5));
    button->setPalette(palette);
    button->setText(on ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

JsonNodeRow::JsonNodeRow(const JsonNode& node, int depth, JsonTreeController* controller,
                         JsonNodeRowContext rowContext, bool enabled, QWidget* parent)
    : QWidget(parent), m_node(node), m_depth(depth), m_controller(controller),
      m_context(rowContext), m_enabled(enabled) {
    setObjectName(QStringLiteral("jsonNodeRow"));
    setAttribute(Qt::WA_Hover);
    // The order matters: the state is applied to widgets that _build creates, and registration
    // passes those fields to the controller.
    _build();
    _applyState();
    _register();
}

JsonNodeRow::~JsonNodeRow() {
    // A field being edited when its row goes away is not committed.
    m_dying = true;
    // The fields are children and are deleted after this body, by the base class. A focus-out sent
    // then must not reach the filter of a row that is already partly gone.
    for (QWidget* field : {static_cast<QWidget*>(m_keyEdit), valueField()}) {
        if (field)
            field->removeEventFilter(this);
    }
    if (!m_controller)
        return;
    if (m_keyEdit)
        m_controller->clearEditSession(m_keyEdit);
    if (QWidget* value = valueField())
        m_controller->clearEditSession(value);
    // The focus registrations end here, for a retired row too; retire() ends just the edit
    // sessions.
    if (m_node.isLeaf() && valueField())
        m_controller->unregisterValueFocus(m_node.id, valueField());
    if (m_keyEdit)
        m_controller->unregisterKeyFocus(m_node.id, m_keyEdit);
}

// Takes a row out of use while one of its own signals may still be running, as after a click on
// its delete button. The filter and the sessions go before hide(), because hiding takes the focus
// away and that focus-out would otherwise commit the edit. The deletion waits for the event loop.
void JsonNodeRow::retire() {
    m_dying = true;
    for (QWidget* field : {static_cast<QWidget*>(m_keyEdit), valueField()}) {
        if (field)
            field->removeEventFilter(this);
    }
    if (m_controller) {
        if (m_keyEdit)
            m_controller->clearEditSession(m_keyEdit);
        if (QWidget* value = valueField())
            m_controller->clearEditSession(value);
    }
    hide();
    deleteLater();
}

// At most one of the three editors exists, chosen by the node's kind in _build. A branch has none,
// so callers must expect null.
QWidget* JsonNodeRow::valueField() const {
    if (m_numberEdit)
        return m_numberEdit;
    if (m_textEdit)
        return m_textEdit;
    if (m_boolButton)
        return m_boolButton;
    return nullptr;
}

QString JsonNodeRow::valueText() const {
    if (m_numberEdit)
        return m_numberEdit->text();
    // The cast holds because _build assigns nothing but a GrowingTextEdit here. Its own text()
    // keeps the line breaks and no-break spaces as they were typed.
    if (m_textEdit)
        return static_cast<GrowingTextEdit*>(m_textEdit)->text();
    if (m_boolButton)
        return m_boolButton->text();
    return QString();
}

// Serves as the minimum height of a built row and as the list's guess for an unbuilt one, so the
// two agree for one-line rows. With paddings of 6 and 6 and a font height of 17 the field needs
// 31, and a row minimum of 32 wins.
int JsonNodeRow::estimatedRowHeight() {
    // A one-line field: its padding above and below around a line of the mono font.
    const QMarginsF padding = JsonEditorTheme::keyFieldContentPadding();
    const double field = padding.top() + padding.bottom() + QFontMetrics(monoFont()).height() + 2;
    return int(std::ceil(std::max(rowMinHeight(), field)));
}

// One sheet for the whole list: the selectors reach the fields inside the rows, so no row needs a
// sheet of its own.
QString JsonNodeRow::fieldStyleSheet() {
    // The application's outlined line edit would draw a box and its own padding around every
    // key and number: these fields are bare, padded as the form's rows are.
    const QMarginsF key = JsonEditorTheme::keyFieldContentPadding();
    const QMarginsF value = JsonEditorTheme::valueFieldContentPadding();
    const QString rule = QStringLiteral(
        "border: none; border-radius: 0px; background: transparent; padding: %1px %2px %3px %4px;");
    const auto padded = [&](const QMarginsF& m) {
        // A style sheet's padding runs top, right, bottom, left, while QMarginsF is built from the
        // left, so the sides are named one by one.
        return rule.arg(std::lround(m.top()))
            .arg(std::lround(m.right()))
            .arg(std::lround(m.bottom()))
            .arg(std::lround(m.left()));
    };
    // A boolean is a small text button: no box, no minimum width, filled while focused.
    const double s = JsonEditorTheme::scale();
    // In a style sheet min-height covers the content without the padding. At scale 1 a visual
    // height of 32 leaves 32 - 16 = 16, and the padding of 8 above and below brings it back to 32.
    // The result is held at zero or more.
    const QString boolean =
        QStringLiteral("JsonNodeRow QPushButton#boolValue { border: none; border-radius: 4px; "
                       "background: transparent; padding: %1px %2px; min-width: 0px; "
                       "min-height: %3px; }\n"
                       "JsonNodeRow QPushButton#boolValue:focus { background: %4; }\n")
            .arg(std::lround(8 * s))
            .arg(std::lround(6 * s))
            .arg(std::max(0L, std::lround(JsonEditorControls::smallTextButtonVisualHeight() -
                                          16 * s)))
            .arg(focusedFieldFill().name(QColor::HexArgb));
    // The key's rule names its object and so outweighs the general one; number fields keep the
    // value padding.
    return QStringLiteral("JsonNodeRow QLineEdit, JsonNodeRow QLineEdit:focus, "
                          "JsonNodeRow QLineEdit:disabled { %1 }\n"
                          "JsonNodeRow QLineEdit#keyField, JsonNodeRow QLineEdit#keyField:focus, "
                          "JsonNodeRow QLineEdit#keyField:disabled { %2 }\n")
               .arg(padded(value), padded(key)) +
           boolean;
}

// An unset value becomes an empty text, which lets the editor show its "not set" placeholder.
QString JsonNodeRow::_formatValue(const JsonNode& node) {
    if (isNone(node.value))
        return QString();
    return toString(node.value);
}

// Runs once, from the constructor. The node's kind and whether its parent is an array decide here
// which widgets exist; later updates test the pointers and do not create or remove widgets. The
// order of the addWidget calls is the order of the columns.
void JsonNodeRow::_build() {
    const QFont mono = monoFont();
    setMinimumHeight(estimatedRowHeight());

    m_layout = new QHBoxLayout(this);
    // The left margin is the indent in which paintEvent draws the guide lines.
    m_layout->setContentsMargins(int(std::lround(JsonTreeGuide::guideWidth(m_depth))), 0, 0, 0);
    m_layout->setSpacing(0);

    // Toggle column.
    const int toggleWidth = int(std::lround(JsonEditorTheme::toggleWidth()));
    if (_isBranch()) {
        m_toggle = new QToolButton(this);
        m_toggle->setObjectName(QStringLiteral("expandToggle"));
        m_toggle->setAutoRaise(true);
        // Clicking the toggle leaves the focus where it is, so an edit in progress is not ended by
        // it.
        m_toggle->setFocusPolicy(Qt::NoFocus);
        m_toggle->setFixedSize(toggleWidth, toggleWidth);
        m_toggle->setIconSize(QSize(int(iconSize()), int(iconSize())));
        connect(m_toggle, &QToolButton::clicked, this, [this] {
            if (m_enabled && m_controller)
                m_controller->toggleExpanded(m_node.id);
        });
        m_layout->addWidget(m_toggle, 0, Qt::AlignVCenter);
    } else {
        // An empty cell as wide as the toggle, so leaves and branches line up. The circle itself
        // is drawn by paintEvent at this widget's place.
        m_dot = new QWidget(this);
        m_dot->setFixedSize(toggleWidth, toggleWidth);
        m_dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    }

    // Key column.
    if (!m_context.parentIsArray) {
        m_keyEdit = new QLineEdit(m_node.key, this);
        m_keyEdit->setObjectName(QStringLiteral("keyField"));
        m_keyEdit->setFont(mono);
        m_keyEdit->setFrame(false);
        m_keyEdit->setTextMargins(0, 0, 0, 0);
        setFieldLook(m_keyEdit);
        m_keyEdit->installEventFilter(this);
        // textChanged also fires for setText, so the column follows a restored or outside text as
        // well as typing.
        connect(m_keyEdit, &QLineEdit::textChanged, this, [this] { _updateKeyWidth(); });
        m_layout->addWidget(m_keyEdit, 0, Qt::AlignVCenter);
    }
    // The label exists in every row and stands in wherever the key cannot be edited, which is why
    // it is used without a null check.
    m_keyLabel = new QLabel(m_node.key, this);
    m_keyLabel->setObjectName(QStringLiteral("keyLabel"));
    m_keyLabel->setFont(mono);
    {
        QPalette palette = m_keyLabel->palette();
        palette.setColor(QPalette::WindowText, onSurfaceVariant());
        m_keyLabel->setPalette(palette);
    }
    m_layout->addWidget(m_keyLabel, 0, Qt::AlignVCenter);

    m_layout->addSpacing(int(std::lround(JsonEditorTheme::colonGapBefore())));
    m_colon = new QLabel(QStringLiteral(":"), this);
    m_colon->setFont(mono);
    { setThemeColor(m_colon, QPalette::WindowText, &AppColorScheme::outline); }
    m_layout->addWidget(m_colon, 0, Qt::AlignVCenter);
    m_layout->addSpacing(int(std::lround(JsonEditorTheme::colonGapAfter())));

    // Value area.
    if (_isBranch()) {
        m_badge = new JsonTypeBadge(m_node.container, int(m_node.children.size()), this);
        m_badge->setObjectName(QStringLiteral("typeBadge"));
        m_layout->addWidget(m_badge, 0, Qt::AlignVCenter);
        // The spacer takes the free width, so the delete button stays at the right edge although
        // the badge is narrow.
        m_valueSpacer = new QWidget(this);
        m_valueSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        m_layout->addWidget(m_valueSpacer, 1);
        m_containerValueFocus = m_valueSpacer;
        m_valueSpacer->setFocusPolicy(Qt::NoFocus);
    } else if (m_node.leafType == JsonFieldType::boolean) {
        m_boolButton = new QPushButton(this);
        m_boolButton->setObjectName(QStringLiteral("boolValue"));
        m_boolButton->setFlat(true);
        m_boolButton->setFocusPolicy(Qt::StrongFocus);
        QFont font = mono;
        font.setWeight(QFont::Medium);
        m_boolButton->setFont(font);
        m_boolButton->setCursor(Qt::PointingHandCursor);
        m_boolButton->installEventFilter(this);
        // A click stores the value at once; there is no pending text for focus-out to commit.
        connect(m_boolButton, &QPushButton::clicked, this, [this] { _onBoolToggle(); });
        m_layout->addWidget(m_boolButton, 0, Qt::AlignVCenter);
        m_valueSpacer = new QWidget(this);
        m_valueSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        m_layout->addWidget(m_valueSpacer, 1);
    } else if (m_node.leafType == JsonFieldType::number) {
        m_numberEdit = new QLineEdit(_formatValue(m_node), this);
        m_numberEdit->setObjectName(QStringLiteral("numberValue"));
        m_numberEdit->setFont(mono);
        m_numberEdit->setFrame(false);
        setFieldLook(m_numberEdit);
        m_numberEdit->setValidator(new NumberEditingValidator(m_numberEdit));
        m_numberEdit->setPlaceholderText(tr("not set"));
        m_numberEdit->installEventFilter(this);
        // The error label is created further down, but textEdited fires only when the user types,
        // by which time it exists.
        connect(m_numberEdit, &QLineEdit::textEdited, this, [this] { m_errorLabel->hide(); });
        m_layout->addWidget(m_numberEdit, 1, Qt::AlignVCenter);
    } else {
        auto* edit = new GrowingTextEdit(this);
        m_textEdit = edit;
        m_textEdit->setObjectName(QStringLiteral("textValue"));
        m_textEdit->setFont(mono);
        // Set before the row registers or takes focus, so this first text is not treated as an
        // edit.
        m_textEdit->setPlainText(_formatValue(m_node));
        setFieldLook(m_textEdit);
        m_textEdit->setPlaceholderText(tr("not set"));
        m_textEdit->installEventFilter(this);
        m_layout->addWidget(m_textEdit, 1, Qt::AlignVCenter);
    }

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("valueError"));
    { setThemeColor(m_errorLabel, QPalette::WindowText, &AppColorScheme::error); }
    m_errorLabel->hide();
    m_layout->addWidget(m_errorLabel, 0, Qt::AlignVCenter);

    m_deleteButton = new QToolButton(this);
    m_deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_deleteButton->setAutoRaise(true);
    // Pressing the button does not take focus from the field, so the edit is not committed just
    // before its node is deleted.
    m_deleteButton->setFocusPolicy(Qt::NoFocus);
    m_deleteButton->setToolTip(tr("delete"));
    m_deleteButton->hide();
    m_deleteButton->setIcon(deleteIcon(onSurfaceVariant()));
    m_deleteButton->setFixedSize(toggleWidth, toggleWidth);
    m_deleteButton->setIconSize(QSize(int(iconSize()), int(iconSize())));
    {
        QSizePolicy policy = m_deleteButton->sizePolicy();
        // The hidden button keeps its room, so the value does not change width as the pointer
        // comes and goes.
        policy.setRetainSizeWhenHidden(true);
        m_deleteButton->setSizePolicy(policy);
    }
    connect(m_deleteButton, &QToolButton::clicked, this, [this] {
        if (m_enabled && m_controller)
            m_controller->deleteNode(m_node.id);
    });
    m_layout->addSpacing(2);
    m_layout->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
}

// Brings the existing widgets in line with the node, the context and the enabled flag. It runs
// after _build and after every configuration, so it must not depend on what was shown before.
void JsonNodeRow::_applyState() {
    const bool keyEditable = _isKeyEditable();
    if (m_keyEdit)
        m_keyEdit->setVisible(keyEditable);
    m_keyLabel->setVisible(!keyEditable);
    // The full name goes in first, because _updateKeyWidth may replace it with a shortened one.
    m_keyLabel->setText(m_node.key);
    _updateKeyWidth();

    if (m_toggle) {
        m_toggle->setIcon(chevronIcon(m_node.isExpanded, typeColor(m_node)));
        m_toggle->setEnabled(m_enabled);
    }
    if (m_badge) {
        m_badge->setSummary(m_node.container, int(m_node.children.size()));
        // The badge sums up the children while they are folded away; an expanded container lists
        // them below instead.
        m_badge->setVisible(!m_node.isExpanded);
    }
    if (m_boolButton) {
        // A value other than true, an unset one included, is shown as false.
        setBoolLook(m_boolButton, m_node.value == JsonScalar(true));
        m_boolButton->setEnabled(m_enabled);
    }
    if (m_numberEdit)
        m_numberEdit->setEnabled(m_enabled);
    if (m_textEdit)
        m_textEdit->setReadOnly(!m_enabled);
    if (m_textEdit)
        m_textEdit->setEnabled(m_enabled);
    _updateDeleteVisibility();
    update();
}

// Repeated after each configuration because the key can become editable or stop being so; a key
// field that is no longer editable must not be offered for focus.
void JsonNodeRow::_register() {
    if (!m_controller)
        return;
    if (m_node.isLeaf() && valueField())
        m_controller->registerValueFocus(m_node.id, valueField());
    if (m_keyEdit && _isKeyEditable())
        m_controller->registerKeyFocus(m_node.id, m_keyEdit);
    else if (m_keyEdit)
        m_controller->unregisterKeyFocus(m_node.id, m_keyEdit);
}

// Refreshes a row that the list kept across a rebuild. The widgets stay those made in _build, so
// the node must still be of the same kind and its parent must still be an array or not, as before.
void JsonNodeRow::setConfiguration(const JsonNode& node, int depth, JsonNodeRowContext rowContext,
                                   bool enabled) {
    const JsonNode previous = m_node;
    m_node = node;
    m_context = rowContext;
    m_enabled = enabled;
    if (depth != m_depth) {
        m_depth = depth;
        m_layout->setContentsMargins(int(std::lround(JsonTreeGuide::guideWidth(m_depth))), 0, 0,
                                     0);
    }
    // The new node is compared with the previous one, not with the field. When the key did not
    // change, text that is still being typed keeps its content and its caret through the rebuild.
    if (m_keyEdit && node.key != previous.key)
        m_keyEdit->setText(node.key);
    // Only text editors take this value; _applyState below refreshes a boolean's button.
    if (node.value != previous.value)
        _setValueText(_formatValue(node));
    _applyState();
    _register();
}

void JsonNodeRow::_setValueText(const QString& text) {
    if (m_numberEdit)
        m_numberEdit->setText(text);
    else if (m_textEdit)
        m_textEdit->setPlainText(text);
}

// Sizes the key column to its text. An advance of 57.3 at scale 1 gives 58 + 2 = 60; with a frame
// of 1, no margins and 6 spare pixels the field gets 68. If the maximum were 60, the width would
// be 60 and the tooltip would carry the whole name.
void JsonNodeRow::_updateKeyWidth() {
    // While the key is editable its field decides, so the column grows with typing that is not
    // committed yet.
    const QString text = _isKeyEditable() && m_keyEdit ? m_keyEdit->text() : m_node.key;
    const double maxWidth = JsonEditorTheme::keyMaxWidth();
    // The column's width for this text; the unclamped width tells whether it is cut.
    const QFontMetricsF metrics(monoFont());
    double width = text.isEmpty() ? JsonEditorTheme::keyColumnMetrics(text).width
                                  : std::ceil(metrics.horizontalAdvance(text)) + scaled(2);
    // Room for what a line edit keeps beside its text: its frame, its margins and its caret.
    if (m_keyEdit && _isKeyEditable()) {
        const QMargins text = m_keyEdit->textMargins();
        const QMargins contents = m_keyEdit->contentsMargins();
        QStyleOptionFrame option;
        option.initFrom(m_keyEdit);
        width += 2 * m_keyEdit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option,
                                                     m_keyEdit) +
                 text.left() + text.right() + contents.left() + contents.right() + 6;
    }
    // Tested before the clamp, after which the width could not exceed the maximum.
    const bool cut = width > maxWidth;
    width = std::clamp(width, 0.0, maxWidth);
    if (m_keyEdit) {
        m_keyEdit->setFixedWidth(int(std::ceil(width)));
        // A name longer than its column shows its beginning while it is not being edited,
        // never the middle the caret left in view, and the whole name on hover.
        if (!m_keyEdit->hasFocus())
            m_keyEdit->setCursorPosition(0);
        m_keyEdit->setToolTip(cut ? text : QString());
    }
    m_keyLabel->setFixedWidth(int(std::ceil(width)));
    m_keyLabel->setToolTip(cut ? m_node.key : QString());
    if (m_keyLabel->isVisible()) {
        // A label cannot scroll through its text as a line edit can, so a cut name ends in an
        // ellipsis.
        m_keyLabel->setText(
            QFontMetrics(monoFont()).elidedText(m_node.key, Qt::ElideRight, int(width)));
    }
}

bool JsonNodeRow::_isEditing() const {
    return (m_keyEdit && m_keyEdit->hasFocus()) || (valueField() && valueField()->hasFocus());
}

// The last item of an array cannot be deleted, while the last field of an object can.
// _shouldShowDeleteButton applies the same limit to the row's own button.
bool JsonNodeRow::_canDeleteFromToolbar() const {
    return !(m_context.parentIsArray && m_context.siblingCount < 2);
}

// A boolean item counts too, since it is a leaf; a nested object or array does not.
bool JsonNodeRow::_canModNInsertArraySibling() const {
    return m_context.parentIsArray && m_node.isLeaf() && m_enabled;
}

bool JsonNodeRow::_shouldShowDeleteButton() const {
    if (m_context.parentIsArray && m_context.siblingCount <= 1)
        return false;
    return m_hovered || _isEditing();
}

// Called on hover, focus and configuration changes. It works out whether the button should show
// and starts a fade only when that differs from the last decision, so repeated calls do not
// restart a running one.
void JsonNodeRow::_updateDeleteVisibility() {
    if (!m_enabled) {
        m_deleteShown = false;
        if (m_deleteFade)
            m_deleteFade->stop();
        m_deleteButton->hide();
        // A disabled form has no delete action at all, not even its room.
        QSizePolicy policy = m_deleteButton->sizePolicy();
        policy.setRetainSizeWhenHidden(false);
        m_deleteButton->setSizePolicy(policy);
        return;
    }
    QSizePolicy policy = m_deleteButton->sizePolicy();
    // Undoes what the disabled branch above did, in case the row was disabled before.
    policy.setRetainSizeWhenHidden(true);
    m_deleteButton->setSizePolicy(policy);
    const bool show = _shouldShowDeleteButton();
    if (show == m_deleteShown)
        return;
    m_deleteShown = show;
    // Fades over 120 ms; hidden (so it takes no clicks) once faded out.
    if (!m_deleteFade) {
        auto* effect = new QGraphicsOpacityEffect(m_deleteButton);
        effect->setOpacity(0);
        m_deleteButton->setGraphicsEffect(effect);
        m_deleteFade = new QVariantAnimation(this);
        m_deleteFade->setDuration(120);
        connect(m_deleteFade, &QVariantAnimation::valueChanged, this,
                [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
        // This also fires at the end of a fade-in, so the flag decides whether the button is
        // hidden.
        connect(m_deleteFade, &QVariantAnimation::finished, this, [this] {
            if (!m_deleteShown)
                m_deleteButton->hide();
        });
    }
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_deleteButton->graphicsEffect());
    m_deleteFade->stop();
    // Starting from the present opacity avoids a jump when the direction changes midway: leaving
    // at 0.4 fades from 0.4 to 0.
    m_deleteFade->setStartValue(effect->opacity());
    m_deleteFade->setEndValue(show ? 1.0 : 0.0);
    // A fade-in needs the button visible from its start; after a fade-out the finished handler
    // hides it.
    if (show)
        m_deleteButton->show();
    m_deleteFade->start();
}

void JsonNodeRow::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    _updateDeleteVisibility();
    update();
    QWidget::enterEvent(event);
}

void JsonNodeRow::leaveEvent(QEvent* event) {
    // The button stays while a field of this row has focus, because hover and editing count
    // separately.
    m_hovered = false;
    _updateDeleteVisibility();
    update();
    QWidget::leaveEvent(event);
}

void JsonNodeRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A parent paints before its children, so the fill shows through the transparent fields. The
    // boolean button is left out because its style sheet fills it while focused.
    for (QWidget* field : {static_cast<QWidget*>(m_keyEdit), static_cast<QWidget*>(m_numberEdit),
                           static_cast<QWidget*>(m_textEdit)}) {
        if (field && field->isVisible() && field->hasFocus())
            painter.fillRect(field->geometry(), focusedFieldFill());
    }
    JsonTreeGuide::paintGuides(painter, m_depth, JsonTreeGuide::color(), height());
    if (m_dot) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the icon size: an icon of 20 gives a dot 10 across, drawn with a radius of 5.
        const double diameter = iconSize() / 2;
        const QRectF cell = m_dot->geometry();
        painter.setPen(Qt::NoPen);
        painter.setBrush(typeColor(m_node));
        painter.drawEllipse(cell.center(), diameter / 2, diameter / 2);
    }
}

// Runs the action from the event loop once the current event is done. The row is the timer's
// context, so the action is dropped if the row is destroyed first.
void JsonNodeRow::_afterFrame(std::function<void()> action) {
    QTimer::singleShot(0, this, std::move(action));
}

// Texts set through tr() in _build do not follow a language change by themselves and are set again
// here.
void JsonNodeRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    if (m_numberEdit)
        m_numberEdit->setPlaceholderText(tr("not set"));
    if (m_textEdit)
        m_textEdit->setPlaceholderText(tr("not set"));
    m_deleteButton->setToolTip(tr("delete"));
    if (m_errorLabel->isVisible())
        m_errorLabel->setText(tr("Number too large to store"));
}

// Watches the key and value fields, so their keys and focus changes are handled in one place. Key
// handlers answer whether the key is used up; focus events are also passed on, since the field
// must still react to them.
bool JsonNodeRow::eventFilter(QObject* watched, QEvent* event) {
    if (m_dying)
        return false;
    const bool isKey = m_keyEdit && watched == m_keyEdit;
    const bool isValue = !isKey && watched == valueField();
    if (!isKey && !isValue)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Keys the fields handle themselves must not fire the window's shortcuts.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape || isEnter(key) || key->key() == Qt::Key_Tab ||
            key->key() == Qt::Key_Backtab || (isValue && isModN(key))) {
            // An accepted ShortcutOverride makes Qt deliver the key as an ordinary key press,
            // which then comes back to this filter.
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress:
        return isKey ? _handleKeyKeyEvent(static_cast<QKeyEvent*>(event))
                     : _handleValueKeyEvent(static_cast<QKeyEvent*>(event));
    case QEvent::FocusIn:
        if (isKey)
            _onKeyFocusIn();
        else
            _onValueFocusIn();
        break;
    case QEvent::FocusOut:
        if (isKey)
            _onKeyFocusOut();
        else
            _onValueFocusOut();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool JsonNodeRow::_handleKeyKeyEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        _cancelKeyEdit();
        return true;
    }
    if (isEnter(event)) {
        // Losing focus is what commits: _onKeyFocusOut runs from this call, so Enter needs no
        // commit of its own.
        m_keyEdit->clearFocus();
        return true;
    }
    // A leaf leaves Tab to Qt's own focus order. A branch has no value field to go to and asks the
    // controller instead.
    if (m_node.isLeaf())
        return false;
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        const bool forward =
            event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        _onKeyCommitted();
        const QString id = m_node.id;
        QPointer<JsonTreeController> controller = m_controller;
        // The commit may rebuild the list, so the focus moves after that. The action holds the id
        // and a guarded controller pointer and does not touch the row.
        _afterFrame([controller, id, forward] {
            if (controller)
                controller->focusAdjacentEditableField(id, forward);
        });
        return true;
    }
    return false;
}

bool JsonNodeRow::_handleValueKeyEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        _cancelValueEdit();
        return true;
    }
    if (isEnter(event)) {
        // Enter alone finishes the edit; with Shift it adds a line to a text value.
        if (m_textEdit && (event->modifiers() & Qt::ShiftModifier)) {
            // A plain line break, not the separator QPlainTextEdit would insert.
            m_textEdit->textCursor().insertText(QStringLiteral("\n"));
            return true;
        }
        // Enter leaves a boolean without toggling it.
        if (m_boolButton) {
            m_boolButton->clearFocus();
            return true;
        }
        valueField()->clearFocus();
        return true;
    }
    if (isModN(event)) {
        if (!_canModNInsertArraySibling())
            return false;
        // A value that cannot be stored stops here: the key is used up, no item is added and the
        // text stays in the field.
        if (!_onValueCommitted())
            return true;
        if (m_controller) {
            QPointer<JsonTreeController> controller = m_controller;
            // An empty result means nothing was inserted, and the focus stays where it is.
            if (const auto next = controller->insertArrayItemAfterDirectChild(m_node.id))
                controller->focusValueField(*next);
        }
        return true;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        if (!m_controller)
            return true;
        // Going back can arrive as Backtab or as Tab with Shift, so both are tested.
        if (event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier))
            m_controller->focusPreviousValue(m_node.id);
        else
            m_controller->focusNextValue(m_node.id);
        return true;
    }
    return false;
}

// Starts a key edit: remembers the text for a cancel, clears an old cancel flag and gives the
// controller a session whose actions lead into the same methods as the keys.
void JsonNodeRow::_onKeyFocusIn() {
    setFieldLook(m_keyEdit);
    _updateDeleteVisibility();
    update();
    // What the field shows: a refused rename keeps its typed text in the field.
    m_keyAtFocus = m_keyEdit->text();
    m_keyEditCancelled = false;
    if (!m_controller)
        return;
    // The controller keeps these callbacks and may call one after the row has gone, so each checks
    // a guarded pointer first.
    QPointer<JsonNodeRow> self(this);
    JsonFormEditSession session;
    session.focusNode = m_keyEdit;
    session.onDone = [self] {
        if (self)
            self->m_keyEdit->clearFocus();
    };
    session.onCancel = [self] {
        if (self)
            self->_cancelKeyEdit();
    };
    session.onDelete = [self] {
        if (self && self->m_controller)
            self->m_controller->deleteNode(self->m_node.id);
    };
    session.onNext = [self] {
        if (self)
            self->_focusNextFromKey();
    };
    session.onPrevious = [self] {
        if (self)
            self->_focusPreviousFromKey();
    };
    session.canDelete = _canDeleteFromToolbar();
    m_controller->setEditSession(session);
}

void JsonNodeRow::_onValueFocusIn() {
    // A boolean's colours tell its value, so the general field look is not applied to it.
    if (!m_boolButton)
        setFieldLook(valueField());
    _updateDeleteVisibility();
    update();
    // The field's text, not the row's node: a commit since the last rebuild is already shown.
    m_valueAtFocus = valueText();
    m_valueEditCancelled = false;
    if (!m_controller)
        return;
    QPointer<JsonNodeRow> self(this);
    JsonFormEditSession session;
    session.focusNode = valueField();
    session.onDone = [self] {
        if (self && self->valueField())
            self->valueField()->clearFocus();
    };
    session.onCancel = [self] {
        if (self)
            self->_cancelValueEdit();
    };
    session.onDelete = [self] {
        if (self && self->m_controller)
            self->m_controller->deleteNode(self->m_node.id);
    };
    const QString id = m_node.id;
    QPointer<JsonTreeController> controller = m_controller;
    // Moving on needs just the id and the controller, so these two work even when the row itself
    // has been replaced.
    session.onNext = [controller, id] {
        if (controller)
            controller->focusNextValue(id);
    };
    session.onPrevious = [controller, id] {
        if (controller)
            controller->focusPreviousValue(id);
    };
    session.canDelete = _canDeleteFromToolbar();
    m_controller->setEditSession(session);
}

// Ends a key edit however the focus left, by Enter, Tab or a click elsewhere. The session is
// closed before the commit, and the text is restored instead of committed when the cancel flag is
// set.
void JsonNodeRow::_onKeyFocusOut() {
    setFieldLook(m_keyEdit);
    m_keyEdit->setCursorPosition(0);
    _updateDeleteVisibility();
    update();
    if (m_controller)
        m_controller->clearEditSession(m_keyEdit);
    if (m_keyEditCancelled) {
        if (m_keyAtFocus)
            m_keyEdit->setText(*m_keyAtFocus);
        m_keyEditCancelled = false;
    } else {
        _onKeyCommitted();
    }
    m_keyAtFocus.reset();
}

// The counterpart for values. A boolean commits nothing here, since each click has already stored
// its value, and a cancel also removes the error message.
void JsonNodeRow::_onValueFocusOut() {
    if (!m_boolButton)
        setFieldLook(valueField());
    _updateDeleteVisibility();
    update();
    if (m_controller)
        m_controller->clearEditSession(valueField());
    if (m_valueEditCancelled) {
        if (m_valueAtFocus && !m_boolButton)
            _setValueText(*m_valueAtFocus);
        m_errorLabel->hide();
        m_valueEditCancelled = false;
    } else if (!m_boolButton) {
        _onValueCommitted();
    }
    m_valueAtFocus.reset();
}

void JsonNodeRow::_cancelKeyEdit() {
    // The flag comes before clearFocus(), which runs _onKeyFocusOut at once; set later, the
    // cancelled text would be committed.
    m_keyEditCancelled = true;
    if (m_keyAtFocus)
        m_keyEdit->setText(*m_keyAtFocus);
    m_keyEdit->clearFocus();
}

void JsonNodeRow::_cancelValueEdit() {
    m_valueEditCancelled = true;
    // Toggles of a boolean were stored as they happened, so cancelling does not take them back.
    if (m_valueAtFocus && !m_boolButton)
        _setValueText(*m_valueAtFocus);
    m_errorLabel->hide();
    if (valueField())
        valueField()->clearFocus();
}

void JsonNodeRow::_onKeyCommitted() {
    if (!m_enabled || !m_controller || !m_keyEdit)
        return;
    // The text is passed on as typed, and the result is not read: a refused name simply stays in
    // the field.
    m_controller->commitKey(m_node.id, m_keyEdit->text());
}

// Returns true only when the controller took the value; a disabled row, a number out of range and
// a failed conversion all give false. The shortcut for a new array item relies on this before it
// inserts.
bool JsonNodeRow::_onValueCommitted() {
    if (!m_enabled || !m_controller)
        return false;
    const QString text = valueText();
    if (m_node.leafType == JsonFieldType::number && isNumberInputOutOfRange(text)) {
        // Kept in the field so it can be mended; storing it would make the save fail.
        m_errorLabel->setText(tr("Number too large to store"));
        m_errorLabel->show();
        return false;
    }
    m_errorLabel->hide();
    try {
        return m_controller->commitValue(m_node.id, parseLeafInputValue(m_node.leafType, text));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("committing a property value failed: "), e);
        return false;
    }
}

void JsonNodeRow::_onBoolToggle() {
    if (!m_enabled || !m_controller)
        return;
    // Read the committed value, not the row's node: the list may not have rebuilt since the
    // last toggle, and flipping the stale value would store the same value twice.
    JsonScalar current = m_node.value;
    // If the row's node says false but true is already committed, the lookup gives true and the
    // click stores false. The row's node serves only when the id is not found.
    if (const auto found = JsonTreeOps::findNode(m_controller->roots(), m_node.id))
        current = found->node.value;
    const bool next = !(current == JsonScalar(true));
    m_controller->commitValue(m_node.id, next);
    // A commit does not rebuild the list, so the button has to be repainted from here.
    setBoolLook(m_boolButton, next);
    m_boolButton->setFocus(Qt::OtherFocusReason);
}

// From a leaf's key the next field is its own value, and moving there commits the key through
// focus-out. A branch commits first and then asks the controller for the neighbour once the event
// is over.
void JsonNodeRow::_focusNextFromKey() {
    if (m_node.isLeaf()) {
        if (valueField())
            valueField()->setFocus(Qt::TabFocusReason);
        return;
    }
    _onKeyCommitted();
    QPointer<JsonTreeController> controller = m_controller;
    const QString id = m_node.id;
    _afterFrame([controller, id] {
        if (controller)
            controller->focusAdjacentEditableField(id, true);
    });
}

void JsonNodeRow::_focusPreviousFromKey() {
    if (m_node.isLeaf()) {
        // No commit is needed here: when the focus moves to another field, the key's focus-out
        // does it.
        if (m_controller)
            m_controller->focusAdjacentEditableField(m_node.id, false);
        return;
    }
    _onKeyCommitted();
    QPointer<JsonTreeController> controller = m_controller;
    const QString id = m_node.id;
    _afterFrame([controller, id] {
        if (controller)
            controller->focusAdjacentEditableField(id, false);
    });
}
