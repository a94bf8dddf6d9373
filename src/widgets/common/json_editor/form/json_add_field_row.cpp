#include "widgets/common/json_editor/form/json_add_field_row.h"

#include "theme/theme_changes.h"
#include "widgets/common/json_editor/form/json_node_row.h"
#include "widgets/common/json_editor/form/json_tree_guide.h"
#include "widgets/common/json_editor/json_editor_theme.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include <cmath>

JsonAddFieldRow::JsonAddFieldRow(JsonTreeController* controller, const AddFieldListItem& item,
                                 bool enabled, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_item(item), m_enabled(enabled) {
    setObjectName(QStringLiteral("jsonAddFieldRow"));
    setMinimumHeight(JsonNodeRow::estimatedRowHeight());
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("addFieldButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    ThemeChanges::follow(m_button, [button = m_button] {
        JsonEditorControls::applySmallTextButtonStyle(button);
    });
    connect(m_button, &QPushButton::clicked, this, &JsonAddFieldRow::_onPressed);
    m_layout->addWidget(m_button, 0, Qt::AlignVCenter | Qt::AlignLeft);
    m_layout->addStretch(1);
    _apply();
}

void JsonAddFieldRow::setConfiguration(const AddFieldListItem& item, bool enabled) {
    m_item = item;
    m_enabled = enabled;
    _apply();
}

void JsonAddFieldRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        _apply();
}

void JsonAddFieldRow::_apply() {
    const int inset = m_item.parentId == jsonRootId()
                          ? 0
                          : int(std::lround(JsonTreeGuide::rowContentLeftPadding(m_item.depth)));
    m_layout->setContentsMargins(inset, 0, 0, 0);
    QString label;
    if (m_item.forArray && m_item.itemType)
        label = tr("+ Add %1").arg(toString(*m_item.itemType));
    else if (m_item.parentId == jsonRootId())
        label = tr("+ Add root field");
    else
        label = tr("Add");
    m_button->setText(label);
    m_button->setEnabled(m_enabled);
    update();
}

void JsonAddFieldRow::paintEvent(QPaintEvent*) {
    if (!m_item.branchStemOnlyColumn)
        return;
    QPainter painter(this);
    JsonTreeGuide::paintGuides(painter, m_item.depth, JsonTreeGuide::color(), height());
}

void JsonAddFieldRow::_onPressed() {
    if (!m_enabled || !m_controller)
        return;
    if (m_item.forArray) {
        m_controller->addArrayItem(m_item.parentId);
        return;
    }
    Q_EMIT addFieldRequested(m_item.parentId, m_item.depth);
}
