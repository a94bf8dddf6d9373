#include "widgets/common/turning_icon.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPixmap>

TurningIcon::TurningIcon(QAbstractButton* button, std::chrono::milliseconds perTurn)
    : QObject(button), m_button(button) {
    m_turn.setStartValue(0);
    m_turn.setEndValue(360);
    m_turn.setDuration(int(perTurn.count()));
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const int angle = value.toInt() % 360;
        if (angle == m_angle)
            return;
        m_angle = angle;
        apply();
    });
}

void TurningIcon::setIcon(const QIcon& icon) {
    m_icon = icon;
    apply();
}

void TurningIcon::start() {
    if (m_turn.state() != QAbstractAnimation::Running)
        m_turn.start();
}

void TurningIcon::stop() {
    m_turn.stop();
    m_angle = 0;
    apply();
}

bool TurningIcon::isTurning() const {
    return m_turn.state() == QAbstractAnimation::Running;
}

void TurningIcon::apply() {
    if (!m_button)
        return;
    if (m_angle == 0 || m_icon.isNull()) {
        m_button->setIcon(m_icon);
        return;
    }
    // Each mode of the icon turned on a canvas of its own size, so the button keeps its
    // disabled look (a refresh button is disabled while it refreshes).
    const QSize size = m_button->iconSize();
    const qreal dpr = m_button->devicePixelRatioF();
    QIcon turned;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
        const QPixmap source = m_icon.pixmap(size, dpr, mode);
        QPixmap canvas(source.size());
        canvas.setDevicePixelRatio(source.devicePixelRatio());
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF logical = source.deviceIndependentSize();
        painter.translate(logical.width() / 2, logical.height() / 2);
        painter.rotate(m_angle);
        painter.translate(-logical.width() / 2, -logical.height() / 2);
        painter.drawPixmap(QPointF(0, 0), source);
        painter.end();
        turned.addPixmap(canvas, mode);
    }
    m_button->setIcon(turned);
}
