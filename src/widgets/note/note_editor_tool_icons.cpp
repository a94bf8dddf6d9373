/*
 * Draws the note editor's toolbar icons as vector shapes in the requested colour and packs them
 * into a QIcon. Each icon is painted once for pixel ratio 1 and once for 2, so QIcon has a sharp
 * pixmap for normal and high-density screens.
 */
#include "widgets/note/note_editor_tool_icons.h"

#include "widgets/common/app_icons.h"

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
                // From here painting erases instead of colouring, so the letter becomes a
                // transparent hole in the disc. The black pen below matters only for being opaque.
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
            } else {
                painter.setPen(stroke);
                painter.drawEllipse(QPointF(12, 12), 9, 9);
            }
            painter.setPen(QPen(filled ? Qt::black : color, 2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(12, 11), QPointF(12, 17));
            // The round cap turns this single point into a dot as wide as the pen.
            painter.drawPoint(QPointF(12, 7.5));
            break;
        }
        case NoteEditorToolIcon::previewFilled:
        case NoteEditorToolIcon::previewOutlined: {
            QPainterPath eye;
            eye.moveTo(2, 12);
            // A quadratic curve reaches only halfway to its control point: with ends at y 12 and
            // the control at y 2, the lid peaks at y 7. The lower lid mirrors it down to y 17.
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
            // The handle starts just outside the lens, whose edge on this diagonal lies near
            // (18.5, 16.5).
            painter.drawLine(QPointF(18.6, 16.6), QPointF(21, 19));
            break;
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
