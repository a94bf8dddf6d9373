#include "widgets/publish/publish_icons.h"

#include "widgets/common/app_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

void drawGlobe(QPainter& p, const QColor& color, bool filled) {
    if (filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.setPen(QPen(Qt::white, 1.6));
        // Only the strokes are cut out; a brush would clear the whole middle meridian.
        p.setBrush(Qt::NoBrush);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
    } else {
        p.setPen(QPen(color, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 18, 18));
    }
    p.drawEllipse(QRectF(8.5, 3, 7, 18));
    p.drawLine(QPointF(3.5, 9), QPointF(20.5, 9));
    p.drawLine(QPointF(3.5, 15), QPointF(20.5, 15));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void drawNotes(QPainter& p, const QColor& color, bool filled) {
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
    if (filled) {
        p.fillPath(sheet, color);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::white, 1.8));
    } else {
        p.setPen(QPen(color, 1.8));
        p.drawPath(sheet);
    }
    for (double y : {8.0, 12.0, 16.0})
        p.drawLine(QPointF(8, y), QPointF(y == 16.0 ? 13 : 16, y));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

} // namespace

QPixmap publishIconPixmap(PublishIcon icon, int size, const QColor& color, qreal dpr) {
    return paintOnIconGrid(size, dpr, [&](QPainter& p) {
        QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        switch (icon) {
        case PublishIcon::notesOutlined:
            drawNotes(p, color, false);
            break;
        case PublishIcon::notesFilled:
            drawNotes(p, color, true);
            break;
        case PublishIcon::publicOutlined:
            drawGlobe(p, color, false);
            break;
        case PublishIcon::publicFilled:
            drawGlobe(p, color, true);
            break;
        case PublishIcon::edit: {
            QPainterPath pencil = closedOutline({{4, 20}, {4.5, 16}, {15.5, 5}, {19, 8.5},
                                                 {8, 19.5}});
            p.drawPath(pencil);
            p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
            break;
        }
        case PublishIcon::deleteOutline: {
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawLine(QPointF(9.5, 6), QPointF(10, 3.5));
            p.drawLine(QPointF(10, 3.5), QPointF(14, 3.5));
            p.drawLine(QPointF(14, 3.5), QPointF(14.5, 6));
            QPainterPath bin;
            bin.moveTo(6, 6);
            bin.lineTo(7, 20.5);
            bin.lineTo(17, 20.5);
            bin.lineTo(18, 6);
            p.drawPath(bin);
            p.drawLine(QPointF(10, 10), QPointF(10, 17));
            p.drawLine(QPointF(14, 10), QPointF(14, 17));
            break;
        }
        case PublishIcon::restart:
        case PublishIcon::refresh: {
            p.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(19.5, 4);
            head.lineTo(19.5, 9.5);
            head.lineTo(14, 9.5);
            p.drawPath(head);
            if (icon == PublishIcon::restart) {
                p.setPen(Qt::NoPen);
                p.setBrush(color);
                p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
            }
            break;
        }
        case PublishIcon::deleteSweep: {
            QPainterPath bin;
            bin.moveTo(3, 8);
            bin.lineTo(4, 19);
            bin.lineTo(11, 19);
            bin.lineTo(12, 8);
            p.drawPath(bin);
            p.drawLine(QPointF(2, 6), QPointF(13, 6));
            for (double y : {8.0, 12.5, 17.0})
                p.drawLine(QPointF(15, y), QPointF(y == 8.0 ? 22 : (y == 12.5 ? 20 : 18), y));
            break;
        }
        case PublishIcon::download:
            p.drawLine(QPointF(12, 4), QPointF(12, 15));
            p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
            p.drawLine(QPointF(5, 20), QPointF(19, 20));
            break;
        case PublishIcon::cloudUpload: {
            QPainterPath cloud;
            cloud.moveTo(7, 19);
            cloud.cubicTo(3, 19, 2, 14, 6, 12.5);
            cloud.cubicTo(6, 7, 13, 5, 15.5, 9.5);
            cloud.cubicTo(20, 9, 22.5, 13, 20.5, 16.5);
            cloud.cubicTo(19.5, 18.5, 18, 19, 17, 19);
            p.drawPath(cloud);
            p.drawLine(QPointF(12, 18.5), QPointF(12, 12));
            p.drawPolyline(QPolygonF({QPointF(9.5, 14.5), QPointF(12, 12), QPointF(14.5, 14.5)}));
            break;
        }
        case PublishIcon::description: {
            QPainterPath page = closedOutline({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}});
            p.drawPath(page);
            p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
            p.drawLine(QPointF(9, 13), QPointF(16, 13));
            p.drawLine(QPointF(9, 17), QPointF(16, 17));
            break;
        }
        case PublishIcon::home: {
            QPainterPath house;
            house.moveTo(4, 11);
            house.lineTo(12, 4);
            house.lineTo(20, 11);
            p.drawPath(house);
            QPainterPath body;
            body.moveTo(6, 9.5);
            body.lineTo(6, 20);
            body.lineTo(18, 20);
            body.lineTo(18, 9.5);
            p.drawPath(body);
            p.drawRect(QRectF(10, 14, 4, 6));
            break;
        }
        case PublishIcon::arrowForward:
            p.drawLine(QPointF(4, 12), QPointF(19, 12));
            p.drawPolyline(QPolygonF({QPointF(12, 5), QPointF(19, 12), QPointF(12, 19)}));
            break;
        case PublishIcon::moreVert:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (double y : {6.0, 12.0, 18.0})
                p.drawEllipse(QPointF(12, y), 2, 2);
            break;
        case PublishIcon::wrapText: {
            p.drawLine(QPointF(4, 6), QPointF(20, 6));
            p.drawLine(QPointF(4, 18), QPointF(10, 18));
            QPainterPath wrap;
            wrap.moveTo(4, 12);
            wrap.lineTo(17, 12);
            wrap.cubicTo(21, 12, 21, 18, 17, 18);
            wrap.lineTo(14, 18);
            p.drawPath(wrap);
            p.drawPolyline(QPolygonF({QPointF(16, 16), QPointF(14, 18), QPointF(16, 20)}));
            break;
        }
        case PublishIcon::alignBottom:
            p.drawLine(QPointF(4, 20), QPointF(20, 20));
            p.drawLine(QPointF(12, 3), QPointF(12, 15));
            p.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(12, 15), QPointF(16, 11)}));
            break;
        case PublishIcon::arrowUp:
            p.drawLine(QPointF(12, 19), QPointF(12, 5));
            p.drawPolyline(QPolygonF({QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)}));
            break;
        case PublishIcon::arrowDown:
            p.drawLine(QPointF(12, 5), QPointF(12, 19));
            p.drawPolyline(QPolygonF({QPointF(6, 13), QPointF(12, 19), QPointF(18, 13)}));
            break;
        case PublishIcon::palette: {
            QPainterPath body;
            body.moveTo(12, 3);
            body.cubicTo(6.5, 3, 3, 7, 3, 12);
            body.cubicTo(3, 17, 7, 21, 12, 21);
            body.cubicTo(13.5, 21, 14, 20, 13.3, 18.8);
            body.cubicTo(12.5, 17.5, 13.3, 16, 15, 16);
            body.lineTo(17, 16);
            body.cubicTo(19.5, 16, 21, 14.5, 21, 12);
            body.cubicTo(21, 7, 17, 3, 12, 3);
            p.drawPath(body);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            for (const QPointF& dot : {QPointF(7.5, 11.5), QPointF(10, 7.5), QPointF(14.5, 7.5),
                                       QPointF(17, 11)})
                p.drawEllipse(dot, 1.4, 1.4);
            break;
        }
        case PublishIcon::openInNew:
            p.drawPolyline(QPolygonF({QPointF(10, 5), QPointF(5, 5), QPointF(5, 19), QPointF(19, 19),
                                      QPointF(19, 14)}));
            p.drawLine(QPointF(11, 13), QPointF(19, 5));
            p.drawPolyline(QPolygonF({QPointF(14, 5), QPointF(19, 5), QPointF(19, 10)}));
            break;
        case PublishIcon::error:
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.drawRect(QRectF(11, 6.5, 2, 7.5));
            p.drawRect(QRectF(11, 15.5, 2, 2));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        case PublishIcon::visibility:
        case PublishIcon::visibilityOff: {
            QPainterPath eye;
            eye.moveTo(2.5, 12);
            eye.quadTo(12, 2.5, 21.5, 12);
            eye.quadTo(12, 21.5, 2.5, 12);
            p.drawPath(eye);
            p.drawEllipse(QPointF(12, 12), 3, 3);
            if (icon == PublishIcon::visibilityOff)
                p.drawLine(QPointF(4, 4), QPointF(20, 20));
            break;
        }
        }
    });
}

QIcon publishIcon(PublishIcon icon, const QColor& color) {
    return iconWithFadedDisabled(
        [icon](const QColor& c, qreal dpr) { return publishIconPixmap(icon, 24, c, dpr); }, color);
}

QIcon publishIcon(PublishIcon icon, ThemeColor color) {
    return iconWithFadedDisabled(
        [icon](const QColor& c, qreal dpr) { return publishIconPixmap(icon, 24, c, dpr); }, 24,
        color);
}
