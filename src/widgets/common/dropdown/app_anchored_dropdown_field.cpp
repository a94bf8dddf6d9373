/*
 * Paints and drives the inline dropdown fields: a shared base handles the outline, arrow, spinner,
 * focus and input, while two final classes supply the text and the opening routine. A left click,
 * or Enter or Space, reaches activate(), which starts a coroutine that claims the focus, marks the
 * menu open, awaits the overlay's pick and hands it to the change callback. The remote variant
 * awaits its loader first, with the loading flag set. A pick is not stored here, so the field
 * shows its old value until setValue is called. After a co_await the QPointer is checked before
 * members are touched, because the field may have been destroyed meanwhile.
 */
#include "widgets/common/dropdown/app_anchored_dropdown_field.h"

#include "platform/async_task.h"
#include "platform/logger.h"
#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/dropdown/app_anchored_dropdown_overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

QColor onSurfaceVariantOr(const AppColorScheme& c) {
    return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
}

} // namespace

InlineFormDropdownFieldBase::InlineFormDropdownFieldBase(QWidget* parent)
    : QWidget(parent), m_arrowAnimation(new QVariantAnimation(this)),
      m_spinner(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_arrowAnimation->setDuration(150);
    connect(m_arrowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_arrowTurn = v.toDouble();
        update();
    });
    m_spinner->setStartValue(0.0);
    m_spinner->setEndValue(360.0);
    m_spinner->setDuration(1000);
    // A loop count of -1 repeats until stop() is called, so setLoading(false) is what ends the
    // repaints.
    m_spinner->setLoopCount(-1);
    connect(m_spinner, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void InlineFormDropdownFieldBase::setHintText(const QString& hint) {
    m_hint = hint;
    update();
}

// An icon of 18 gives 13.5, one of 12 gives 9 and is raised to 12, and one of 24 gives 18 and is
// cut to 16.
double InlineFormDropdownFieldBase::loadingSize(double iconSize) {
    return std::clamp(0.75 * iconSize, 12.0, 16.0);
}

void InlineFormDropdownFieldBase::setMenuOpen(bool open) {
    if (m_menuOpen == open)
        return;
    m_menuOpen = open;
    m_arrowAnimation->stop();
    // Starting from the current turn avoids a jump when the menu closes before the opening
    // animation ends: at 0.3 the arrow runs from 0.3 back to 0.
    m_arrowAnimation->setStartValue(m_arrowTurn);
    m_arrowAnimation->setEndValue(open ? 0.5 : 0.0);
    m_arrowAnimation->start();
    update();
}

// The flag is set before refreshInteractivity() runs, because a subclass may derive
// isInteractive() from it, as the remote field does.
void InlineFormDropdownFieldBase::setLoading(bool loading) {
    m_loading = loading;
    if (loading)
        m_spinner->start();
    else
        m_spinner->stop();
    refreshInteractivity();
    update();
}

// Must be called again whenever something isInteractive() depends on changes, since the focus
// policy is stored in the widget and does not follow by itself.
void InlineFormDropdownFieldBase::refreshInteractivity() {
    setFocusPolicy(isInteractive() ? Qt::StrongFocus : Qt::NoFocus);
    // A field that is loading keeps the focus it has, although its policy is now NoFocus; keys are
    // still ignored through isInteractive().
    if (!isInteractive() && hasFocus() && !m_loading)
        clearFocus();
    update();
}

void InlineFormDropdownFieldBase::claimAnchorFocus() {
    QWidget* current = QApplication::focusWidget();
    if (current && current != this)
        current->clearFocus();
    // With a NoFocus policy nothing is focused here, yet the previous holder has already lost its
    // focus. Callers therefore make the field interactive before calling this.
    if (focusPolicy() != Qt::NoFocus && isEnabled() && isVisible())
        setFocus(Qt::OtherFocusReason);
}

QSize InlineFormDropdownFieldBase::sizeHint() const {
    const AppTheme& theme = AppTheme::current();
    const QFontMetrics fm(theme.font(TextRole::BodyMedium));
    const QMarginsF pad = theme.inputContentPadding;
    // The taller of text line and icon sets the height, and rounding up keeps fractional padding
    // from cutting it short.
    const int h =
        int(std::ceil(std::max<double>(fm.height(), theme.iconSize) + pad.top() + pad.bottom()));
    // With an icon of 24, a text 120 wide gives 120 + 24 + 40 = 184, while a text 50 wide gives
    // 114 and is raised to 160.
    return {std::max(160, fm.horizontalAdvance(displayText()) + int(theme.iconSize) + 40), h};
}

QSize InlineFormDropdownFieldBase::minimumSizeHint() const {
    return {int(AppTheme::current().iconSize) + 32, sizeHint().height()};
}

void InlineFormDropdownFieldBase::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& c = theme.colors;
    const bool enabled = isEnabled();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = theme.inputOutlined ? theme.inputBorderRadius : 4;
    // A stroke is centred on its path, so the box is inset by 0.75, half of the 1.5 highlight pen.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);

    // Open, or loading: a primary outline of 1.5; loading adds a faint primary fill.
    const bool highlighted = m_menuOpen || m_loading;
    if (m_loading && !m_menuOpen)
        p.fillPath(
            [&] {
                QPainterPath path;
                path.addRoundedRect(box, radius, radius);
                return path;
            }(),
            withAlpha(c.primary, 0.06));
    QColor border = c.outline;
    double penWidth = 1.0;
    // The order sets the precedence: open or loading wins over plain focus, then disabled, then
    // hover. An open field that also has focus gets the 1.5 pen, not the 2.0 one.
    if (highlighted || hasFocus()) {
        border = c.primary;
        penWidth = highlighted ? 1.5 : 2.0;
    } else if (!enabled) {
        border = withAlpha(c.onSurface, 0.12);
    } else if (underMouse()) {
        border = c.onSurface;
    }
    p.setPen(QPen(border, penWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);

    // Text: disabled faded; loading in primary; placeholder in on-surface-variant.
    const bool placeholder = displayIsPlaceholder();
    QColor text;
    if (!enabled)
        text = withAlpha(c.onSurface, 0.38);
    else if (m_loading)
        text = withAlpha(c.primary, placeholder ? 0.72 : 0.55);
    else
        text = placeholder ? onSurfaceVariantOr(c) : c.onSurface;
    const QMarginsF pad = theme.inputContentPadding;
    const double icon = theme.iconSize;
    // The text ends 4 before the icon: a width of 200 with side paddings of 12 and an icon of 20
    // leaves 200 - 12 - 12 - 20 - 4 = 152.
    const QRectF textRect(pad.left(), 0, width() - pad.left() - pad.right() - icon - 4, height());
    p.setFont(theme.font(TextRole::BodyMedium));
    p.setPen(text);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(displayText(), Qt::ElideRight, int(textRect.width())));

    const QRectF iconRect(this->width() - pad.right() - icon, (height() - icon) / 2, icon, icon);
    if (m_loading) {
        const double side = loadingSize(icon);
        const QRectF ring(iconRect.center().x() - side / 2, iconRect.center().y() - side / 2, side,
                          side);
        p.setPen(QPen(c.primary, 1.5, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arcs in sixteenths of a degree, counter-clockwise when positive, so the
        // negated angle turns the ring clockwise: 90 degrees becomes -1440. The span of 270 * 16
        // leaves a quarter of the ring open.
        const int start = int(-m_spinner->currentValue().toDouble() * 16);
        p.drawArc(ring, start, 270 * 16);
        return;
    }
    const QColor arrow = enabled ? onSurfaceVariantOr(c) : withAlpha(c.onSurface, 0.38);
    p.save();
    // Moving the origin to the icon's centre and back makes the arrow turn in place; a turn of 0.5
    // is 180 degrees, pointing up.
    p.translate(iconRect.center());
    p.rotate(360.0 * m_arrowTurn);
    p.translate(-iconRect.center());
    p.drawPixmap(iconRect.toRect(),
                 appIconPixmap(AppIconKind::arrowDropDown, int(icon), arrow, devicePixelRatioF()));
    p.restore();
}

void InlineFormDropdownFieldBase::mousePressEvent(QMouseEvent* event) {
    // The press belongs to the field, never to a modal barrier beneath it.
    if (isInteractive())
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void InlineFormDropdownFieldBase::mouseReleaseEvent(QMouseEvent* event) {
    // Opening waits for the release, so dragging off the field before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && isInteractive() &&
        rect().contains(event->position().toPoint())) {
        activate(false);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void InlineFormDropdownFieldBase::keyPressEvent(QKeyEvent* event) {
    if (!isInteractive()) {
        // An ignored key travels on to the parent widget, so an inert field does not swallow it.
        event->ignore();
        return;
    }
    // A list opened by pointer leaves the focus on this field, so Escape arrives here and not at
    // the panel. Enter and Space do not activate again while the menu is open.
    if (m_menuOpen) {
        if (event->key() == Qt::Key_Escape) {
            AppAnchoredDropdownOverlay::dismissAnyOpen();
            event->accept();
            return;
        }
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
               event->key() == Qt::Key_Space) {
        event->accept();
        activate(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void InlineFormDropdownFieldBase::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void InlineFormDropdownFieldBase::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// --- AppAnchoredDropdownField ---------------------------------------------------------------

AppAnchoredDropdownField::AppAnchoredDropdownField(QWidget* parent)
    : InlineFormDropdownFieldBase(parent) {
    // This cannot move to the base constructor, where isInteractive() is still pure virtual. With
    // no callback set yet, the field starts without a focus policy.
    refreshInteractivity();
}

void AppAnchoredDropdownField::setEntries(QList<Entry> entries) {
    m_entries = std::move(entries);
    // The size hint is measured from displayText(), which can change with the entries.
    updateGeometry();
    update();
}

void AppAnchoredDropdownField::setValue(QVariant value) {
    m_value = std::move(value);
    update();
}

void AppAnchoredDropdownField::setOnChanged(std::function<void(const QVariant&)> onChanged) {
    m_onChanged = std::move(onChanged);
    refreshInteractivity();
}

QString AppAnchoredDropdownField::displayText() const {
    // The index decides whether there is a match, so an entry whose label is empty still counts as
    // a value and does not fall back to the hint.
    if (AppAnchoredDropdownEntryResolver::indexOf(m_entries, m_value) >= 0)
        return AppAnchoredDropdownEntryResolver::labelFor(m_entries, m_value);
    return hintText().trimmed();
}

bool AppAnchoredDropdownField::displayIsPlaceholder() const {
    return AppAnchoredDropdownEntryResolver::indexOf(m_entries, m_value) < 0;
}

bool AppAnchoredDropdownField::isInteractive() const {
    return isEnabled() && static_cast<bool>(m_onChanged);
}

void AppAnchoredDropdownField::changeEvent(QEvent* event) {
    InlineFormDropdownFieldBase::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        refreshInteractivity();
}

void AppAnchoredDropdownField::activate(bool byKeyboard) {
    fireAndForget(openMenu(byKeyboard), QStringLiteral("open dropdown"));
}

// Opens the list, waits for the pick and reports it. The flag set before the wait turns a second
// activation into a no-op until this run has finished.
QCoro::Task<void> AppAnchoredDropdownField::openMenu(bool byKeyboard) {
    QPointer<AppAnchoredDropdownField> self(this);
    if (isMenuOpen())
        co_return;
    claimAnchorFocus();
    setMenuOpen(true);
    try {
        const auto pick = co_await AppAnchoredDropdownOverlay::show<QVariant>(this, m_entries,
                                                                              byKeyboard, m_value);
        if (!self)
            co_return;
        // A list dismissed without a choice gives an empty pick, and the callback is then not
        // called.
        if (pick && m_onChanged)
            m_onChanged(pick->value);
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("dropdown failed to open"), error);
    }
    // Checked a second time because the callback itself may have destroyed the field.
    if (!self)
        co_return;
    // Also reached after an exception, so a failed opening does not leave the field marked as
    // open.
    setMenuOpen(false);
    claimAnchorFocus();
}

// --- AppRemoteDropdownField -----------------------------------------------------------------

AppRemoteDropdownField::AppRemoteDropdownField(Loader loadEntries,
                                               std::function<void(const QVariant&)> onChanged,
                                               QWidget* parent)
    : InlineFormDropdownFieldBase(parent), m_loadEntries(std::move(loadEntries)),
      m_onChanged(std::move(onChanged)) {
    // Interactivity here depends on loading alone: without a callback the list still opens and the
    // pick is dropped.
    refreshInteractivity();
}

void AppRemoteDropdownField::setValue(std::optional<QVariant> value) {
    m_value = std::move(value);
    update();
}

void AppRemoteDropdownField::setKnownEntries(QList<Entry> entries) {
    m_knownEntries = std::move(entries);
    update();
}

void AppRemoteDropdownField::setValueLabel(const QString& label) {
    m_valueLabel = label;
    update();
}

void AppRemoteDropdownField::setPlaceholderText(const QString& text) {
    m_placeholder = text;
    update();
}

void AppRemoteDropdownField::setLoadingText(const QString& text) {
    m_loadingText = text;
    update();
}

void AppRemoteDropdownField::setTooltipText(const QString& text) {
    setToolTip(text);
}

QString AppRemoteDropdownField::valueLabel() const {
    if (!m_value)
        return {};
    // An explicit label wins over the known entries. Options fetched by the loader are not
    // searched, so a value found in neither place has no label and the field shows its hint.
    if (!m_valueLabel.trimmed().isEmpty())
        return m_valueLabel.trimmed();
    for (const Entry& entry : m_knownEntries)
        if (entry.value == *m_value)
            return entry.label;
    return {};
}

QString AppRemoteDropdownField::displayText() const {
    // With no loading text set, the field goes on showing its usual text while the spinner runs.
    if (isLoading() && !m_loadingText.isEmpty())
        return m_loadingText;
    const QString label = valueLabel();
    if (!label.isEmpty())
        return label;
    if (!hintText().trimmed().isEmpty())
        return hintText().trimmed();
    return m_placeholder;
}

bool AppRemoteDropdownField::displayIsPlaceholder() const {
    return isLoading() || valueLabel().isEmpty();
}

bool AppRemoteDropdownField::isInteractive() const {
    return !isLoading();
}

void AppRemoteDropdownField::activate(bool byKeyboard) {
    fireAndForget(onSelectPressed(byKeyboard), QStringLiteral("open remote dropdown"));
}

// Loads the options, then shows them and reports the pick. The loading flag blocks re-entry during
// the first wait and the menu flag during the second.
QCoro::Task<void> AppRemoteDropdownField::onSelectPressed(bool byKeyboard) {
    QPointer<AppRemoteDropdownField> self(this);
    if (isLoading() || isMenuOpen())
        co_return;
    try {
        // The focus has to be claimed before loading starts, since setLoading(true) sets the
        // policy to NoFocus and the claim would then skip the field.
        claimAnchorFocus();
        setLoading(true);
        ++m_loadCount;
        // The copy lives in the coroutine frame, so the callable and its captures outlast the
        // field if that is destroyed during the load.
        const Loader loader = m_loadEntries;
        const QList<Entry> entries = co_await loader();
        if (!self)
            co_return;
        setLoading(false);
        // With no options there is nothing to open; the callback is not called and the field is
        // ready for another try.
        if (entries.isEmpty())
            co_return;
        claimAnchorFocus();
        setMenuOpen(true);
        // The inner try keeps a display failure apart from a load failure and lets the code below
        // still reset the menu flag.
        try {
            const auto pick = co_await AppAnchoredDropdownOverlay::show<QVariant>(
                this, entries, byKeyboard, m_value.value_or(QVariant()));
            if (!self)
                co_return;
            if (pick && m_onChanged)
                m_onChanged(pick->value);
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("remote dropdown failed to open"), error);
        }
        if (!self)
            co_return;
        setMenuOpen(false);
        claimAnchorFocus();
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("remote dropdown failed to load its options"), error);
        // Without this a failed load would leave the spinner running and the field inert for good.
        if (self)
            setLoading(false);
    }
}
