/*
 * Wraps Fusion and takes over two things: the check and radio indicators, and those standard icons
 * that were registered. Everything else goes on to the base style. Colours are read from
 * AppTheme::current() at each paint, so one instance serves every later theme.
 */
#include "theme/app_style.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Made on first use and shared by all instances, so icons can be registered before a style exists.
QHash<int, QIcon>& AppStyle::icons() {
    static QHash<int, QIcon> map;
    return map;
}

void AppStyle::setStandardIcon(QStyle::StandardPixmap pixmap, const QIcon& icon) {
    icons().insert(int(pixmap), icon);
}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                             const QWidget* widget) const {
    // constFind() adds no entry for an icon that was not registered.
    if (const auto it = icons().constFind(int(standardIcon)); it != icons().cend())
        return *it;
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton &&
        element != PE_IndicatorItemViewItemCheck) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const AppColorScheme& c = AppTheme::current().colors;
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const bool partly = option->state & State_NoChange;
    // Disabled indicators keep their shape and fade to 38%.
    const double fade = enabled ? 1.0 : 0.38;
    const QColor accent = withOpacity(c.primary, fade);
    const QColor outline = withOpacity(c.onSurfaceVariant, fade);
    const QColor mark = enabled ? c.onPrimary : c.surface;

    // The painter belongs to the caller, so pen, brush and render hint are put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A square of the indicator's size, centred, with room for the 2 px stroke.
    const int side = std::min(option->rect.width(), option->rect.height());
    // In a 20 x 16 rectangle the side is 16 and the inset leaves a box of 13. The 2 px pen reaches
    // 1 px beyond it, 15 in all, so the stroke is not clipped. The centre is taken as QRectF
    // because QRect::center() rounds to whole pixels.
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    box.adjust(1.5, 1.5, -1.5, -1.5);
    if (element == PE_IndicatorRadioButton) {
        painter->setPen(QPen(on ? accent : outline, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(box);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            // These are radii: the dot is half as wide as the ring.
            painter->drawEllipse(box.center(), box.width() * 0.25, box.height() * 0.25);
        }
    } else if (on || partly) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        // Grown by 1 px because there is no pen here: the filled box then covers the same area as
        // the outlined one.
        painter->drawRoundedRect(box.adjusted(-1, -1, 1, 1), 2.5, 2.5);
        painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double w = box.width();
        const QPointF o = box.topLeft();
        // The dash wins when both states are set. Its ends, like the tick's corners, are fractions
        // of the box, so they scale with the indicator.
        if (partly) {
            painter->drawLine(o + QPointF(w * 0.22, w * 0.5), o + QPointF(w * 0.78, w * 0.5));
        } else {
            const QPointF tick[] = {o + QPointF(w * 0.18, w * 0.52),
                                    o + QPointF(w * 0.42, w * 0.76),
                                    o + QPointF(w * 0.84, w * 0.28)};
            painter->drawPolyline(tick, 3);
        }
    } else {
        painter->setPen(QPen(outline, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box, 2, 2);
    }
    painter->restore();
}
