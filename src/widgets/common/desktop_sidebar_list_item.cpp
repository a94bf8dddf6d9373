#include "widgets/common/desktop_sidebar_list_item.h"

#include "theme/text_scale_scope.h"
#include "widgets/common/effective_size_hint.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBusyRingSize = 14;

int advance(const QFont& font, const QString& text) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

} // namespace

// ---- DesktopSidebarListItem ----

DesktopSidebarListItem::DesktopSidebarListItem(QWidget* row, bool selected, const QMargins& padding,
                                               const QMargins& margin, QWidget* parent)
    : QWidget(parent), m_row(row), m_selected(selected), m_margin(margin) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(margin + padding);
    layout->setSpacing(0);
    if (m_row)
        layout->addWidget(m_row);
    m_surface = targetSurfaceColor();
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kSelectionAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_surface = value.value<QColor>();
        update();
    });
}

QColor DesktopSidebarListItem::targetSurfaceColor() const {
    if (!m_selected)
        return QColor(0, 0, 0, 0);
    const AppColorScheme& colors = AppTheme::current().colors;
    return colors.primaryContainer.isValid() ? colors.primaryContainer : colors.primary;
}

void DesktopSidebarListItem::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    animateSurface();
}

void DesktopSidebarListItem::setOnTap(std::function<void()> onTap) {
    m_onTap = std::move(onTap);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void DesktopSidebarListItem::animateSurface() {
    const QColor target = targetSurfaceColor();
    m_animation->stop();
    if (!isVisible()) {
        m_surface = target;
        update();
        return;
    }
    // Fading from transparent keeps the hue of the target instead of passing through black.
    QColor from = m_surface;
    if (from.alpha() == 0)
        from = withOpacity(target, 0);
    QColor to = target;
    if (to.alpha() == 0)
        to = withOpacity(from, 0);
    m_animation->setStartValue(from);
    m_animation->setEndValue(to);
    m_animation->start();
}

QRect DesktopSidebarListItem::surfaceRect() const {
    return rect().marginsRemoved(m_margin);
}

void DesktopSidebarListItem::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(surfaceRect()), kCornerRadius, kCornerRadius);
    painter.fillPath(shape, m_surface);
    if (m_pressed) {
        painter.fillPath(shape, withOpacity(colors.onSurface, 0.04));
        painter.fillPath(shape, withOpacity(colors.primary, 0.08));
    } else if (m_hovered) {
        painter.fillPath(shape, withOpacity(colors.onSurface, 0.06));
    }
}

void DesktopSidebarListItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !surfaceRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
    event->accept();
}

void DesktopSidebarListItem::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = false;
    update();
    event->accept();
    if (surfaceRect().contains(event->position().toPoint()))
        tap();
}

void DesktopSidebarListItem::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        event->accept();
        tap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopSidebarListItem::tap() {
    // The callback may replace or delete this entry: emit first, from a guarded self.
    QPointer<DesktopSidebarListItem> self(this);
    Q_EMIT tapped();
    if (self && m_onTap)
        m_onTap();
}

void DesktopSidebarListItem::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void DesktopSidebarListItem::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    m_pressed = false;
    update();
}

void DesktopSidebarListItem::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_animation->stop();
        m_surface = targetSurfaceColor();
        update();
    }
}

// ---- DesktopSidebarItemRow ----

DesktopSidebarItemRow::DesktopSidebarItemRow(QWidget* icon, QWidget* label, int gap,
                                             int labelMinWidth, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_label(label), m_gap(gap), m_labelMinWidth(labelMinWidth) {
    if (m_icon)
        m_icon->setParent(this);
    if (m_label)
        m_label->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    place();
}

void DesktopSidebarItemRow::setGap(int gap) {
    if (gap == m_gap)
        return;
    m_gap = gap;
    updateGeometry();
    place();
}

int DesktopSidebarItemRow::rowHeight() const {
    int h = 0;
    if (m_icon)
        h = std::max(h, effectiveSizeHint(m_icon).height());
    if (m_label)
        h = std::max(h, effectiveSizeHint(m_label).height());
    return h;
}

QSize DesktopSidebarItemRow::sizeHint() const {
    int w = m_icon ? effectiveSizeHint(m_icon).width() : 0;
    if (m_label)
        w += m_gap + effectiveSizeHint(m_label).width();
    return QSize(w, rowHeight());
}

QSize DesktopSidebarItemRow::minimumSizeHint() const {
    // The collapsed sidebar may leave less than the icon: it is clipped then.
    return QSize(0, rowHeight());
}

void DesktopSidebarItemRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool DesktopSidebarItemRow::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // A child's size hint changed.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void DesktopSidebarItemRow::place() {
    const int h = height();
    int x = 0;
    if (m_icon) {
        const QSize hint = effectiveSizeHint(m_icon);
        m_icon->setGeometry(0, (h - hint.height()) / 2, hint.width(), hint.height());
        x = hint.width();
    }
    if (!m_label)
        return;
    if (!showsLabel()) {
        m_label->hide();
        return;
    }
    x += m_gap;
    const int labelHeight = std::min(h, effectiveSizeHint(m_label).height());
    m_label->setGeometry(x, (h - labelHeight) / 2, std::max(0, width() - x), labelHeight);
    m_label->show();
}

// ---- DesktopSidebarLabelRow ----

DesktopSidebarLabelRow::DesktopSidebarLabelRow(const QString& text,
                                               std::optional<QString> trailingText,
                                               SidebarTextStyle textStyle,
                                               SidebarTextStyle trailingStyle, int trailingGap,
                                               int trailingMinWidth, QWidget* parent)
    : QWidget(parent), m_text(text), m_trailingText(std::move(trailingText)),
      m_textStyle(textStyle), m_trailingStyle(trailingStyle), m_trailingGap(trailingGap),
      m_trailingMinWidth(trailingMinWidth) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(m_text);
}

void DesktopSidebarLabelRow::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void DesktopSidebarLabelRow::setTrailingText(std::optional<QString> trailingText) {
    if (trailingText == m_trailingText)
        return;
    m_trailingText = std::move(trailingText);
    updateGeometry();
    update();
}

void DesktopSidebarLabelRow::setTrailingBusy(bool busy) {
    if (busy == m_trailingBusy)
        return;
    m_trailingBusy = busy;
    updateGeometry();
    update();
}

void DesktopSidebarLabelRow::setTextStyles(SidebarTextStyle textStyle,
                                           SidebarTextStyle trailingStyle) {
    m_textStyle = textStyle;
    m_trailingStyle = trailingStyle;
    updateGeometry();
    update();
}

bool DesktopSidebarLabelRow::showsTrailing() const {
    return (m_trailingText.has_value() || m_trailingBusy) && width() >= m_trailingMinWidth;
}

QFont DesktopSidebarLabelRow::fontFor(const SidebarTextStyle& style) const {
    QFont font = AppTheme::current().font(style.role, TextScaleScope::factorOf(this));
    if (style.weight)
        font.setWeight(*style.weight);
    return font;
}

QColor DesktopSidebarLabelRow::colorFor(const SidebarTextStyle& style) const {
    return style.color.value_or(palette().color(QPalette::WindowText));
}

int DesktopSidebarLabelRow::trailingWidth() const {
    if (m_trailingBusy)
        return kBusyRingSize;
    if (!m_trailingText)
        return 0;
    return advance(fontFor(m_trailingStyle), *m_trailingText);
}

int DesktopSidebarLabelRow::textAreaWidth() const {
    if (!showsTrailing())
        return width();
    return std::max(0, width() - m_trailingGap - trailingWidth());
}

QString DesktopSidebarLabelRow::displayedText() const {
    return QFontMetricsF(fontFor(m_textStyle)).elidedText(m_text, Qt::ElideRight, textAreaWidth());
}

QSize DesktopSidebarLabelRow::sizeHint() const {
    const QFontMetrics text(fontFor(m_textStyle));
    int w = advance(fontFor(m_textStyle), m_text);
    int h = text.height();
    if (m_trailingText || m_trailingBusy) {
        w += m_trailingGap + trailingWidth();
        h = std::max(h, QFontMetrics(fontFor(m_trailingStyle)).height());
    }
    return QSize(w, h);
}

QSize DesktopSidebarLabelRow::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

void DesktopSidebarLabelRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int textWidth = textAreaWidth();
    painter.setFont(fontFor(m_textStyle));
    painter.setPen(colorFor(m_textStyle));
    painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     displayedText());
    if (!showsTrailing())
        return;
    const int x = textWidth + m_trailingGap;
    painter.setClipRect(QRect(x, 0, std::max(0, width() - x), height()));
    if (m_trailingBusy) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colorFor(m_trailingStyle), 2));
        painter.drawArc(QRect(x, (height() - kBusyRingSize) / 2, kBusyRingSize, kBusyRingSize),
                        90 * 16, -270 * 16);
        return;
    }
    painter.setFont(fontFor(m_trailingStyle));
    painter.setPen(colorFor(m_trailingStyle));
    painter.drawText(QRect(x, 0, trailingWidth(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *m_trailingText);
}

void DesktopSidebarLabelRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
}
