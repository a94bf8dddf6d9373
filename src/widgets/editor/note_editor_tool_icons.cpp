#include "widgets/editor/note_editor_tool_icons.h"

#include "widgets/common/app_icons.h"
#include "widgets/common/themed_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap paint(NoteEditorToolIcon kind, int size, const QColor& color, qreal dpr) {
    return paintOnIconGrid(size, dpr, [&](QPainter& painter) {
        const QPen stroke(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (kind) {
        case NoteEditorToolIcon::infoFilled:
        case NoteEditorToolIcon::infoOutlined: {
            const bool filled = kind == NoteEditorToolIcon::infoFilled;
            if (filled) {
                QPainterPath disc;
                disc.addEllipse(QPointF(12, 12), 10, 10);
                painter.fillPath(disc, color);
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
            } else {
                painter.setPen(stroke);
                painter.drawEllipse(QPointF(12, 12), 9, 9);
            }
            painter.setPen(QPen(filled ? Qt::black : color, 2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(12, 11), QPointF(12, 17));
            painter.drawPoint(QPointF(12, 7.5));
            break;
        }
        case NoteEditorToolIcon::previewFilled:
        case NoteEditorToolIcon::previewOutlined: {
            QPainterPath eye;
            eye.moveTo(2, 12);
            eye.quadTo(12, 2, 22, 12);
            eye.quadTo(12, 22, 2, 12);
            eye.closeSubpath();
            if (kind == NoteEditorToolIcon::previewFilled) {
                painter.fillPath(eye, color);
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.setBrush(Qt::black);
                painter.setPen(Qt::NoPen);
                painter.drawEllipse(QPointF(12, 12), 3, 3);
            } else {
                painter.setPen(stroke);
                painter.drawPath(eye);
                painter.drawEllipse(QPointF(12, 12), 3, 3);
            }
            break;
        }
        case NoteEditorToolIcon::paletteList:
            // Three list lines and a magnifier.
            painter.setPen(stroke);
            painter.drawLine(QPointF(3, 6), QPointF(13, 6));
            painter.drawLine(QPointF(3, 11), QPointF(10, 11));
            painter.drawLine(QPointF(3, 16), QPointF(9, 16));
            painter.drawEllipse(QPointF(16, 14), 3.5, 3.5);
            painter.drawLine(QPointF(18.6, 16.6), QPointF(21, 19));
            break;
        case NoteEditorToolIcon::moreVertical:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            for (const qreal y : {5.0, 12.0, 19.0})
                painter.drawEllipse(QPointF(12, y), 2, 2);
            break;
        case NoteEditorToolIcon::saveOutlined: {
            // A floppy disk: body with a cut corner, label and shutter.
            QPainterPath disk = closedOutline({{4, 4}, {17, 4}, {20, 7}, {20, 20}, {4, 20}});
            painter.setPen(stroke);
            painter.drawPath(disk);
            painter.drawRect(QRectF(8, 4, 7, 5));
            painter.drawEllipse(QPointF(12, 15), 2.5, 2.5);
            break;
        }
        case NoteEditorToolIcon::hourglassEmpty: {
            QPainterPath glass = closedOutline({{7, 3}, {17, 3}, {17, 7}, {12, 12}, {17, 17},
                                                {17, 21}, {7, 21}, {7, 17}, {12, 12}, {7, 7}});
            painter.setPen(stroke);
            painter.drawPath(glass);
            break;
        }
        }
    });
}

} // namespace

QIcon noteEditorToolIcon(NoteEditorToolIcon kind, int size, const QColor& color) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0})
        icon.addPixmap(paint(kind, size, color, dpr));
    return icon;
}

QIcon noteEditorToolIcon(NoteEditorToolIcon kind, int size, ThemeColor color) {
    return themedIcon(
        [kind, size](const QColor& tint, qreal dpr) { return paint(kind, size, tint, dpr); }, size,
        color);
}
