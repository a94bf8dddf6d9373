/*
 * Paints a thin bar whose width follows the last progress at once, while its opacity is animated
 * separately. Only a change between zero and non-zero starts a fade; each animation step stores
 * the new opacity and repaints.
 */
#include "widgets/common/web_view/web_view_load_bar.h"

#include "theme/app_theme.h"

#include <QPainter>

#include <algorithm>

WebViewLoadBar::WebViewLoadBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("webViewLoadBar"));
    setFixedHeight(2);
    m_fade.setDuration(160);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
    });
}

void WebViewLoadBar::setProgress(double progress) {
    const bool wasVisible = m_progress > 0;
    m_progress = std::clamp(progress, 0.0, 1.0);
    const bool visible = m_progress > 0;
    if (visible != wasVisible) {
        m_fade.stop();
        // Starting from the current opacity lets a fade that is reversed midway go on from, say,
        // 0.4 instead of jumping.
        m_fade.setStartValue(m_opacity);
        m_fade.setEndValue(visible ? 1.0 : 0.0);
        m_fade.start();
    }
    update();
}

void WebViewLoadBar::paintEvent(QPaintEvent*) {
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.fillRect(QRectF(0, 0, width() * m_progress, height()),
                     AppTheme::current().colors.primary);
}
