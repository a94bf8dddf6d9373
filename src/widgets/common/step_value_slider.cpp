#include "widgets/common/step_value_slider.h"

#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "widgets/common/app_icons.h"

#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTrackHeight = 4;
constexpr double kThumbRadius = 8;
// The halo around the thumb while it is hovered or dragged; the track is inset by it so the
// halo is never cut off at the ends.
constexpr double kOverlayRadius = 14;
constexpr int kStepIconSize = 20;
constexpr int kStepButtonMinSize = 32;
constexpr int kDisplayGap = 12;
constexpr double kValueLineHeight = 1.1;

QIcon stepIcon(bool plus, const QColor& onSurface) {
    const AppIconKind kind = plus ? AppIconKind::add : AppIconKind::remove;
    return iconWithFadedDisabled(
        [kind](const QColor& color, qreal dpr) {
            return appIconPixmap(kind, kStepIconSize, color, dpr);
        },
        onSurface);
}

QColor inactiveTrackColor(const AppColorScheme& colors) {
    return colors.surfaceContainerHighest.isValid() ? colors.surfaceContainerHighest
                                                    : colors.surface;
}

} // namespace

// ---- StepSliderTrack ----

StepSliderTrack::StepSliderTrack(QWidget* parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setSingleStep(1);
    setPageStep(1);
    setTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize StepSliderTrack::sizeHint() const {
    return QSize(160, int(2 * kOverlayRadius) + 4);
}

QSize StepSliderTrack::minimumSizeHint() const {
    return QSize(int(4 * kOverlayRadius), int(2 * kOverlayRadius) + 4);
}

double StepSliderTrack::thumbCentreX(int value) const {
    const double usable = std::max(0.0, width() - 2 * kOverlayRadius);
    const int span = maximum() - minimum();
    if (span <= 0)
        return kOverlayRadius;
    return kOverlayRadius + usable * double(value - minimum()) / span;
}

int StepSliderTrack::valueAt(double x) const {
    const double usable = width() - 2 * kOverlayRadius;
    const int span = maximum() - minimum();
    if (usable <= 0 || span <= 0)
        return minimum();
    const double t = std::clamp((x - kOverlayRadius) / usable, 0.0, 1.0);
    // std::lround rounds halves away from zero.
    return int(std::clamp<long>(std::lround(minimum() + t * span), minimum(), maximum()));
}

void StepSliderTrack::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cy = height() / 2.0;
    const double left = kOverlayRadius;
    const double right = std::max(left, width() - kOverlayRadius);
    const double thumbX = thumbCentreX(sliderPosition());
    const QColor primary =
        isEnabled() ? theme.colors.primary : withOpacity(theme.colors.onSurface, 0.38);
    const QColor inactive =
        isEnabled() ? inactiveTrackColor(theme.colors) : withOpacity(theme.colors.onSurface, 0.12);
    const double r = kTrackHeight / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(inactive);
    painter.drawRoundedRect(QRectF(left - r, cy - r, right - left + 2 * r, kTrackHeight), r, r);
    painter.setBrush(primary);
    painter.drawRoundedRect(QRectF(left - r, cy - r, thumbX - left + 2 * r, kTrackHeight), r, r);
    if (isEnabled() && (isSliderDown() || m_hovered || hasFocus())) {
        painter.setBrush(withOpacity(theme.colors.primary, 0.12));
        painter.drawEllipse(QPointF(thumbX, cy), kOverlayRadius, kOverlayRadius);
    }
    painter.setBrush(primary);
    painter.drawEllipse(QPointF(thumbX, cy), kThumbRadius, kThumbRadius);
}

void StepSliderTrack::wheelEvent(QWheelEvent* event) {
    // A wheel passing over the track scrolls the page; it sets the value only once the slider
    // was chosen (has the focus).
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QAbstractSlider::wheelEvent(event);
}

void StepSliderTrack::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
}

void StepSliderTrack::mouseMoveEvent(QMouseEvent* event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
}

void StepSliderTrack::mouseReleaseEvent(QMouseEvent* event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
}

void StepSliderTrack::enterEvent(QEnterEvent* event) {
    QAbstractSlider::enterEvent(event);
    m_hovered = true;
    update();
}

void StepSliderTrack::leaveEvent(QEvent* event) {
    QAbstractSlider::leaveEvent(event);
    m_hovered = false;
    update();
}

// ---- StepValueSlider ----

StepValueSlider::StepValueSlider(int value, int min, int max, const QString& unitLabel,
                                 std::chrono::milliseconds commitDelay, QWidget* parent)
    : QWidget(parent), m_value(value), m_min(min), m_max(std::max(min, max)),
      m_unitLabel(unitLabel), m_commitDelay(commitDelay), m_localValue(value) {
    m_commitTimer.setSingleShot(true);
    connect(&m_commitTimer, &QTimer::timeout, this, [this] { commit(m_pendingValue); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_minus = new QToolButton(this);
    m_minus->setAccessibleName(QStringLiteral("-"));
    m_track = new StepSliderTrack(this);
    m_track->setRange(m_min, m_max);
    m_track->setValue(std::clamp(m_localValue, m_min, m_max));
    m_plus = new QToolButton(this);
    m_plus->setAccessibleName(QStringLiteral("+"));
    for (QToolButton* button : {m_minus, m_plus}) {
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(kStepIconSize, kStepIconSize));
        button->setMinimumSize(kStepButtonMinSize, kStepButtonMinSize);
        button->setFocusPolicy(Qt::TabFocus);
    }

    auto* display = new QWidget(this);
    display->setFixedWidth(valueDisplayWidth(m_max));
    auto* column = new QVBoxLayout(display);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_number = new QLabel(display);
    m_unit = new QLabel(m_unitLabel, display);
    for (QLabel* label : {m_number, m_unit}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(false);
        column->addWidget(label);
    }

    row->addWidget(m_minus);
    row->addWidget(m_track, 1);
    row->addWidget(m_plus);
    row->addSpacing(kDisplayGap);
    row->addWidget(display);

    connect(m_track, &QAbstractSlider::sliderPressed, this, &StepValueSlider::onDragStarted);
    connect(m_track, &QAbstractSlider::sliderReleased, this, &StepValueSlider::onDragEnded);
    connect(m_track, &QAbstractSlider::valueChanged, this, [this](int reported) {
        if (m_track->isSliderDown()) {
            onTrackValue(reported);
        } else {
            // Keyboard, wheel: a complete change on its own.
            onTrackValue(reported);
            flush();
        }
    });
    connect(m_minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(+1); });

    restyle();
    showLocalValue();
}

StepValueSlider::~StepValueSlider() {
    // Going away cancels a pending commit without making it.
    m_commitTimer.stop();
}

int StepValueSlider::valueDisplayWidth(int max) {
    const int digits = int(QString::number(std::abs(qint64(max))).size());
    return 12 * digits + 28;
}

void StepValueSlider::setValue(int value) {
    m_value = value;
    if (m_dragging || m_commitTimer.isActive())
        return;
    m_localValue = value;
    showLocalValue();
}

void StepValueSlider::onDragStarted() {
    m_dragging = true;
}

void StepValueSlider::onTrackValue(int reported) {
    if (reported != m_localValue) {
        m_localValue = reported;
        showLocalValue();
    }
    scheduleCommit(reported);
}

void StepValueSlider::onDragEnded() {
    m_dragging = false;
    flush();
}

void StepValueSlider::step(int delta) {
    const int next = m_localValue + delta;
    if (next < m_min || next > m_max)
        return;
    m_localValue = next;
    showLocalValue();
    flush();
}

void StepValueSlider::scheduleCommit(int value) {
    m_commitTimer.stop();
    if (m_commitDelay.count() > 0) {
        m_pendingValue = value;
        m_commitTimer.start(m_commitDelay);
    } else {
        commit(value);
    }
}

void StepValueSlider::flush() {
    m_commitTimer.stop();
    commit(m_localValue);
}

void StepValueSlider::commit(int value) {
    m_commitTimer.stop();
    if (value == m_value)
        return;
    // The callback may rebuild us with the new value or delete us: read nothing afterwards.
    QPointer<StepValueSlider> self(this);
    if (m_onChanged)
        m_onChanged(value);
    if (self)
        Q_EMIT changed(value);
}

void StepValueSlider::showLocalValue() {
    m_number->setText(QString::number(m_localValue));
    if (m_track->sliderPosition() != m_localValue || m_track->value() != m_localValue) {
        // Only the thumb follows; this is not a change made by the user.
        const QSignalBlocker blocker(m_track);
        if (m_track->isSliderDown())
            m_track->setSliderPosition(m_localValue);
        else
            m_track->setValue(m_localValue);
        m_track->update();
    }
    m_minus->setEnabled(m_localValue > m_min);
    m_plus->setEnabled(m_localValue < m_max);
}

void StepValueSlider::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void StepValueSlider::restyle() {
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& colors = theme.colors;
    const double scale = TextScaleScope::factorOf(this);

    for (QToolButton* button : {m_minus, m_plus}) {
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; padding: 0px; background: transparent; "
                           "border-radius: %1px; }\n"
                           "QToolButton:hover:enabled { background: %2; }\n"
                           "QToolButton:pressed:enabled { background: %3; }\n")
                .arg(kStepButtonMinSize / 2)
                .arg(cssColor(withOpacity(colors.onSurface, 0.08)),
                     cssColor(withOpacity(colors.onSurface, 0.12))));
    }
    m_minus->setIcon(stepIcon(false, colors.onSurface));
    m_plus->setIcon(stepIcon(true, colors.onSurface));

    QFont number = theme.font(TextRole::TitleLarge, scale);
    number.setWeight(QFont::DemiBold);
    m_number->setFont(number);
    m_number->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.onSurface)));
    m_unit->setFont(theme.font(TextRole::LabelSmall, scale));
    const QColor unitColor =
        colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
    m_unit->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(unitColor)));
    // Both lines are 1.1 times their font size high, so number and unit sit close together.
    for (QLabel* label : {m_number, m_unit})
        label->setFixedHeight(int(std::ceil(QFontInfo(label->font()).pixelSize() * kValueLineHeight)));
    m_track->update();
}
