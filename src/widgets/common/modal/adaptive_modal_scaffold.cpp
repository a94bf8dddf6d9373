#include "widgets/common/modal/adaptive_modal_scaffold.h"

#include "platform/navigator.h"
#include "theme/app_theme.h"
#include "theme/text_scale_scope.h"
#include "utils/remote_debug_log.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/modal_layout.h"
#include "widgets/common/motion_curves.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

int px(double v) {
    return int(std::lround(v));
}

QToolButton* iconButton(QWidget* parent, AppIconKind kind, const QString& tooltip) {
    auto* button = new QToolButton(parent);
    setAppButtonKind(button, AppButtonKind::Icon);
    const AppTheme& theme = AppTheme::current();
    const int size = px(theme.iconButton.iconSize);
    button->setIconSize(QSize(size, size));
    button->setIcon(appIcon(kind, size, &AppColorScheme::onSurfaceVariant));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

// The header's bottom line.
class HeaderBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::current().colors.outlineVariant);
    }
};

} // namespace

QToolButton* AdaptiveModalScaffold::backButton(QWidget* parent, const QString& tooltip) {
    return iconButton(parent, AppIconKind::arrowBack, tooltip);
}

QToolButton* AdaptiveModalScaffold::closeButton(QWidget* parent, const QString& tooltip) {
    return iconButton(parent, AppIconKind::close, tooltip);
}

QList<QWidget*> AdaptiveModalScaffold::navBarTrailingActions(const QList<QWidget*>& actions,
                                                             int gap, QWidget* parent) {
    if (actions.size() < 2)
        return actions;
    QList<QWidget*> spaced;
    for (int i = 0; i < actions.size(); ++i) {
        if (i > 0) {
            auto* blank = new QWidget(parent);
            blank->setFixedWidth(gap);
            spaced << blank;
        }
        spaced << actions[i];
    }
    return spaced;
}

AdaptiveModalScaffold::AdaptiveModalScaffold(const QString& title, QWidget* body, Options options,
                                             QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    const AppTheme& theme = AppTheme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new HeaderBar(this);
    m_header->setObjectName(QStringLiteral("adaptiveModalHeader"));
    m_header->setFixedHeight(px(ModalLayout::kHeaderHeight));
    auto* row = new QHBoxLayout(m_header);
    row->setSpacing(0);
    QWidget* leading = m_options.leading;
    if (!leading && m_options.automaticallyImplyLeading) {
        m_back = backButton(m_header, tr("Back"));
        m_back->setVisible(false);
        connect(m_back, &QToolButton::clicked, this, [this] {
            if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
                navigator->pop();
        });
        leading = m_back;
    }
    if (leading) {
        leading->setParent(m_header);
        row->addWidget(leading);
        row->addSpacing(0); // gap after leading, set in restyle
    }
    // One line, cut with an ellipsis when the header is too narrow.
    m_title = new ElidedLabel(title, m_header);
    m_title->setObjectName(QStringLiteral("adaptiveModalTitle"));
    applyTextRole(m_title, TextRole::TitleMedium);
    m_title->setMinimumWidth(0);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    for (QWidget* action :
         navBarTrailingActions(m_options.trailing, m_options.trailingSpacing, m_header)) {
        action->setParent(m_header);
        row->addWidget(action);
    }
    column->addWidget(m_header);

    m_bodyPadding =
        m_options.bodyPadding.value_or(ModalLayout::formContentPadding(DesktopUiTokens::of(theme)));
    // A page inside a layout always has a bounded height, so its body fills what is left.
    const bool fill = true;
    m_bodyHolder = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(m_bodyHolder);
    bodyLayout->setContentsMargins(m_bodyPadding);
    bodyLayout->addWidget(body);
    if (m_options.scrollable) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(m_bodyHolder);
        // An opaque page is scrolled by copying the window's pixels, and inside the card's
        // rounded mask that copy carries the cut-off corners up along the left edge. A page
        // that does not fill its own background is painted afresh; the viewport paints the
        // same colour behind it.
        m_bodyHolder->setAutoFillBackground(false);
        column->addWidget(m_scroll, fill ? 1 : 0);
    } else {
        column->addWidget(m_bodyHolder, fill ? 1 : 0);
    }
    restyle();
}

void AdaptiveModalScaffold::setTitle(const QString& title) {
    m_title->setText(title);
}

QMargins AdaptiveModalScaffold::bodyPadding() const {
    return m_bodyPadding;
}

QMargins AdaptiveModalScaffold::headerRowPadding() const {
    return m_header->layout()->contentsMargins();
}

void AdaptiveModalScaffold::refreshLeading() {
    if (!m_back)
        return;
    Navigator* navigator = Navigator::of(this);
    m_back->setVisible(navigator && navigator->canPop());
    restyle();
}

void AdaptiveModalScaffold::restyle() {
    const AppTheme& theme = AppTheme::current();
    auto* row = static_cast<QHBoxLayout*>(m_header->layout());
    const bool hasLeading = m_options.leading || (m_back && !m_back->isHidden());
    const bool hasTrailing = !m_options.trailing.isEmpty();
    const QMarginsF padding = ModalLayout::navBarRowPadding(theme, hasLeading, hasTrailing);
    row->setContentsMargins(px(padding.left()), 0, px(padding.right()), 0);
    if ((m_options.leading || m_back) && row->count() > 1) {
        if (QSpacerItem* gap = row->itemAt(1)->spacerItem()) {
            const double width = window() ? window()->width() : this->width();
            const int g =
                hasLeading ? px(ModalLayout::navBarTitleGapAfterLeading(width, theme)) : 0;
            gap->changeSize(g, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            row->invalidate();
        }
    }
}

void AdaptiveModalScaffold::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshLeading();
    Navigator* navigator = Navigator::of(this);
    if (navigator && navigator != m_watchedNavigator) {
        if (m_watchedNavigator)
            disconnect(m_routesChanged);
        m_watchedNavigator = navigator;
        m_routesChanged =
            connect(navigator, &Navigator::routesChanged, this, [this] { refreshLeading(); });
    }
}

void AdaptiveModalScaffold::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        update();
}

ModalKeyboardAvoidance::ModalKeyboardAvoidance(QWidget* child, QString debugLabel, QWidget* parent)
    : QWidget(parent), m_label(std::move(debugLabel)), m_animation(new QVariantAnimation(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(MotionCurves::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_inset = v.toInt();
        this->layout()->setContentsMargins(0, 0, 0, m_inset);
    });
    if (QInputMethod* im = QGuiApplication::inputMethod())
        connect(im, &QInputMethod::keyboardRectangleChanged, this, [this] { refresh(); });
    refresh();
}

void ModalKeyboardAvoidance::refresh() {
    ++m_builds;
    RemoteDebugLog::logKeyboardInsets(m_label, this, m_builds);
    QInputMethod* im = QGuiApplication::inputMethod();
    const int target = im && im->isVisible() ? int(im->keyboardRectangle().height()) : 0;
    if (target == m_inset)
        return;
    m_animation->stop();
    m_animation->setStartValue(m_inset);
    m_animation->setEndValue(target);
    m_animation->start();
}
