#include "widgets/common/settings/settings_tiles.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "utils/show_toast.h"
#include "widgets/common/progress_ring.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/svg_icon.h"

#include <QAccessible>
#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double kDisabledOpacity = 0.38;
constexpr int kTrailingSlot = 48;

const AppColorScheme& colors() {
    return AppTheme::current().colors;
}

DesktopUiTokens tokens() {
    return DesktopUiTokens::of(AppTheme::current());
}

int iconSize() {
    const double size = AppTheme::current().iconSize;
    return size > 0 ? int(std::lround(size)) : 24;
}

QColor onSurfaceVariant() {
    const AppColorScheme& c = colors();
    return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

bool isActivationKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
           event->key() == Qt::Key_Space;
}

} // namespace

QString formatSettingsVersionSubtitle(const QString& version, const QString& buildNumber) {
    return QLatin1Char('v') + version + QStringLiteral(" (") + buildNumber + QLatin1Char(')');
}

// ---- SettingsListTileLeadingIcon ----------------------------------------------------------------

SettingsListTileLeadingIcon::SettingsListTileLeadingIcon(QString svg, std::optional<QColor> color,
                                                         QWidget* parent)
    : QWidget(parent), m_svg(std::move(svg)), m_color(std::move(color)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsListTileLeadingIcon::setSvg(const QString& svg) {
    m_svg = svg;
    update();
}

void SettingsListTileLeadingIcon::setColor(std::optional<QColor> color) {
    m_color = std::move(color);
    update();
}

void SettingsListTileLeadingIcon::setFaded(bool faded) {
    m_faded = faded;
    update();
}

QSize SettingsListTileLeadingIcon::sizeHint() const {
    return {iconSize(), iconSize()};
}

void SettingsListTileLeadingIcon::paintEvent(QPaintEvent*) {
    QColor color = m_color && m_color->isValid() ? *m_color : SvgIcon::defaultColor();
    if (m_faded)
        color = withOpacity(color, color.alphaF() * kDisabledOpacity);
    const int size = std::min(width(), height());
    QPainter painter(this);
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2,
                       SvgIcon::pixmap(m_svg, size, color, devicePixelRatioF()));
}

void SettingsListTileLeadingIcon::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateGeometry();
}

// ---- trailing views -------------------------------------------------------------------------------

SettingsListTileTrailingSlot::SettingsListTileTrailingSlot(QWidget* child, QWidget* parent)
    : QWidget(parent), m_child(child) {
    setFixedSize(kTrailingSlot, kTrailingSlot);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child, 0, Qt::AlignCenter);
}

SettingsListTileBusyIndicator::SettingsListTileBusyIndicator(QWidget* parent)
    : SettingsListTileTrailingSlot(new ProgressRing(iconSize(), 2), parent) {
    static_cast<ProgressRing*>(child())->setColor(colors().primary);
}

SettingsCopyTrailing::SettingsCopyTrailing(QString text, QString message, QWidget* parent)
    : SettingsListTileTrailingSlot(new QToolButton, parent), m_text(std::move(text)),
      m_message(std::move(message)) {
    QToolButton* copy = button();
    copy->setObjectName(QStringLiteral("settingsCopyButton"));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QToolButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(m_text);
        showToast(m_message, ToastType::Info);
    });
    restyle();
    retranslateUi();
}

QToolButton* SettingsCopyTrailing::button() const {
    return static_cast<QToolButton*>(child());
}

void SettingsCopyTrailing::restyle() {
    button()->setIcon(SvgIcon::icon(SettingsIcons::copy(), 20, onSurfaceVariant()));
    button()->setIconSize(QSize(20, 20));
}

void SettingsCopyTrailing::retranslateUi() {
    button()->setToolTip(tr("Copy (system clipboard)"));
}

void SettingsCopyTrailing::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

// ---- SettingsListDivider ------------------------------------------------------------------------

SettingsListDivider::SettingsListDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsListDivider::paintEvent(QPaintEvent*) {
    const AppColorScheme& c = colors();
    QPainter painter(this);
    painter.fillRect(rect(), c.outlineVariant.isValid() ? c.outlineVariant : c.outline);
}

// ---- SettingsListTile ---------------------------------------------------------------------------

SettingsListTile::SettingsListTile(const QString& leadingSvg, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_row = new QWidget(this);
    m_row->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* row = new QHBoxLayout(m_row);
    m_icon = new SettingsListTileLeadingIcon(leadingSvg, std::nullopt, m_row);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    m_title = new QLabel(m_row);
    m_title->setWordWrap(true);
    m_subtitle = new QLabel(m_row);
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();
    // Centred as a pair: a row made taller by its trailing slot keeps the 4 px between the
    // title and the subtitle rather than spreading them apart.
    texts->addStretch(1);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    m_trailingHolder = new QWidget(m_row);
    auto* trailingLayout = new QHBoxLayout(m_trailingHolder);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_trailingHolder, 0, Qt::AlignVCenter);
    column->addWidget(m_row);
    column->addWidget(new SettingsListDivider(this));
    applyTextRole(m_title, TextRole::BodyLarge);
    applyTextRole(m_subtitle, TextRole::BodySmall);
    restyle();
}

void SettingsListTile::setTitle(const QString& title) {
    m_title->setText(title);
    setAccessibleName(title);
}

QString SettingsListTile::title() const {
    return m_title->text();
}

void SettingsListTile::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    setAccessibleDescription(subtitle);
}

QString SettingsListTile::subtitle() const {
    return m_subtitle->isHidden() ? QString() : m_subtitle->text();
}

void SettingsListTile::setSubtitleColor(std::optional<QColor> color) {
    m_subtitleColor = std::move(color);
    restyle();
}

void SettingsListTile::setTrailing(QWidget* trailing) {
    if (m_trailing == trailing)
        return;
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = trailing;
    if (trailing)
        m_trailingHolder->layout()->addWidget(trailing);
    m_trailingHolder->setVisible(trailing != nullptr);
}

void SettingsListTile::setTappable(bool tappable) {
    m_tappable = tappable;
    restyle();
}

void SettingsListTile::setTileEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled)
        m_pressed = false;
    restyle();
}

void SettingsListTile::restyle() {
    const DesktopUiTokens t = tokens();
    auto* row = static_cast<QHBoxLayout*>(m_row->layout());
    row->setContentsMargins(t.settingsTilePadding);
    row->setSpacing(0);
    // The gaps after the icon and before the trailing view differ: set them as item spacings.
    row->setStretch(1, 1);
    if (auto* texts = row->itemAt(1)->layout())
        texts->setContentsMargins(int(std::lround(t.settingsTileLeadingGap)), 0,
                                  int(std::lround(t.settingsTileTrailingGap)), 0);
    m_icon->setFixedSize(iconSize(), iconSize());
    m_icon->setFaded(!m_enabled);
    const QColor onSurface = colors().onSurface;
    setTextColor(m_title, m_enabled ? onSurface : withOpacity(onSurface, kDisabledOpacity));
    // A colour the owner chose (a busy row's primary colour) holds also while disabled.
    const QColor subtitle = m_subtitleColor.value_or(
        m_enabled ? onSurfaceVariant() : withOpacity(onSurface, kDisabledOpacity));
    setTextColor(m_subtitle, subtitle);
    setFocusPolicy(reacts() ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(reacts() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void SettingsListTile::mousePressEvent(QMouseEvent* event) {
    if (reacts() && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SettingsListTile::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && reacts() && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsListTile::keyPressEvent(QKeyEvent* event) {
    if (reacts() && isActivationKey(event) && !event->isAutoRepeat()) {
        event->accept();
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsListTile::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsListTile::leaveEvent(QEvent* event) {
    m_hovered = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void SettingsListTile::paintEvent(QPaintEvent*) {
    if (!reacts())
        return;
    double overlay = 0;
    if (m_pressed)
        overlay = 0.12;
    else if (m_hovered || hasFocus())
        overlay = 0.08;
    if (overlay <= 0)
        return;
    QPainter painter(this);
    painter.fillRect(m_row->geometry(), withOpacity(colors().onSurface, overlay));
}

void SettingsListTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// ---- AppSwitch ----------------------------------------------------------------------------------

AppSwitch::AppSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppSwitch::paintEvent(QPaintEvent*) {
    const AppColorScheme& c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    const bool on = isChecked();
    double opacity = isEnabled() ? 1.0 : kDisabledOpacity;
    painter.setOpacity(opacity);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.primary);
    } else {
        painter.setPen(QPen(c.outline, 2));
        painter.setBrush(c.surfaceContainerHighest.isValid() ? c.surfaceContainerHighest
                                                             : c.surface);
    }
    painter.drawRoundedRect(track.adjusted(on ? 0 : 1, on ? 0 : 1, on ? 0 : -1, on ? 0 : -1),
                            radius, radius);
    const double knob = on ? track.height() - 8 : track.height() - 12;
    const double x = on ? track.right() - 4 - knob : track.left() + 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? c.onPrimary : c.outline);
    painter.drawEllipse(QRectF(x, track.center().y() - knob / 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(c.primary, 0.5), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1,
                                radius + 1);
    }
}

// ---- SettingsSwitchListTile ---------------------------------------------------------------------

SettingsSwitchListTile::SettingsSwitchListTile(QWidget* title, QWidget* parent)
    : QWidget(parent), m_title(title) {
    auto* row = new QHBoxLayout(this);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    title->setParent(this);
    texts->addWidget(title);
    m_subtitle = new QLabel(this);
    m_subtitle->setWordWrap(true);
    m_subtitle->hide();
    applyTextRole(m_subtitle, TextRole::BodySmall);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_switch = new AppSwitch(this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &AppSwitch::clicked, this, [this] {
        // The owner decides: the switch shows the value it is given back.
        const bool requested = m_switch->isChecked();
        m_switch->setChecked(!requested);
        Q_EMIT changed(requested);
    });
    title->installEventFilter(this);
    m_subtitle->installEventFilter(this);
    restyle();
}

void SettingsSwitchListTile::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString SettingsSwitchListTile::subtitle() const {
    return m_subtitle->isHidden() ? QString() : m_subtitle->text();
}

void SettingsSwitchListTile::setValue(bool value) {
    m_switch->setChecked(value);
}

bool SettingsSwitchListTile::value() const {
    return m_switch->isChecked();
}

bool SettingsSwitchListTile::eventFilter(QObject* watched, QEvent* event) {
    // A click on the title or subtitle flips the switch, except on a control inside the title
    // (the label's info button), which gets the click itself.
    if ((watched == m_title || watched == m_subtitle) &&
        event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            Q_EMIT changed(!m_switch->isChecked());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsSwitchListTile::restyle() {
    const DesktopUiTokens t = tokens();
    layout()->setContentsMargins(0, t.settingsTilePadding.top(), 0, t.settingsTilePadding.bottom());
    static_cast<QHBoxLayout*>(layout())->setSpacing(int(std::lround(t.settingsTileTrailingGap)));
    setTextColor(m_subtitle, onSurfaceVariant());
}

void SettingsSwitchListTile::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

// ---- SettingsFieldLabel -------------------------------------------------------------------------

SettingsFieldLabel::SettingsFieldLabel(const QString& label, std::function<void()> onInfo,
                                       bool required, QWidget* parent)
    : QWidget(parent), m_label(label), m_required(required) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // One line: a wrapping label next to a stretch gets squeezed to its narrowest.
    m_text = new QLabel(label, this);
    applyTextRole(m_text, TextRole::TitleSmall);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    if (required) {
        m_marker = new QLabel(QStringLiteral("*"), this);
        m_marker->setAccessibleName(QString());
        applyTextRole(m_marker, TextRole::TitleSmall);
        row->addWidget(m_marker, 0, Qt::AlignVCenter);
    }
    if (onInfo) {
        m_info = new QToolButton(this);
        m_info->setObjectName(QStringLiteral("settingsFieldInfoButton"));
        m_info->setAutoRaise(true);
        m_info->setCursor(Qt::PointingHandCursor);
        m_info->setIconSize(QSize(18, 18));
        connect(m_info, &QToolButton::clicked, this, [onInfo = std::move(onInfo)] { onInfo(); });
        row->addWidget(m_info, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    restyle();
    retranslateUi();
}

void SettingsFieldLabel::setLabel(const QString& label) {
    m_label = label;
    m_text->setText(label);
    retranslateUi();
}

void SettingsFieldLabel::restyle() {
    setTextColor(m_text, colors().onSurface);
    if (m_marker)
        setTextColor(m_marker, colors().error);
    if (m_info)
        m_info->setIcon(
            SvgIcon::icon(SettingsIcons::infoOutline(), 18, withOpacity(onSurfaceVariant(), 0.75)));
}

void SettingsFieldLabel::retranslateUi() {
    setAccessibleName(m_required ? m_label + tr(" (required)") : m_label);
    if (m_info) {
        m_info->setToolTip(m_label);
        m_info->setAccessibleName(m_label);
    }
}

void SettingsFieldLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
    else if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

// ---- footer -------------------------------------------------------------------------------------

SettingsFooterLink::SettingsFooterLink(const QString& label, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    m_text = new QLabel(label, this);
    applyTextRole(m_text, TextRole::BodySmall);
    layout->addWidget(m_text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(label);
    restyle();
}

void SettingsFooterLink::setLabel(const QString& label) {
    m_text->setText(label);
    setAccessibleName(label);
}

QString SettingsFooterLink::label() const {
    return m_text->text();
}

void SettingsFooterLink::restyle() {
    const QMargins padding = tokens().settingsFooterLinkPadding;
    layout()->setContentsMargins(padding);
    setTextColor(m_text, withOpacity(onSurfaceVariant(), 0.55));
    QFont font = m_text->font();
    font.setUnderline(m_hovered || m_focusHighlight);
    m_text->setFont(font);
}

void SettingsFooterLink::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    restyle();
    QWidget::enterEvent(event);
}

void SettingsFooterLink::leaveEvent(QEvent* event) {
    m_hovered = false;
    restyle();
    QWidget::leaveEvent(event);
}

void SettingsFooterLink::focusInEvent(QFocusEvent* event) {
    m_focusHighlight = true;
    restyle();
    QWidget::focusInEvent(event);
}

void SettingsFooterLink::focusOutEvent(QFocusEvent* event) {
    m_focusHighlight = false;
    restyle();
    QWidget::focusOutEvent(event);
}

void SettingsFooterLink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        Q_EMIT tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SettingsFooterLink::keyPressEvent(QKeyEvent* event) {
    if (isActivationKey(event) && !event->isAutoRepeat()) {
        event->accept();
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsFooterLink::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

SettingsFooterLinkSeparator::SettingsFooterLinkSeparator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text = new QLabel(QStringLiteral("·"), this);
    applyTextRole(m_text, TextRole::BodySmall);
    layout->addWidget(m_text);
    restyle();
}

void SettingsFooterLinkSeparator::restyle() {
    setTextColor(m_text, withOpacity(onSurfaceVariant(), 0.40));
}

void SettingsFooterLinkSeparator::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}
