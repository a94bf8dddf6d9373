/*
 * Draws single-colour icons as strokes and fills on a 24-unit grid and wraps them in pixmaps and
 * QIcons. The drawings in appIconPixmap go through paintOnIconGrid, which sets up the pixmap and
 * the scale, so shapes are written once for different sizes and densities. Both appIcon overloads
 * hand that drawing to themedIcon as a callback taking a colour and a density. tintedIconPixmap
 * instead recolours an existing icon through its alpha, and iconWithFadedDisabled builds an icon
 * from a caller's own paint function. The functions keep no state between calls.
 */
#include "widgets/common/app_icons.h"

#include "theme/app_theme.h"
#include "widgets/common/themed_icon.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QPainterPath>

QPixmap paintOnIconGrid(int size, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // The pixmap is sized in device pixels: size 20 at density 2 gives 40 × 40.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap has undefined content, so it must be cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The density is already applied through the pixmap, so only grid to logical size is left. For
    // size 20 the factor is 20 / 24, and grid point 12 lands at logical 10, which is device pixel
    // 20 at density 2.
    painter.scale(size / 24.0, size / 24.0);
    draw(painter);
    return pixmap;
}

QPainterPath closedOutline(std::initializer_list<QPointF> points) {
    QPainterPath path;
    // addPolygon leaves the outline open. Closing it gives a stroked shape a proper join at its
    // first corner instead of two line ends.
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    return path;
}

QPixmap appIconPixmap(AppIconKind kind, int size, const QColor& color, qreal dpr) {
    // Capturing by reference works because paintOnIconGrid calls the function before it returns.
    // An enum value without a case here would yield a fully transparent pixmap.
    return paintOnIconGrid(size, dpr, [&](QPainter& painter) {
        // The square cap adds half the pen width at both ends, so a line from 4 to 20 covers 3 to
        // 21.
        const QPen stroke(color, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        switch (kind) {
        case AppIconKind::menu:
            painter.setPen(stroke);
            for (double y : {7.0, 12.0, 17.0})
                painter.drawLine(QPointF(4, y), QPointF(20, y));
            break;
        case AppIconKind::add:
            painter.setPen(stroke);
            painter.drawLine(QPointF(5, 12), QPointF(19, 12));
            painter.drawLine(QPointF(12, 5), QPointF(12, 19));
            break;
        case AppIconKind::remove:
            painter.setPen(stroke);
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
            // Clear mode erases where the tick is drawn, so the background shows through it. The
            // white of the pen has no effect, only its coverage does. The hole also survives
            // tinting, which keeps the alpha.
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            painter.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(10.5, 15.5), QPointF(17, 9)}));
            break;
        }
        case AppIconKind::checkBoxOutlineBlank:
            painter.setPen(stroke);
            // The 2-unit stroke is centred on this rectangle, so its outer edge runs from 3 to 21,
            // the same extent as the filled box of checkBox.
            painter.drawRoundedRect(QRectF(4, 4, 16, 16), 2, 2);
            break;
        case AppIconKind::arrowDropDown: {
            QPainterPath triangle = closedOutline({{7, 10}, {17, 10}, {12, 15}});
            painter.fillPath(triangle, color);
            break;
        }
        case AppIconKind::check:
            painter.setPen(stroke);
            painter.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(9.5, 17), QPointF(19, 7.5)}));
            break;
        case AppIconKind::arrowBack:
            painter.setPen(stroke);
            painter.drawLine(QPointF(5, 12), QPointF(20, 12));
            painter.drawPolyline(QPolygonF({QPointF(12, 5), QPointF(5, 12), QPointF(12, 19)}));
            break;
        case AppIconKind::copy: {
            // Two overlapping sheets.
            painter.setPen(QPen(color, 2));
            painter.drawRoundedRect(QRectF(8, 7, 12, 14), 1.5, 1.5);
            QPainterPath back;
            // Only the left and top edges of the rear sheet are drawn. The front sheet is not
            // filled, so a complete outline would show through it.
            back.moveTo(4, 16);
            back.lineTo(4, 4.5);
            back.quadTo(4, 3, 5.5, 3);
            back.lineTo(15, 3);
            painter.drawPath(back);
            break;
        }
        case AppIconKind::history: {
            // A clock face whose ring turns back into an arrow.
            painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // Angles are in sixteenths of a degree, counter-clockwise from three o'clock. The arc
            // starts at 200 degrees, near (4.5, 14.7), and runs 290 degrees clockwise to the
            // bottom at (12, 20), leaving a 70-degree gap at the lower left.
            painter.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -290 * 16);
            painter.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(4.6, 13), QPointF(8, 10.6)}));
            painter.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12.5), QPointF(15, 14)}));
            break;
        }
        case AppIconKind::errorOutline:
            // A ring with an exclamation mark.
            painter.setPen(QPen(color, 2));
            painter.drawEllipse(QRectF(3, 3, 18, 18));
            // Without a pen the bar and the dot stay exactly 2 units wide; an outline would
            // thicken them.
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRect(QRectF(11, 7, 2, 6));
            painter.drawRect(QRectF(11, 15, 2, 2));
            break;
        case AppIconKind::tag: {
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The brush is set only after this outline, since a brush set earlier would fill the
            // whole label and hide the dot.
            painter.drawPath(closedOutline({{3, 7}, {15, 7}, {20.5, 12}, {15, 17}, {3, 17}}));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(QPointF(14, 12), 1.4, 1.4);
            break;
        }
        case AppIconKind::note:
            painter.setPen(QPen(color, 1.6));
            painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
            for (const qreal y : {8.5, 12.0, 15.5})
                painter.drawLine(QPointF(8, y), QPointF(16, y));
            break;
        }
    });
}

QIcon appIcon(AppIconKind kind, int size, const QColor& color) {
    // The same drawing as in a theme colour, at the density it is shown at.
    return themedIcon([kind, size](const QColor& tint,
                                   qreal dpr) { return appIconPixmap(kind, size, tint, dpr); },
                      size, [color] { return color; });
}

QIcon appIcon(AppIconKind kind, int size, ThemeColor color) {
    // Kind and size are captured by value, because the callback may run after this call has
    // returned.
    return themedIcon([kind, size](const QColor& tint,
                                   qreal dpr) { return appIconPixmap(kind, size, tint, dpr); },
                      size, color);
}

QPixmap tintedIconPixmap(const QIcon& icon, int size, const QColor& color, qreal dpr) {
    const QPixmap source = icon.pixmap(QSize(size, size), dpr);
    if (source.isNull())
        return source;
    // Through an image with alpha: an opaque source would swallow the colour's opacity.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps the shape and multiplies the opacities: a half-opaque pixel tinted at
        // 0.38 ends at 0.19. The rectangle is in device pixels but is read as logical ones, so at
        // density 2 it reaches past the image and is clipped.
        painter.fillRect(image.rect(), color);
    }
    return QPixmap::fromImage(image);
}

QIcon iconWithFadedDisabled(const std::function<QPixmap(const QColor& color, qreal dpr)>& paint,
                            const QColor& color) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        // One pixmap serves both the normal and the active state. `paint` runs four times in all,
        // twice per density, before this function returns, so it may refer to the caller's locals.
        const QPixmap normal = paint(color, dpr);
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(normal, QIcon::Active);
        icon.addPixmap(paint(withOpacity(color, 0.38), dpr), QIcon::Disabled);
    }
    return icon;
}

QIcon iconWithFadedDisabled(const std::function<QPixmap(const QColor& color, qreal dpr)>& paint,
                            int size, ThemeColor color) {
    // Nothing is painted or faded here: `paint` goes to themedIcon, which may call it later, so it
    // must not refer to locals of the caller.
    return themedIcon(paint, size, color);
}
