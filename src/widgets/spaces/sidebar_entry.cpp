#include "widgets/spaces/sidebar_entry.h"

#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kHeight = 36;
constexpr int kIcon = 20;
constexpr int kGap = 12;
constexpr int kSide = 12;
constexpr int kCountMinLabelWidth = 52;
constexpr int kTagGlyph = 18;
} // namespace

SidebarEntry::SidebarEntry(const QIcon& icon, QWidget* parent) : QAbstractButton(parent) {
    setIcon(icon);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarEntry::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void SidebarEntry::setCount(std::optional<qint64> count) {
    if (count == m_count)
        return;
    m_count = count;
    update();
}

void SidebarEntry::setCountBusy(bool busy) {
    if (busy == m_countBusy)
        return;
    m_countBusy = busy;
    update();
}

void SidebarEntry::setEmphasis(Emphasis emphasis) {
    if (emphasis == m_emphasis)
        return;
    m_emphasis = emphasis;
    update();
}

void SidebarEntry::setTagGlyph(bool on) {
    if (on == m_tagGlyph)
        return;
    m_tagGlyph = on;
    update();
}

SidebarEntryLook sidebarEntryLook(SidebarEntry::Emphasis emphasis, bool tagRow) {
    const AppColorScheme& colors = AppTheme::current().colors;
    switch (emphasis) {
    case SidebarEntry::Emphasis::Selected:
        return {tagRow ? QFont::DemiBold : QFont::Medium, colors.onPrimaryContainer,
                withOpacity(colors.onPrimaryContainer, 0.7)};
    case SidebarEntry::Emphasis::Ancestor:
        return {QFont::Medium, colors.primary, withOpacity(colors.primary, 0.7)};
    case SidebarEntry::Emphasis::Normal:
        break;
    }
    return {QFont::Normal, colors.onSurfaceVariant, colors.onSurfaceVariant};
}

QString SidebarEntry::countText() const {
    if (!m_count || m_countBusy)
        return QString();
    return QStringLiteral("(%1)").arg(*m_count);
}

QSize SidebarEntry::sizeHint() const {
    return QSize(kSide * 2 + kIcon + kGap + fontMetrics().horizontalAdvance(text()) + 40,
                 kHeight);
}

QSize SidebarEntry::minimumSizeHint() const { return QSize(0, kHeight); }

void SidebarEntry::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = m_emphasis == Emphasis::Selected;
    if (selected || underMouse()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(path, selected ? colors.primaryContainer
                                        : withOpacity(colors.onSurface, 0.06));
    }
    int x = kSide;
    const int cy = height() / 2;
    const SidebarEntryLook look = sidebarEntryLook(m_emphasis, m_tagGlyph);
    if (m_tagGlyph && width() >= x + kTagGlyph) {
        const qreal dpr = devicePixelRatioF();
        painter.drawPixmap(QPoint(x, cy - kTagGlyph / 2),
                           appIconPixmap(AppIconKind::tag, kTagGlyph, look.label, dpr));
        x += kTagGlyph + kGap;
    } else if (!m_tagGlyph && !icon().isNull() && width() >= x + kIcon) {
        icon().paint(&painter, QRect(x, cy - kIcon / 2, kIcon, kIcon));
        x += kIcon + kGap;
    }
    const int labelRowWidth = width() - x - kSide;
    if (labelRowWidth <= 0)
        return;
    QFont labelFont = font();
    labelFont.setWeight(QFont::Weight(look.labelWeight));
    const QColor labelColor = look.label;
    const QFont countFont = scaledFont(font(), 0.85);
    const QColor countColor = look.count;
    const QString count = labelRowWidth >= kCountMinLabelWidth ? countText() : QString();
    const bool ring = m_countBusy && labelRowWidth >= kCountMinLabelWidth;
    const int countWidth =
        ring ? 14 + 6 : (count.isEmpty() ? 0 : QFontMetrics(countFont).horizontalAdvance(count) + 6);
    const QFontMetrics labelMetrics(labelFont);
    const QString shown =
        labelMetrics.elidedText(text(), Qt::ElideRight, qMax(0, labelRowWidth - countWidth));
    painter.setFont(labelFont);
    painter.setPen(labelColor);
    const QRect labelRect(x, 0, labelMetrics.horizontalAdvance(shown), height());
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
    const int after = labelRect.right() + 7;
    if (ring) {
        QPen pen(countColor, 2);
        painter.setPen(pen);
        painter.drawArc(QRect(after, cy - 7, 14, 14), 90 * 16, -270 * 16);
    } else if (!count.isEmpty()) {
        painter.setFont(countFont);
        painter.setPen(countColor);
        painter.drawText(QRect(after, 0, width() - after, height()),
                         Qt::AlignVCenter | Qt::AlignLeft, count);
    }
}
