#include "widgets/common/json_editor/json_add_field_dialog.h"

#include "models/json_tree_ops.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/json_editor/json_editor_theme.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/open_surface_modal.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

JsonFieldKind kindOf(JsonFieldType type) {
    switch (type) {
    case JsonFieldType::string:
        return JsonFieldKind::string;
    case JsonFieldType::number:
        return JsonFieldKind::number;
    case JsonFieldType::boolean:
        return JsonFieldKind::boolean;
    case JsonFieldType::object:
        return JsonFieldKind::object;
    }
    return JsonFieldKind::string;
}

const JsonFieldType kTypes[] = {JsonFieldType::string, JsonFieldType::number,
                                JsonFieldType::boolean, JsonFieldType::object};

QColor mix(const QColor& from, const QColor& to, double t) {
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

constexpr int kTypeDot = 7;
constexpr int kArrayBox = 18;

// Once the card has gone and handed the keys back, they go on to the value of the field it
// added: that is what the user types next. A container has no value: the keys stay where the
// card left them.
QCoro::Task<void> focusAddedFieldAfter(QCoro::Task<QVariant> card,
                                       QPointer<JsonTreeController> controller,
                                       std::shared_ptr<std::optional<QString>> added) {
    co_await std::move(card);
    if (controller && *added)
        controller->focusValueField(**added);
}

} // namespace

JsonTypeOption::JsonTypeOption(const QString& name, const QColor& color, QWidget* parent)
    : QPushButton(name, parent), m_color(color), m_animation(new QVariantAnimation(this)) {
    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_selection = value.toDouble();
        update();
    });
}

void JsonTypeOption::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_animation->stop();
    // A hidden tile has nothing to animate: it takes the new look at once.
    if (!isVisible()) {
        m_selection = selected ? 1.0 : 0.0;
        update();
        return;
    }
    m_animation->setStartValue(m_selection);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

void JsonTypeOption::paintEvent(QPaintEvent*) {
    const auto& c = AppTheme::current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 7, 7);
    painter.fillPath(shape, mix(c.surface, withAlpha(m_color, 0.15), m_selection));
    painter.setPen(QPen(mix(c.outlineVariant, m_color, m_selection), 1));
    painter.drawPath(shape);

    const int gap = 6;
    const int room = qMax(0, width() - 16 - kTypeDot - gap);
    const QString name = fontMetrics().elidedText(text(), Qt::ElideRight, room);
    const int contentWidth = kTypeDot + gap + fontMetrics().horizontalAdvance(name);
    const int left = (width() - contentWidth) / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QRectF(left, (height() - kTypeDot) / 2.0, kTypeDot, kTypeDot));
    painter.setPen(c.onSurface);
    painter.drawText(QRect(left + kTypeDot + gap, 0, width(), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
}

JsonAddFieldTitles JsonAddFieldTitles::resolve(const JsonTreeController& controller,
                                               const QString& parentId) {
    if (parentId == jsonRootId())
        return {tr("Add root field"), std::nullopt};
    const QList<JsonNode>& roots = controller.roots();
    JsonAddFieldTitles titles;
    if (const auto parts = JsonTreeOps::pathPartsToNode(roots, parentId))
        titles.subtitle = JsonTreeOps::formatJsonPath(*parts);
    const auto found = JsonTreeOps::findNode(roots, parentId);
    if (!found) {
        titles.title = tr("Add field");
        return titles;
    }
    const JsonNode& parent = found->node;
    if (parent.isArray()) {
        titles.title = tr("Add item to \"%1\"").arg(parent.key);
        return titles;
    }
    if (const auto grandId = JsonTreeOps::findParentId(roots, parentId)) {
        const auto grand = JsonTreeOps::findNode(roots, *grandId);
        if (grand && grand->node.isArray() && JsonTreeOps::isArrayIndexKey(parent.key)) {
            const QString place = grand->node.key + u'[' + parent.key + u']';
            titles.title = tr("Add field to %1").arg(place);
            return titles;
        }
    }
    titles.title = tr("Add field to \"%1\"").arg(parent.key);
    return titles;
}

QString jsonPickerErrorMessage(JsonEditorPickerError error) {
    switch (error) {
    case JsonEditorPickerError::enterFieldName:
        return QCoreApplication::translate("JsonFieldPicker", "Please enter a field name");
    case JsonEditorPickerError::fieldNameExists:
        return QCoreApplication::translate("JsonFieldPicker", "Field name already exists");
    case JsonEditorPickerError::selectTypeFirst:
        return QCoreApplication::translate("JsonFieldPicker", "Please select a type first");
    }
    return QString();
}

JsonFieldPickerBody::JsonFieldPickerBody(JsonTreeController* controller, bool showKeyInput,
                                         std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_showKeyInput(showKeyInput),
      m_onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("jsonFieldPickerBody"));
    const AppTheme& theme = AppTheme::current();
    const double s = JsonEditorTheme::scale(theme);
    const int controlHeight = int(std::lround(JsonEditorTheme::pickerControlMinHeight(theme)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* grid = new QHBoxLayout();
    grid->setSpacing(4);
    for (const JsonFieldType type : kTypes) {
        auto* tile = new JsonTypeOption(toString(type), JsonTypeColors::of(kindOf(type)), this);
        tile->setObjectName(QStringLiteral("jsonPickerType_") + toString(type));
        tile->setMinimumHeight(controlHeight);
        tile->setMinimumWidth(0);
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        tile->setFont(theme.font(TextRole::LabelSmall, s));
        tile->setCursor(Qt::PointingHandCursor);
        // A click picks the type and takes no keys; Tab still reaches it.
        tile->setFocusPolicy(Qt::TabFocus);
        connect(tile, &QPushButton::clicked, this, [this, type] {
            if (m_controller)
                m_controller->pickerSetType(type);
        });
        grid->addWidget(tile, 1);
        m_tiles.append(tile);
    }
    column->addLayout(grid);
    column->addSpacing(8);

    m_arrayRow = new QPushButton(this);
    m_arrayRow->setObjectName(QStringLiteral("jsonPickerArrayRow"));
    m_arrayRow->setCheckable(true);
    m_arrayRow->setMinimumHeight(controlHeight);
    m_arrayRow->setCursor(Qt::PointingHandCursor);
    m_arrayRow->setFocusPolicy(Qt::TabFocus);
    auto* arrayLayout = new QHBoxLayout(m_arrayRow);
    arrayLayout->setContentsMargins(10, 0, 10, 0);
    m_arrayBox = new QLabel(m_arrayRow);
    m_arrayBox->setObjectName(QStringLiteral("jsonPickerArrayBox"));
    m_arrayBox->setFixedSize(kArrayBox, kArrayBox);
    arrayLayout->addWidget(m_arrayBox);
    arrayLayout->addSpacing(8);
    auto* arrayLabel = new QLabel(tr("Array"), m_arrayRow);
    arrayLabel->setFont(theme.font(TextRole::LabelSmall, s));
    m_preview = new QLabel(m_arrayRow);
    m_preview->setObjectName(QStringLiteral("jsonPickerTypePreview"));
    m_preview->setFont(JsonEditorTheme::monoFont(theme));
    arrayLayout->addWidget(arrayLabel);
    arrayLayout->addStretch(1);
    arrayLayout->addWidget(m_preview);
    connect(m_arrayRow, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->pickerToggleArray();
    });
    column->addWidget(m_arrayRow);

    if (showKeyInput) {
        column->addSpacing(8);
        m_key = new QLineEdit(this);
        m_key->setObjectName(QStringLiteral("jsonPickerKeyField"));
        m_key->setPlaceholderText(tr("Field name"));
        if (controller && controller->picker())
            m_key->setText(controller->picker()->keyValue);
        connect(m_key, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_controller)
                m_controller->pickerSetKey(text);
        });
        connect(m_key, &QLineEdit::returnPressed, this, [this] {
            if (m_onSubmit)
                m_onSubmit();
        });
        column->addWidget(m_key);
        // A click on a tile or on the switch leaves the keys in the name field: the search
        // for a widget to focus stops at the body, whose proxy has them, instead of giving
        // them to the card around it.
        setFocusProxy(m_key);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("jsonPickerError"));
    m_error->setContentsMargins(0, 6, 0, 0);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    if (controller)
        connect(controller, &JsonTreeController::changed, this, [this] { sync(); });
    sync();
}

void JsonFieldPickerBody::sync() {
    const auto* picker = m_controller && m_controller->picker() ? &*m_controller->picker() : nullptr;
    setVisible(picker != nullptr);
    if (!picker)
        return;
    const AppTheme& theme = AppTheme::current();
    const auto& c = theme.colors;
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->setSelected(picker->selectedType == kTypes[i]);
    const QColor arrayColor = JsonTypeColors::of(JsonFieldKind::array);
    m_arrayRow->setChecked(picker->isArray);
    m_arrayRow->setText(QString());
    m_arrayRow->setStyleSheet(
        QStringLiteral("#jsonPickerArrayRow { border-radius: 7px; border: 1px solid %1; "
                       "background-color: %2; }")
            .arg(hex(picker->isArray ? arrayColor : c.outlineVariant),
                 hex(picker->isArray ? withAlpha(arrayColor, 0.12) : c.surface)));
    const QColor boxColor =
        picker->isArray ? arrayColor : JsonEditorTheme::onSurfaceVariant(theme);
    m_arrayBox->setPixmap(appIconPixmap(picker->isArray ? AppIconKind::checkBox
                                                        : AppIconKind::checkBoxOutlineBlank,
                                        kArrayBox, boxColor, devicePixelRatioF()));
    m_preview->setText(picker->typePreview());
    m_preview->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(hex(picker->isArray ? arrayColor : JsonEditorTheme::onSurfaceVariant(theme))));
    m_error->setVisible(picker->pickerError.has_value());
    if (picker->pickerError) {
        m_error->setText(jsonPickerErrorMessage(*picker->pickerError));
        m_error->setStyleSheet(QStringLiteral("color: %1;").arg(hex(c.error)));
    }
}

JsonAddFieldDialog* JsonAddFieldDialog::show(QWidget* context, JsonTreeController* controller,
                                             int depth, const QString& parentId,
                                             ProviderContainer* container) {
    if (!controller || !context)
        return nullptr;
    controller->openPicker(parentId, depth);
    const bool showKey = controller->pickerShowKeyInput();
    try {
        QPointer<JsonAddFieldDialog> dialog;
        auto added = std::make_shared<std::optional<QString>>();
        AdaptiveModal::RouteGenerator generator = [&dialog, controller, parentId, showKey, added,
                                                   container](const QString& name,
                                                              const QVariant&) -> QWidget* {
            if (name != QLatin1String("/"))
                return nullptr;
            auto* page = new JsonAddFieldDialog(controller, parentId, showKey);
            dialog = page;
            if (container && page->m_body->keyField()) {
                auto* unsaved = new UnsavedInputReport(*container, page);
                connect(page->m_body->keyField(), &QLineEdit::textChanged, unsaved,
                        [unsaved](const QString& text) { unsaved->set(!text.isEmpty()); });
            }
            connect(page, &JsonAddFieldDialog::fieldAdded, page,
                    [added](const QString& id) { *added = id; });
            AdaptiveModalScaffold::Options options;
            options.automaticallyImplyLeading = false;
            auto* scaffold = new AdaptiveModalScaffold(QString(), page, options);
            page->m_title = scaffold->titleLabel();
            page->sync();
            return scaffold;
        };
        AdaptiveModal::Options options;
        options.fitContentMaxWidth = 480;
        QCoro::Task<QVariant> shown = [&] {
            if (!container)
                return AdaptiveModal::show(context, QStringLiteral("/"), std::move(generator),
                                           options);
            options.surfaceId = AppModalSurfaceId::addFieldCard;
            return showModalOverOpenSurface(context, *container, QStringLiteral("/"),
                                            std::move(generator), options);
        }();
        fireAndForget(focusAddedFieldAfter(std::move(shown), controller, added),
                      QStringLiteral("[JsonAddFieldDialog] show"));
        if (!dialog)
            throw StateError(QStringLiteral("the add field card did not open"));
        if (dialog->m_body->keyField())
            dialog->m_body->keyField()->setFocus();
        return dialog;
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("opening the add field dialog failed"), e);
        if (controller->picker() && controller->picker()->parentId == parentId)
            controller->closePicker();
        return nullptr;
    }
}

JsonAddFieldDialog::JsonAddFieldDialog(JsonTreeController* controller, const QString& parentId,
                                       bool showKeyInput, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_parentId(parentId),
      m_showKeyInput(showKeyInput) {
    setObjectName(QStringLiteral("jsonAddFieldDialog"));
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("jsonAddFieldSubtitle"));
    m_subtitle->setFont(JsonEditorTheme::monoFont(theme));
    m_subtitle->setStyleSheet(QStringLiteral("color: %1;")
                                  .arg(hex(JsonEditorTheme::onSurfaceVariant(theme))));
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    column->addSpacing(12);
    m_body = new JsonFieldPickerBody(controller, showKeyInput, {}, this);
    column->addWidget(m_body);
    column->addSpacing(16);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    setAppButtonKind(m_cancel, AppButtonKind::Text);
    m_add = new QPushButton(tr("Add"), this);
    m_add->setObjectName(QStringLiteral("jsonAddFieldConfirm"));
    JsonEditorControls::applyPickerFilledButtonStyle(m_add);
    m_add->setDefault(false);
    m_add->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    actions->addWidget(m_cancel);
    actions->addWidget(m_add);
    column->addLayout(actions);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        closeOwnPicker();
        finish();
    });
    connect(m_add, &QPushButton::clicked, this, [this] { confirm(); });
    if (controller)
        connect(controller, &JsonTreeController::changed, this, [this] { sync(); });
    sync();
}

QCoro::Task<bool> JsonAddFieldDialog::mayPop() {
    closeOwnPicker();
    co_return true;
}

void JsonAddFieldDialog::finish() {
    if (AdaptiveModalScope* scope = AdaptiveModalScope::maybeOf(this); scope && scope->dismiss)
        scope->dismiss(QVariant());
    else
        hide();
}

JsonAddFieldDialog::~JsonAddFieldDialog() {
    closeOwnPicker();
}

void JsonAddFieldDialog::closeOwnPicker() {
    if (m_controller && m_controller->picker() && m_controller->picker()->parentId == m_parentId)
        m_controller->closePicker();
}

void JsonAddFieldDialog::confirm() {
    if (!m_controller || !m_controller->canConfirmPicker(m_showKeyInput))
        return;
    if (const std::optional<QString> added = m_controller->confirmAdd(m_showKeyInput))
        Q_EMIT fieldAdded(*added);
    if (m_controller && !m_controller->picker())
        finish();
}

void JsonAddFieldDialog::sync() {
    if (!m_controller)
        return;
    const auto titles = JsonAddFieldTitles::resolve(*m_controller, m_parentId);
    if (m_title)
        m_title->setText(titles.title);
    m_subtitle->setVisible(titles.subtitle.has_value());
    m_subtitle->setText(titles.subtitle.value_or(QString()));
    if (m_title)
        m_title->setToolTip(titles.subtitle.value_or(QString()));
    m_subtitle->setToolTip(titles.subtitle.value_or(QString()));
    const bool canConfirm = m_controller->picker() && m_controller->canConfirmPicker(m_showKeyInput);
    m_add->setEnabled(canConfirm);
    if (canConfirm)
        m_body->setOnSubmit([this] { confirm(); });
    else
        m_body->setOnSubmit({});
}
