#include "widgets/common/json_editor/json_form_keyboard_accessory.h"

#include "theme/app_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPainter>
#include <QPainterPath>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

bool& accessorySwitch() {
    static bool enabled = false;
    return enabled;
}

std::optional<double>& insetOverride() {
    static std::optional<double> inset;
    return inset;
}

QIcon glyph(int kind, const QColor& color) {
    return iconWithFadedDisabled(
        [kind](const QColor& c, qreal dpr) {
            return paintOnIconGrid(20, dpr, [&](QPainter& p) {
                p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                switch (kind) {
                case 0: // next
                    p.drawPolyline(QPolygonF({{9, 6}, {15, 12}, {9, 18}}));
                    break;
                case 1: // previous
                    p.drawPolyline(QPolygonF({{15, 6}, {9, 12}, {15, 18}}));
                    break;
                case 2: // bin
                    p.drawRect(QRectF(7, 8, 10, 12));
                    p.drawLine(QPointF(5, 8), QPointF(19, 8));
                    p.drawLine(QPointF(10, 5), QPointF(14, 5));
                    break;
                case 3: // cross
                    p.drawLine(QPointF(6, 6), QPointF(18, 18));
                    p.drawLine(QPointF(18, 6), QPointF(6, 18));
                    break;
                default: // check
                    p.drawPolyline(QPolygonF({{5, 12}, {10, 17}, {19, 7}}));
                }
            });
        },
        color);
}

} // namespace

JsonFormKeyboardToolbar::JsonFormKeyboardToolbar(JsonTreeController* controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("jsonFormKeyboardToolbar"));
    const AppTheme& theme = AppTheme::current();
    QColor iconColor = theme.colors.onSurfaceVariant;
    iconColor.setAlphaF(0.92f);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    const QStringList tips = {QStringLiteral("Tab"), QStringLiteral("Shift+Tab"), tr("Delete"),
                              tr("Cancel"), tr("OK")};
    for (int i = 0; i < 5; ++i) {
        auto* button = new QToolButton(this);
        setAppButtonKind(button, AppButtonKind::Icon);
        button->setFixedSize(38, 38);
        button->setIconSize(QSize(20, 20));
        button->setIcon(glyph(i, i == 4 ? theme.colors.primary : iconColor));
        button->setToolTip(tips[i]);
        connect(button, &QToolButton::clicked, this, [this, i] {
            if (!m_controller || !m_controller->editSession())
                return;
            const JsonFormEditSession session = *m_controller->editSession();
            const std::function<void()>* actions[] = {&session.onNext, &session.onPrevious,
                                                      &session.onDelete, &session.onCancel,
                                                      &session.onDone};
            if (*actions[i])
                (*actions[i])();
        });
        if (i == 3)
            row->addStretch(1);
        row->addWidget(button);
        m_buttons.append(button);
    }
    setFixedHeight(kContentHeight);
    sync();
}

void JsonFormKeyboardToolbar::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.fillRect(rect(), colors.surfaceContainerLowest.isValid() ? colors.surfaceContainerLowest
                                                                     : colors.surface);
    QColor border = colors.outlineVariant;
    border.setAlphaF(0.28f);
    painter.fillRect(QRect(0, 0, width(), 1), border);
}

void JsonFormKeyboardToolbar::sync() {
    const bool canDelete =
        m_controller && m_controller->editSession() && m_controller->editSession()->canDelete;
    m_buttons[2]->setEnabled(canDelete);
}

bool JsonFormKeyboardAccessory::keyboardAccessoryEnabled() {
    return accessorySwitch();
}

void JsonFormKeyboardAccessory::setKeyboardAccessoryEnabledForTesting(bool enabled) {
    accessorySwitch() = enabled;
}

double JsonFormKeyboardAccessory::keyboardBottomInset() {
    if (insetOverride())
        return *insetOverride();
    // Qt gives the keyboard's rectangle in logical pixels already.
    const QInputMethod* input = QGuiApplication::inputMethod();
    return input && input->isVisible() ? std::max(0.0, input->keyboardRectangle().height()) : 0.0;
}

void JsonFormKeyboardAccessory::setKeyboardBottomInsetForTesting(std::optional<double> inset) {
    insetOverride() = inset;
}

JsonFormKeyboardAccessory::JsonFormKeyboardAccessory(JsonTreeController* controller, bool enabled,
                                                     QWidget* child,
                                                     std::function<void()> scroll,
                                                     QWidget* parent)
    : QWidget(parent), m_controller(controller), m_enabled(enabled), m_child(child),
      m_scroll(std::move(scroll)) {
    setObjectName(QStringLiteral("jsonFormKeyboardAccessory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    if (controller)
        connect(controller, &JsonTreeController::editSessionChanged, this,
                [this] { syncOverlay(); });
    if (QInputMethod* input = QGuiApplication::inputMethod()) {
        connect(input, &QInputMethod::keyboardRectangleChanged, this,
                [this] { onWindowMetricsChanged(); });
        connect(input, &QInputMethod::visibleChanged, this, [this] { onWindowMetricsChanged(); });
    }
}

JsonFormKeyboardAccessory::~JsonFormKeyboardAccessory() {
    watchFocus(nullptr);
    delete m_overlay;
}

void JsonFormKeyboardAccessory::setEditingEnabled(bool enabled) {
    m_enabled = enabled;
    syncOverlay();
}

bool JsonFormKeyboardAccessory::isOverlayVisible() const {
    if (!keyboardAccessoryEnabled() || !m_controller || !m_controller->editSession())
        return false;
    const QWidget* focus = m_controller->editSession()->focusNode;
    return focus && focus->hasFocus();
}

void JsonFormKeyboardAccessory::watchFocus(QWidget* node) {
    if (m_watched == node)
        return;
    if (m_watched)
        m_watched->removeEventFilter(this);
    m_watched = node;
    if (node)
        node->installEventFilter(this);
}

bool JsonFormKeyboardAccessory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        syncOverlay();
    if (watched == m_window && event->type() == QEvent::Resize)
        onWindowMetricsChanged();
    return QWidget::eventFilter(watched, event);
}

void JsonFormKeyboardAccessory::watchWindow() {
    QWidget* host = window();
    if (host == m_window || host == this)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = host;
    m_window->installEventFilter(this);
}

void JsonFormKeyboardAccessory::onWindowMetricsChanged() {
    if (!m_overlay || !isOverlayVisible())
        return;
    placeOverlay();
    m_overlay->update();
    if (m_scroll)
        m_scroll();
}

void JsonFormKeyboardAccessory::syncOverlay() {
    if (!keyboardAccessoryEnabled()) {
        // Desktop: a pass-through, nothing to watch.
        watchFocus(nullptr);
        return;
    }
    watchFocus(m_controller && m_controller->editSession()
                   ? m_controller->editSession()->focusNode.data()
                   : nullptr);
    if (isOverlayVisible()) {
        if (!m_overlay)
            m_overlay = new JsonFormKeyboardToolbar(m_controller, window());
        watchWindow();
        m_overlay->sync();
        placeOverlay();
        m_overlay->show();
        m_overlay->raise();
        if (m_scroll)
            m_scroll();
    } else if (m_overlay) {
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
}

void JsonFormKeyboardAccessory::placeOverlay() {
    QWidget* host = m_overlay->parentWidget();
    // Directly on top of the on-screen keyboard.
    const int inset = int(std::lround(keyboardBottomInset()));
    m_overlay->setGeometry(0, host->height() - inset - m_overlay->height(), host->width(),
                           m_overlay->height());
}
