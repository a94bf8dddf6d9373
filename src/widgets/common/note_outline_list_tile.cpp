#include "widgets/common/note_outline_list_tile.h"

#include "theme/app_theme.h"
#include "widgets/common/elided_label.h"
#include "theme/theme_changes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <utility>

namespace {

constexpr int kRowRadius = 6;

} // namespace

NoteOutlineListTile::NoteOutlineListTile(int level, const QString& title, bool isActive,
                                         std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)), m_label(new QLabel(this)) {
    setObjectName(QStringLiteral("noteOutlineListTile"));
    setCursor(Qt::PointingHandCursor);
    m_label->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_label);
    setHeading(level, title, isActive);
    // The text colour is the theme's: a switch to dark while running recolours the rows.
    connect(&ThemeChanges::instance(), &ThemeChanges::changed, this, [this] { restyle(); });
}

void NoteOutlineListTile::setHeading(int level, const QString& title, bool isActive) {
    const bool changed = level != m_level || title != m_fullTitle || isActive != m_active;
    m_level = level;
    m_fullTitle = title;
    m_active = isActive;
    if (changed || m_label->text().isEmpty())
        restyle();
}

void NoteOutlineListTile::restyle() {
    // The indent sits outside the highlighted backdrop, the 8 of padding inside it.
    layout()->setContentsMargins(indent() + 8, 4, 8, 4);
    const AppTheme& theme = AppTheme::current();
    QFont font = m_label->font();
    font.setWeight(m_active ? QFont::DemiBold : QFont::Normal);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText,
                     m_active ? theme.colors.primary : theme.colors.onSurface);
    m_label->setPalette(palette);
    m_label->setToolTip(m_fullTitle);
    m_label->setText(boundedElidedText(
        m_label->fontMetrics(), m_fullTitle, std::max(0, width() - indent() - 16)));
    QWidget::update();
}

void NoteOutlineListTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_label->setText(boundedElidedText(
        m_label->fontMetrics(), m_fullTitle, std::max(0, width() - indent() - 16)));
}

void NoteOutlineListTile::paintEvent(QPaintEvent*) {
    if (!m_active)
        return;
    const AppTheme& theme = AppTheme::current();
    QColor backdrop = theme.colors.primaryContainer.isValid() ? theme.colors.primaryContainer
                                                               : theme.colors.primary;
    backdrop.setAlphaF(0.5);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backdrop);
    painter.drawRoundedRect(QRectF(rect()).adjusted(indent(), 0, 0, 0), kRowRadius, kRowRadius);
}

void NoteOutlineListTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}
