#include "widgets/common/svg_icon.h"

#include "theme/app_theme.h"
#include "widgets/common/themed_icon.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace SvgIcon {

QColor defaultColor() {
    const AppTheme& theme = AppTheme::current();
    if (theme.iconColor && theme.iconColor->isValid())
        return *theme.iconColor;
    if (theme.colors.onSurfaceVariant.isValid())
        return theme.colors.onSurfaceVariant;
    return theme.colors.onSurface;
}

QPixmap pixmap(const QString& svg, int size, std::optional<QColor> color, qreal dpr) {
    const QColor tint = color && color->isValid() ? *color : defaultColor();
    const QString key = QString::number(qHash(svg)) + QLatin1Char('/') + QString::number(size) +
                        QLatin1Char('/') + tint.name(QColor::HexArgb) + QLatin1Char('/') +
                        QString::number(dpr);
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    QString colored = svg;
    colored.replace(QStringLiteral("currentColor"), tint.name(QColor::HexRgb));
    QSvgRenderer renderer(colored.toUtf8());
    QPixmap image(QSize(size, size) * dpr);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (tint.alphaF() < 1.0)
            painter.setOpacity(tint.alphaF());
        renderer.render(&painter, QRectF(0, 0, size * dpr, size * dpr));
    }
    image.setDevicePixelRatio(dpr);
    // Bounded: a theme change or a new size makes new drawings.
    if (cache.size() > 2000)
        cache.clear();
    cache.insert(key, image);
    return image;
}

QIcon icon(const QString& svg, int size, std::optional<QColor> color) {
    if (!color || !color->isValid()) {
        return themedIcon(
            [svg, size](const QColor& tint, qreal dpr) { return pixmap(svg, size, tint, dpr); },
            size, [] { return defaultColor(); });
    }
    QIcon result;
    result.addPixmap(pixmap(svg, size, color, 1.0));
    result.addPixmap(pixmap(svg, size, color, 2.0));
    return result;
}

} // namespace SvgIcon

namespace SvgIcon {

QIcon icon(const QString& svg, int size, ThemeColor color) {
    return themedIcon(
        [svg, size](const QColor& tint, qreal dpr) { return pixmap(svg, size, tint, dpr); }, size,
        color);
}

} // namespace SvgIcon
