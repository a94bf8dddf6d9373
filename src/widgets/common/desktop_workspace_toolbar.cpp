#include "widgets/common/desktop_workspace_toolbar.h"

#include "theme/desktop_compact_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

int px(double value) {
    return int(std::lround(value));
}

} // namespace

DesktopWorkspaceToolbar::DesktopWorkspaceToolbar(QWidget* title, QList<QWidget*> actions,
                                                 QWidget* leading, QWidget* parent)
    : QWidget(parent), m_title(title), m_leading(leading), m_actions(std::move(actions)) {
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(0);
    if (m_leading)
        m_row->addWidget(m_leading, 0, Qt::AlignVCenter);
    if (m_title)
        m_row->addWidget(m_title, 1, Qt::AlignLeft | Qt::AlignVCenter);
    else
        m_row->addStretch(1);
    for (QWidget* widget : DesktopCompactContext::spacedToolbarActions(m_actions)) {
        if (!m_actions.contains(widget)) {
            widget->setParent(this);
            m_gaps.append(widget);
        }
        m_row->addWidget(widget, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_background = targetBackgroundColor();
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kColorAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_background = value.value<QColor>();
        update();
    });
    applyMetrics();
}

QColor DesktopWorkspaceToolbar::targetBackgroundColor() const {
    const AppColorScheme& colors = AppTheme::current().colors;
    return colors.surfaceContainerHigh.isValid() ? colors.surfaceContainerHigh : colors.surface;
}

void DesktopWorkspaceToolbar::applyMetrics() {
    const AppTheme& theme = AppTheme::current();
    setFixedHeight(px(DesktopCompactContext::workspaceToolbarHeight(theme)));
    m_row->setContentsMargins(px(DesktopCompactContext::workspaceToolbarLeadingInset(theme)), 0,
                              px(DesktopCompactContext::workspaceToolbarTrailingInset(theme)), 0);
    const int gap = px(4 * DesktopCompactContext::effectiveScale(theme));
    for (QWidget* blank : m_gaps)
        blank->setFixedWidth(gap);
}

void DesktopWorkspaceToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

void DesktopWorkspaceToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A theme of another scale may keep the palette and change only the style sheet.
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange)
        return;
    // A new theme: new sizes at once, the colour eased over.
    applyMetrics();
    const QColor target = targetBackgroundColor();
    if (target == m_background && m_animation->state() != QAbstractAnimation::Running)
        return;
    m_animation->stop();
    if (!isVisible()) {
        m_background = target;
        return;
    }
    m_animation->setStartValue(m_background);
    m_animation->setEndValue(target);
    m_animation->start();
}
