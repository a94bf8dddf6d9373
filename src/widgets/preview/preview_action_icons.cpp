/*
 * Builds a small SVG document around the shapes of the requested glyph, writes the wanted colour
 * into it and paints it into a transparent pixmap. The overload taking a plain colour paints its
 * pixmaps at once, at two pixel densities, so the icon keeps that colour for good. The overload
 * taking a theme colour hands the same painting function to themedIcon, which supplies the tint
 * and the density when it needs a pixmap.
 */
#include "widgets/preview/preview_action_icons.h"

#include "widgets/common/themed_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Strokes 2 units wide, round ends, no fill unless a shape asks for it.
const char* body(PreviewActionIcon kind) {
    // A filled shape names its colour as "C", quotes included, because draw() swaps exactly that
    // quoted text. A capital C inside path data is left alone, since there it does not stand
    // between two quotes.
    switch (kind) {
    case PreviewActionIcon::moreVert:
        return R"(<circle cx="12" cy="5" r="2" fill="C" stroke="none"/><circle cx="12" cy="12" r="2" fill="C" stroke="none"/><circle cx="12" cy="19" r="2" fill="C" stroke="none"/>)";
    case PreviewActionIcon::pdf:
        return R"(<path d="M6 2h8l5 5v15H6z"/><path d="M14 2v5h5"/><text x="12.5" y="17.5" font-size="6" font-family="sans-serif" font-weight="bold" text-anchor="middle" fill="C" stroke="none">PDF</text>)";
    case PreviewActionIcon::camera:
        return R"(<path d="M3 7h4l2-3h6l2 3h4v13H3z"/><circle cx="12" cy="13" r="4"/>)";
    case PreviewActionIcon::share:
        return R"(<circle cx="18" cy="5" r="3"/><circle cx="6" cy="12" r="3"/><circle cx="18" cy="19" r="3"/><path d="M8.6 10.5l6.8-4M8.6 13.5l6.8 4"/>)";
    case PreviewActionIcon::openInBrowser:
        return R"(<path d="M19 13v7H4V5h7"/><path d="M14 3h7v7M21 3l-9 9"/>)";
    case PreviewActionIcon::link:
        return R"(<path d="M10 14a4 4 0 0 0 6 0l3-3a4 4 0 0 0-6-6l-1 1"/><path d="M14 10a4 4 0 0 0-6 0l-3 3a4 4 0 0 0 6 6l1-1"/>)";
    case PreviewActionIcon::publish:
    case PreviewActionIcon::verticalAlignTop:
        return R"(<path d="M5 4h14"/><path d="M12 20V9M7 13l5-5 5 5"/>)";
    case PreviewActionIcon::remove:
        return R"(<path d="M4 6h16M9 6V4h6v2M6 6l1 15h10l1-15"/><path d="M10 10v7M14 10v7"/>)";
    case PreviewActionIcon::tune:
        return R"(<path d="M3 6h10M17 6h4M3 12h4M11 12h10M3 18h12M19 18h2"/><circle cx="15" cy="6" r="2"/><circle cx="9" cy="12" r="2"/><circle cx="17" cy="18" r="2"/>)";
    case PreviewActionIcon::save:
        return R"(<path d="M4 4h13l3 3v13H4z"/><path d="M8 4v5h7V4"/><rect x="7" y="13" width="10" height="7"/>)";
    case PreviewActionIcon::print:
        return R"(<path d="M7 9V3h10v6"/><path d="M7 17H4v-8h16v8h-3"/><rect x="7" y="14" width="10" height="7"/>)";
    case PreviewActionIcon::refresh:
        return R"(<path d="M20 12a8 8 0 1 1-2.3-5.7"/><path d="M20 3v5h-5"/>)";
    }
    // Reached by a value outside the enum: the SVG then has no shapes and the pixmap stays
    // transparent.
    return "";
}

// `size` is in logical pixels: 24 at a dpr of 2.0 gives a pixmap of 48 by 48 device pixels.
QPixmap draw(PreviewActionIcon kind, const QColor& color, int size, qreal dpr) {
    QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" "
                                 "fill=\"none\" stroke=\"C\" stroke-width=\"2\" "
                                 "stroke-linecap=\"round\" stroke-linejoin=\"round\">") +
                  QString::fromUtf8(body(kind)) + QStringLiteral("</svg>");
    svg.replace(QStringLiteral("\"C\""), QLatin1Char('"') + color.name() + QLatin1Char('"'));
    QPixmap pixmap(QSize(size, size) * dpr);
    // Has to come before the painter opens: with the ratio set, the painter works in logical
    // units, and the 24 by 24 target rectangle fills all 48 by 48 pixels instead of a quarter of
    // them.
    pixmap.setDevicePixelRatio(dpr);
    // A new QPixmap holds undefined pixels, which would show around the strokes.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg.toUtf8());
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace

QIcon previewActionIcon(PreviewActionIcon kind, const QColor& color, int size) {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0})
        icon.addPixmap(draw(kind, color, size, dpr));
    QColor faded = color;
    faded.setAlphaF(0.38);
    for (const qreal dpr : {1.0, 2.0})
        icon.addPixmap(draw(kind, faded, size, dpr), QIcon::Disabled);
    return icon;
}

QIcon previewActionIcon(PreviewActionIcon kind, ThemeColor color, int size) {
    // Kind and size are captured by value, so the function stays usable after this call has
    // returned.
    return themedIcon(
        [kind, size](const QColor& tint, qreal dpr) { return draw(kind, tint, size, dpr); }, size,
        color);
}
