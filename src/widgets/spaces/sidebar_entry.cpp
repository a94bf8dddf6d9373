#include "widgets/spaces/sidebar_entry.h"

#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/desktop_sidebar_list_item.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {
constexpr int kHeight = 36;
constexpr int kIcon = 20;
// Icon to label: spaces and system folders, and the tag tree's rows.
constexpr int kGap = 12;
constexpr int kTagGap = 8;
constexpr int kSide = 12;
constexpr int kCountGap = 8;
constexpr int kCountMinLabelWidth = 52;
constexpr int kTagGlyph = 18;
} // namespace

SidebarEntry::SidebarEntry(const QIcon& icon, QWidget* parent) : QAbstractButton(parent) {
    setIcon(icon);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_icon = new QLabel;
    m_icon->setFixedSize(kIcon, kIcon);
    m_labelRow = new DesktopSidebarLabelRow(QString(), std::nullopt, {}, {}, kCountGap,
                                            kCountMinLabelWidth);
    m_row = new DesktopSidebarItemRow(m_icon, m_labelRow, kGap);
    m_item = new DesktopSidebarListItem(m_row, false, QMargins(kSide, 0, kSide, 0), QMargins(),
                                        this);
    // The entry itself is the button: it takes the focus and the keys.
    m_item->setFocusPolicy(Qt::NoFocus);
    m_item->setOnTap([this] { click(); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_item);
    refresh();
}

void SidebarEntry::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    setAccessibleName(label);
    refresh();
    updateGeometry();
}

void SidebarEntry::setCount(std::optional<qint64> count) {
    if (count == m_count)
        return;
    m_count = count;
    refresh();
}

void SidebarEntry::setCountBusy(bool busy) {
    if (busy == m_countBusy)
        return;
    m_countBusy = busy;
    refresh();
}

void SidebarEntry::setEmphasis(Emphasis emphasis) {
    if (emphasis == m_emphasis)
        return;
    m_emphasis = emphasis;
    refresh();
}

void SidebarEntry::setTagGlyph(bool on) {
    if (on == m_tagGlyph)
        return;
    m_tagGlyph = on;
    refresh();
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

void SidebarEntry::refresh() {
    const SidebarEntryLook look = sidebarEntryLook(m_emphasis, m_tagGlyph);
    const qreal dpr = devicePixelRatioF();
    if (m_tagGlyph)
        m_icon->setPixmap(appIconPixmap(AppIconKind::tag, kTagGlyph, look.label, dpr));
    else
        m_icon->setPixmap(icon().isNull() ? QPixmap() : icon().pixmap(QSize(kIcon, kIcon), dpr));
    m_icon->setAlignment(Qt::AlignCenter);
    m_row->setGap(m_tagGlyph ? kTagGap : kGap);
    m_labelRow->setText(text());
    const QString count = countText();
    m_labelRow->setTrailingText(count.isEmpty() ? std::nullopt : std::optional<QString>(count));
    m_labelRow->setTrailingBusy(m_countBusy);
    m_labelRow->setTextStyles(
        {TextRole::BodyMedium, QFont::Weight(look.labelWeight), look.label},
        {TextRole::BodySmall, std::nullopt, look.count});
    m_item->setSelected(m_emphasis == Emphasis::Selected);
}

QSize SidebarEntry::sizeHint() const {
    return QSize(kSide * 2 + kIcon + kGap + fontMetrics().horizontalAdvance(text()) + 40,
                 kHeight);
}

QSize SidebarEntry::minimumSizeHint() const { return QSize(0, kHeight); }

void SidebarEntry::paintEvent(QPaintEvent*) {
    // The kit's entry draws the row.
}

void SidebarEntry::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
