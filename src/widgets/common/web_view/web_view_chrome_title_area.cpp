/*
 * Paints a page's title with its address below, or the address alone in the title's style when
 * there is no title. The choice of texts and the fonts come from shared helpers that both the size
 * hints and the painting use, so the two agree. Sizes follow the text scale in force at the
 * widget, and two lines that are too tall for the widget are shrunk together.
 */
#include "widgets/common/web_view/web_view_chrome_title_area.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLineGap = 4;
constexpr double kAddressOpacity = 0.55;

// Draws `text` on one line `lineHeight` high at `top`, its glyphs centred in the line box.
void drawLine(QPainter& painter, const QFont& font, const QString& text, double left, double top,
              double width, double lineHeight, Qt::TextElideMode elide) {
    // The baseline comes from centring the font's ascent and descent in the line. With a line of
    // 14, ascent 13 and descent 4 it lies at top + (14 - 17) / 2 + 13 = top + 11.5, so the font's
    // box may reach slightly beyond the line on both sides.
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, elide, std::max(0.0, width));
    const double baseline =
        top + (lineHeight - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    painter.setFont(font);
    painter.drawText(QPointF(left, baseline), shown);
}

// A font sized in points reports a pixel size of -1; its metrics height is used then.
double lineHeightOf(const QFont& font) {
    // Line height 1.0: the font size itself.
    return font.pixelSize() > 0 ? font.pixelSize() : QFontMetricsF(font).height();
}

} // namespace

WebViewChromeTitleArea::WebViewChromeTitleArea(std::optional<QString> title, QString url,
                                               QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_url(std::move(url)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void WebViewChromeTitleArea::setPage(std::optional<QString> title, QString url) {
    // An unchanged page costs neither a new layout nor a repaint.
    if (title == m_title && url == m_url)
        return;
    m_title = std::move(title);
    m_url = std::move(url);
    updateGeometry();
    update();
}

// Cuts the prefix only in lower case and only for web addresses; others, such as file: or about:,
// keep their scheme visible.
QString WebViewChromeTitleArea::withoutScheme(const QString& url) {
    const QString trimmed = url.trimmed();
    for (const QLatin1String prefix : {QLatin1String("https://"), QLatin1String("http://")}) {
        if (trimmed.startsWith(prefix))
            return trimmed.mid(prefix.size());
    }
    return trimmed;
}

// A missing, an empty and a blank title are treated alike.
bool WebViewChromeTitleArea::showsTitle() const {
    return m_title && !m_title->trimmed().isEmpty();
}

QString WebViewChromeTitleArea::primaryText() const {
    return showsTitle() ? m_title->trimmed() : withoutScheme(m_url);
}

// Has a value exactly when showsTitle() is true, which is why callers check that before
// dereferencing.
std::optional<QString> WebViewChromeTitleArea::secondaryText() const {
    if (!showsTitle())
        return std::nullopt;
    return withoutScheme(m_url);
}

double WebViewChromeTitleArea::addressFontSize() const {
    // The label-small size, 11 at the default text size.
    return AppTheme::textStyle(TextRole::LabelSmall).size * TextScaleScope::factorOf(this);
}

QFont WebViewChromeTitleArea::addressFont() const {
    return AppTheme::current().font(TextRole::LabelSmall, TextScaleScope::factorOf(this));
}

QFont WebViewChromeTitleArea::titleFont() const {
    // The app bar title's family, 1.3 times the address size, medium weight.
    QFont font = AppTheme::current().font(TextRole::TitleMedium);
    // The text scale arrives through the address size, so the font above is asked for without it.
    // At size 11 this is 14.3, rounded to 14; at a scale of 1.5 it is 21.45, rounded to 21. At
    // least 1, because Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, int(std::lround(1.3 * addressFontSize()))));
    font.setWeight(QFont::Medium);
    return font;
}

// With a title of 14 and an address of 11 pixels the column is 14 + 4 + 11 = 29 high.
double WebViewChromeTitleArea::columnHeight() const {
    return lineHeightOf(titleFont()) + kLineGap + lineHeightOf(addressFont());
}

QSize WebViewChromeTitleArea::sizeHint() const {
    const QFontMetricsF title(titleFont());
    if (!showsTitle())
        return QSize(int(std::ceil(title.horizontalAdvance(primaryText()))),
                     int(std::ceil(lineHeightOf(titleFont()))));
    const QFontMetricsF address(addressFont());
    const double width = std::max(title.horizontalAdvance(primaryText()),
                                  address.horizontalAdvance(*secondaryText()));
    // Rounded up, so that a fraction of a pixel does not cause an ellipsis at the hinted width.
    return QSize(int(std::ceil(width)), int(std::ceil(columnHeight())));
}

QSize WebViewChromeTitleArea::minimumSizeHint() const {
    // No minimum width, since the texts can be elided, and the height of one title line only,
    // since painting shrinks the two-line column to fit.
    return QSize(0, int(std::ceil(lineHeightOf(titleFont()))));
}

void WebViewChromeTitleArea::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& colors = theme.colors;
    const QColor titleColor = theme.appBarTitleColor.value_or(colors.onSurface);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont title = titleFont();
    const double titleLine = lineHeightOf(title);
    if (!showsTitle()) {
        painter.setPen(titleColor);
        drawLine(painter, title, primaryText(), 0, (height() - titleLine) / 2, width(), titleLine,
                 Qt::ElideRight);
        return;
    }
    // The column is scaled down as a whole, never up, to fit the height; centre-left.
    const double column = columnHeight();
    // For a height of 20 and a column of 29 the scale is about 0.69; for a height of 40 it stays 1
    // and the column starts 5.5 down.
    const double scale = column > height() && column > 0 ? height() / column : 1.0;
    painter.translate(0, (height() - column * scale) / 2);
    painter.scale(scale, scale);
    // Widths are now in scaled units, so the real width is divided by the scale: 200 pixels at
    // 0.69 leave about 290 for the text, and both lines still elide at the widget's edge.
    const double width = this->width() / scale;
    painter.setPen(titleColor);
    drawLine(painter, title, primaryText(), 0, 0, width, titleLine, Qt::ElideRight);
    const QColor addressColor =
        colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
    painter.setPen(withOpacity(addressColor, kAddressOpacity));
    const QFont address = addressFont();
    // Keeps the address reading from left to right in a right-to-left interface too; the title
    // above keeps the inherited direction.
    painter.setLayoutDirection(Qt::LeftToRight);
    drawLine(painter, address, *secondaryText(), 0, titleLine + kLineGap, width,
             lineHeightOf(address), Qt::ElideRight);
}

void WebViewChromeTitleArea::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Both the hints and the drawn text depend on the theme's fonts and colours, so the layout is
    // asked again as well as the painting.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
}
