#include "widgets/common/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon appIcon(AppIconKind kind, int size, const QColor& color) {
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 24.0, size / 24.0);
    const QPen stroke(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    switch (kind) {
    case AppIconKind::menu:
        painter.setPen(stroke);
        for (double y : {7.0, 12.0, 17.0})
            painter.drawLine(QPointF(4, y), QPointF(20, y));
        break;
    case AppIconKind::add:
        painter.setPen(stroke);
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case AppIconKind::close:
        painter.setPen(stroke);
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIconKind::checkBox: {
        QPainterPath box;
        box.addRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
        painter.fillPath(box, color);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(10.5, 15.5), QPointF(17, 9)}));
        break;
    }
    case AppIconKind::checkBoxOutlineBlank:
        painter.setPen(stroke);
        painter.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
        break;
    case AppIconKind::arrowDropDown: {
        QPainterPath triangle;
        triangle.moveTo(7, 10);
        triangle.lineTo(17, 10);
        triangle.lineTo(12, 15);
        triangle.closeSubpath();
        painter.fillPath(triangle, color);
        break;
    }
    }
    return QIcon(pixmap);
}
