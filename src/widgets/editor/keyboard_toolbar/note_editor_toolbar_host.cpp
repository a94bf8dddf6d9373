/*
 * Lays the strip out as a vertical column and recomputes it whenever the notifier reports a
 * change. The notifier holds the state and works out the heights; rebuild() feeds it the window
 * insets, then shows the panel, an empty box or nothing and fixes the sizes. The panel is created
 * when tabs are wanted and dropped when they are not, whereas the primary toolbar is created on
 * first need and then kept.
 */
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_host.h"

#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QVBoxLayout>

#include <cmath>

// The strip starts hidden with height 0, so the first rebuild() compares against an empty strip.
// That rebuild runs inside the constructor, so onLayoutChanged may be called before the creator
// holds the new pointer.
NoteEditorToolbarWidget::NoteEditorToolbarWidget(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_notifier(m_inputs.notifier) {
    setObjectName(QStringLiteral("NoteEditorToolbarWidget"));
    setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    m_areaBox = new QWidget(this);
    m_areaBox->setObjectName(QStringLiteral("toolbarAreaBox"));
    m_bottomSpacer = new QWidget(this);
    m_bottomSpacer->setObjectName(QStringLiteral("toolbarBottomSpacer"));
    column->addWidget(m_areaBox);
    column->addWidget(m_bottomSpacer);
    m_areaBox->hide();
    m_bottomSpacer->hide();
    hide();
    setFixedHeight(0);
    if (m_notifier)
        connect(m_notifier, &NoteEditorToolbarNotifier::changed, this, [this] { rebuild(); });
    rebuild();
}

NoteEditorToolbarWidget::WindowInsets NoteEditorToolbarWidget::readInsets() const {
    if (m_inputs.insets)
        return m_inputs.insets();
    WindowInsets insets;
    // Qt reports the keyboard rectangle in logical pixels of the window already.
    if (QInputMethod* im = QGuiApplication::inputMethod(); im && im->isVisible())
        insets.keyboardInset = std::max(0.0, im->keyboardRectangle().height());
    insets.windowHeight = window() ? window()->height() : 0;
    return insets;
}

void NoteEditorToolbarWidget::dropSecondary() {
    if (!m_secondary)
        return;
    // A user command run from the panel may close it from inside one of its own handlers.
    m_secondary->hide();
    // Deletion waits for the event loop, so the panel leaves the layout now to free its room, and
    // the cleared pointer lets a later rebuild() create a fresh one.
    layout()->removeWidget(m_secondary);
    m_secondary->deleteLater();
    m_secondary = nullptr;
}

void NoteEditorToolbarWidget::rebuild() {
    NoteEditorToolbarNotifier* notifier = m_notifier;
    if (!notifier)
        return;
    const WindowInsets insets = readInsets();
    const double k = insets.keyboardInset;
    notifier->syncBottomMetrics(k, insets.bottomPadding);
    const KeyboardStateEvent event =
        notifier->lastKeyboardEvent().value_or(m_inputs.initialKeyboardEvent);
    const bool open = notifier->isSecondaryOpen();
    const bool primaryWanted =
        notifier->softKeyboardDrivesPrimary() || open || notifier->isSwitchingToKeyboard();
    // isVisibleTo() disregards whether the parent itself is shown, so a hidden window does not
    // pass for a change of the strip.
    const bool wasVisible = isVisibleTo(parentWidget());
    const int oldHeight = height();
    if (!primaryWanted && !open) {
        // Nothing to show: the strip takes no room and keeps nothing.
        dropSecondary();
        hide();
        setFixedHeight(0);
    } else {
        double h;
        // While switching back to the keyboard the panel's height is kept, so the strip does not
        // collapse before the keyboard arrives.
        if (open || notifier->isSwitchingToKeyboard()) {
            NoteEditorToolbarNotifier::WindowMetrics window;
            window.height = insets.windowHeight;
            window.systemBottomPadding = insets.bottomPadding;
            window.paddingAtToolbar = insets.paddingAtToolbar;
            h = notifier->computeSecondaryHeight(window, event);
        } else {
            h = notifier->computePureKeyboardSpacerHeight(event, k);
        }
        // A short keyboard stays visible under an open panel: lift the panel above it.
        const double b = open && notifier->isShortKeyboard() ? k : 0;
        // Index 0 is the stretch that pushes everything down, so the primary toolbar goes to 1 and
        // the panel to 2, above m_areaBox and m_bottomSpacer.
        if (!m_primary) {
            m_primary = new NoteEditorPrimaryToolbar(m_inputs.primary, this);
            static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_primary);
        } else {
            m_primary->refresh();
        }
        // An open panel lower than kMinSecondaryHeight gets no tabs: at 80 the box takes the 80
        // instead. A NaN height passes the test but becomes 0 in area, because converting NaN to
        // int is undefined.
        const bool tabs = open && (std::isnan(h) || h >= kMinSecondaryHeight);
        const int area = std::isnan(h) ? 0 : int(std::round(h));
        if (tabs) {
            if (!m_secondary) {
                NoteEditorSecondaryToolbar::Inputs secondary = m_inputs.secondary;
                secondary.initialTab = notifier->secondaryTabIndex();
                secondary.notifier = notifier;
                m_secondary = new NoteEditorSecondaryToolbar(secondary, this);
                static_cast<QVBoxLayout*>(layout())->insertWidget(2, m_secondary);
            }
            m_secondary->setFixedHeight(area);
            m_secondary->show();
            m_areaBox->hide();
        } else {
            dropSecondary();
            m_areaBox->setFixedHeight(area);
            // The stand-in for a small panel is painted like one; the keyboard's room is empty.
            m_areaBox->setAutoFillBackground(open);
            setThemeColor(m_areaBox, QPalette::Window, &AppColorScheme::surface);
            m_areaBox->setVisible(area > 0);
        }
        m_bottomSpacer->setFixedHeight(int(std::round(b)));
        m_bottomSpacer->setVisible(b > 0);
        // A 260 panel above a short keyboard of 60 gives 320, plus 48 for the primary toolbar:
        // 368.
        setFixedHeight(int(std::round((tabs ? area : (std::isnan(h) ? 0 : area)) + b)) +
                       NoteEditorPrimaryToolbar::kHeight);
        show();
    }
    if ((wasVisible != isVisibleTo(parentWidget()) || oldHeight != height()) &&
        m_inputs.onLayoutChanged)
        m_inputs.onLayoutChanged();
}
