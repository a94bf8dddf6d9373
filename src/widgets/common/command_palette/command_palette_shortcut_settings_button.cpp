#include "widgets/common/command_palette/command_palette_shortcut_settings_button.h"

#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

CommandPaletteShortcutSettingsButton::CommandPaletteShortcutSettingsButton(
    std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setToolTip(QCoreApplication::translate("CommandPaletteShortcutSettingsButton", "Set shortcut"));
    m_fade.setDuration(kHoverFadeMs);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hoverAmount = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void CommandPaletteShortcutSettingsButton::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_fade.stop();
    m_fade.setStartValue(m_hoverAmount);
    m_fade.setEndValue(hovered ? 1.0 : 0.0);
    m_fade.start();
}

void CommandPaletteShortcutSettingsButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void CommandPaletteShortcutSettingsButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void CommandPaletteShortcutSettingsButton::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    const bool dark = theme.brightness == AppBrightness::Dark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hoverAmount > 0) {
        QColor fill = Qt::black;
        fill.setAlphaF(float((dark ? 0.22 : 0.08) * m_hoverAmount));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 4, 4);
    }
    // A gear: eight teeth around a ring.
    const QPointF centre = QRectF(rect()).center();
    const double outer = width() * 0.36;
    const double inner = width() * 0.26;
    QPainterPath gear;
    for (int i = 0; i < 16; ++i) {
        const double angle = (i * 22.5 - 11.25) * M_PI / 180.0;
        const double radius = (i % 2 == 0) ? outer : inner;
        const QPointF a = centre + QPointF(qCos(angle), qSin(angle)) * radius;
        const double next = ((i + 1) * 22.5 - 11.25) * M_PI / 180.0;
        const QPointF b = centre + QPointF(qCos(next), qSin(next)) * radius;
        if (i == 0)
            gear.moveTo(a);
        else
            gear.lineTo(a);
        gear.lineTo(b);
    }
    gear.closeSubpath();
    gear.addEllipse(centre, width() * 0.11, width() * 0.11);
    gear.setFillRule(Qt::OddEvenFill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.onSurfaceVariant);
    painter.drawPath(gear);
}
