/*
 * Draws the primary toolbar: a command panel button on the left, a paged strip of buttons in the
 * middle and one changing action on the right. A refresh reads the editor's state into a context,
 * turns that into a list of button specs and hands it to the strip, whose clicks come back as
 * action strings that run and then refresh again. The strip's scroll offset lives in a separate
 * position object: drags, wheel steps and the snap animation write it, and its change signal moves
 * the buttons. When page or page count change, the strip tells the toolbar, which repaints its
 * indicator.
 */
#include "widgets/editor/keyboard_toolbar/note_editor_primary_toolbar.h"

#include "platform/async_task.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/command_palette/command_icons.h"
#include "widgets/common/keep_translated.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/keyboard_toolbar/keyboard_toolbar_icons.h"
#include "widgets/editor/keyboard_toolbar/keyboard_toolbar_paging.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QTouchEvent>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace paging = keyboard_toolbar_paging;
namespace icons = keyboard_toolbar_icons;

// An unchanged offset is not signalled, which spares the strip a needless layout.
void ToolbarScrollPosition::setOffset(double offset) {
    if (offset == m_offset)
        return;
    m_offset = offset;
    emit changed();
}

// Builds the strip from left to right. Buttons that depend on the caret's place come first, so
// they land on the first page, and carry the accent colour. Actions with the "dispatch:" prefix
// are command ids; the others are names that NoteEditorPrimaryToolbar::runAction must know.
QList<KeyboardToolButtonSpec> primaryToolbarButtons(const PrimaryToolbarContext& c) {
    auto dispatch = [](const QString& id) { return QStringLiteral("dispatch:") + id; };
    auto commandIcon = [](const char* id) {
        return EditorCommandIcons::requireSvg(QStringLiteral("editor.cmd.") + QLatin1String(id));
    };
    QList<KeyboardToolButtonSpec> list;
    if (c.templateActive) {
        // The last two values of a spec are enabled and accent. The previous and next buttons stay
        // in place when they cannot be used and are only greyed, so the row does not shift.
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.template_remove")),
            QCoreApplication::translate("KeyboardToolbar", "Remove template mark"),
            EditorCommandIcons::svgNamed(QStringLiteral("broom")), true, true};
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.template_prev")),
            QCoreApplication::translate("KeyboardToolbar", "Previous template placeholder"),
            EditorCommandIcons::svgNamed(QStringLiteral("chevronLeft")), c.canTemplatePrev, true};
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.template_next")),
            QCoreApplication::translate("KeyboardToolbar", "Next template placeholder"),
            EditorCommandIcons::svgNamed(QStringLiteral("chevronRight")), c.canTemplateNext, true};
    }
    if (c.task.inTaskItem) {
        // A task item without a known state is shown as unchecked.
        const bool checked = c.task.checked.value_or(false);
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.toggle_task")),
            checked ? QCoreApplication::translate("KeyboardToolbar", "Uncheck task")
                    : QCoreApplication::translate("KeyboardToolbar", "Check task"),
            checked ? icons::checkedBox() : icons::emptyBox(), true, true};
    }
    // The context has a single footnote kind, so at most one of these buttons appears.
    switch (c.footnote) {
    case FootnoteContextKind::AddDefinition:
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.footnote_add_definition")),
            QCoreApplication::translate("KeyboardToolbar", "Add footnote definition"),
            EditorCommandIcons::svgNamed(QStringLiteral("noteAdd")), true, true};
        break;
    case FootnoteContextKind::GotoDefinition:
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.footnote_goto_definition")),
            QCoreApplication::translate("KeyboardToolbar", "Go to footnote definition"),
            EditorCommandIcons::svgNamed(QStringLiteral("arrowDown")), true, true};
        break;
    case FootnoteContextKind::GotoReference:
        list << KeyboardToolButtonSpec{
            dispatch(QStringLiteral("editor.cmd.footnote_goto_reference")),
            QCoreApplication::translate("KeyboardToolbar", "Go to footnote reference"),
            EditorCommandIcons::svgNamed(QStringLiteral("arrowUp")), true, true};
        break;
    case FootnoteContextKind::None:
        break;
    }
    // Adds an enabled button without accent. The title is translated here through a variable,
    // which the translation tools cannot see, so callers mark their literals with
    // QT_TRANSLATE_NOOP.
    auto plain = [&](const char* id, const char* title, QString svg) {
        list << KeyboardToolButtonSpec{dispatch(QStringLiteral("editor.cmd.") + QLatin1String(id)),
                                       QCoreApplication::translate("KeyboardToolbar", title),
                                       std::move(svg), true, false};
    };
    plain("move_to_prev_line_bound", QT_TRANSLATE_NOOP("KeyboardToolbar", "Previous line bound"),
          commandIcon("move_to_prev_line_bound"));
    plain("move_to_next_line_bound", QT_TRANSLATE_NOOP("KeyboardToolbar", "Next line bound"),
          commandIcon("move_to_next_line_bound"));
    plain("select_parent", QT_TRANSLATE_NOOP("KeyboardToolbar", "Select parent node"),
          icons::selectParent());
    list << KeyboardToolButtonSpec{QStringLiteral("cursorPanel"),
                                   QCoreApplication::translate("KeyboardToolbar", "Cursor panel"),
                                   icons::cursorPanel(), true, false};
    plain("scroll_to_doc_end", QT_TRANSLATE_NOOP("KeyboardToolbar", "Bottom of note"),
          commandIcon("scroll_to_doc_end"));
    plain("scroll_to_doc_start", QT_TRANSLATE_NOOP("KeyboardToolbar", "Top of note"),
          commandIcon("scroll_to_doc_start"));
    plain("select_current_line", QT_TRANSLATE_NOOP("KeyboardToolbar", "Select current line"),
          commandIcon("select_current_line"));
    plain("delete_to_line_start", QT_TRANSLATE_NOOP("KeyboardToolbar", "Delete to line start"),
          icons::deleteToLineStart());
    plain("duplicate_lines_below", QT_TRANSLATE_NOOP("KeyboardToolbar", "Duplicate line(s) below"),
          commandIcon("duplicate_lines_below"));
    plain("move_line_up", QT_TRANSLATE_NOOP("KeyboardToolbar", "Move up one line"),
          commandIcon("move_line_up"));
    plain("move_line_down", QT_TRANSLATE_NOOP("KeyboardToolbar", "Move down one line"),
          commandIcon("move_line_down"));
    plain("insert_images_from_gallery",
          QT_TRANSLATE_NOOP("KeyboardToolbar", "Insert multiple images"),
          commandIcon("insert_images_from_gallery"));
    plain("find_replace", QT_TRANSLATE_NOOP("KeyboardToolbar", "Find & Replace"),
          commandIcon("find_replace"));
    list << KeyboardToolButtonSpec{
        QStringLiteral("copy"),
        QCoreApplication::translate("KeyboardToolbar", "Copy (system clipboard)"), icons::copy(),
        true, false};
    list << KeyboardToolButtonSpec{
        QStringLiteral("cut"),
        QCoreApplication::translate("KeyboardToolbar", "Cut (system clipboard)"), icons::cut(),
        true, false};
    list << KeyboardToolButtonSpec{QStringLiteral("paste"),
                                   QCoreApplication::translate("KeyboardToolbar", "Paste"),
                                   icons::paste(), true, false};
    list << KeyboardToolButtonSpec{QStringLiteral("redo"),
                                   QCoreApplication::translate("KeyboardToolbar", "Redo"),
                                   icons::redo(), c.canRedo, false};
    // Undo is never offered twice.
    if (c.rightAction != PrimaryToolbarRightAction::undo)
        list << KeyboardToolButtonSpec{QStringLiteral("undo"),
                                       QCoreApplication::translate("KeyboardToolbar", "Undo"),
                                       icons::undo(), c.canUndo, false};
    return list;
}

namespace {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Renders the icon for screens of scale 1 and 2. The disabled look gets its own pixmaps, because
// Qt would otherwise derive a greyed one by itself and ignore the given colour.
QIcon toolIcon(const QString& svg, int size, const QColor& color, const QColor& disabled) {
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        icon.addPixmap(CommandIcon::pixmap(svg, size, color, dpr), QIcon::Normal);
        icon.addPixmap(CommandIcon::pixmap(svg, size, disabled, dpr), QIcon::Disabled);
    }
    return icon;
}

QToolButton* makeIconButton(QWidget* parent, const QString& name) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Pressing a toolbar button must leave the focus (and the keyboard) in the editor.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(20, 20));
    // The paging arithmetic counts on this exact size when it spaces the buttons; the side buttons
    // override it later.
    button->setFixedSize(paging::kButtonSize, paging::kButtonSize);
    return button;
}

} // namespace

// The strip works from the offset in `position` and keeps none of its own. Without a position it
// still lays out its first page, but does not scroll.
PagedToolbarStrip::PagedToolbarStrip(ToolbarScrollPosition* position, QWidget* parent)
    : QWidget(parent), m_position(position) {
    setObjectName(QStringLiteral("primaryToolbarStrip"));
    // Without this attribute Qt delivers no touch events to the widget, and the drag handling in
    // event() would never run.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setFocusPolicy(Qt::NoFocus);
    m_snap = new QVariantAnimation(this);
    m_snap->setDuration(kSnapDurationMs);
    m_snap->setEasingCurve(QEasingCurve::OutCubic);
    // The animation writes the offset instead of moving buttons, so a snap takes the same path as
    // a drag: offset, change signal, relayout.
    connect(m_snap, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_position)
            m_position->setOffset(value.toDouble());
    });
    if (m_position)
        connect(m_position, &ToolbarScrollPosition::changed, this, [this] { relayout(); });
    m_clock.start();
}

// Replaces the whole row. The offset is not touched, so the strip stays on its page as long as
// that page exists.
void PagedToolbarStrip::setButtons(const QList<KeyboardToolButtonSpec>& entries,
                                   const std::function<void(const QString&)>& onAction) {
    // A button may be rebuilding the strip from its own click: it goes once that returns.
    for (QToolButton* old : std::as_const(m_buttons)) {
        // The old button remains a child until the event loop deletes it. Hiding it at once keeps
        // it from covering the new ones and from being found by a tap.
        old->hide();
        old->deleteLater();
    }
    m_buttons.clear();
    const AppTheme& theme = AppTheme::current();
    const QColor plain = theme.iconColor.value_or(withAlpha(theme.colors.onSurfaceVariant, 0.8));
    for (const KeyboardToolButtonSpec& entry : entries) {
        QToolButton* button = makeIconButton(this, entry.action);
        button->setToolTip(entry.tooltip);
        const QColor color = entry.accent ? theme.colors.primary : plain;
        const QColor disabled =
            entry.accent ? withAlpha(theme.colors.primary, 0.4) : withAlpha(plain, 0.38);
        button->setIcon(toolIcon(entry.svg, 20, color, disabled));
        button->setEnabled(entry.enabled);
        // The action is copied into the handler, because the spec belongs to the caller's list and
        // may be gone by the time of a click.
        connect(button, &QToolButton::clicked, this,
                [onAction, action = entry.action] { onAction(action); });
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        m_buttons << button;
    }
    relayout();
}

int PagedToolbarStrip::buttonsPerPage() const {
    return paging::buttonsPerPage(width());
}

int PagedToolbarStrip::pageCount() const {
    return paging::pageCount(int(m_buttons.size()), buttonsPerPage());
}

int PagedToolbarStrip::currentPage() const {
    return paging::currentPage(m_position ? m_position->offset() : 0, width(), pageCount());
}

// The offset at which the last page fills the strip: 3 pages at width 360 give 720.
double PagedToolbarStrip::maxOffset() const {
    return double(pageCount() - 1) * std::max(1, width());
}

// Places all the buttons, including those of other pages, which fall outside the widget and are
// clipped. At width 360 with 7 per page, button 8 is the second on page 1: 360 + 58.7 - offset 180
// puts it at 239.
void PagedToolbarStrip::relayout() {
    const double w = std::max(1, width());
    const int perPage = buttonsPerPage();
    const int pages = pageCount();
    const double offset = m_position ? m_position->offset() : 0;
    const int y = (height() - paging::kButtonSize) / 2;
    for (int page = 0; page < pages; ++page) {
        const int first = page * perPage;
        // The last page may be partly filled, and a strip without buttons has one page with none.
        const int onPage = std::min(perPage, int(m_buttons.size()) - first);
        const QList<double> xs = paging::buttonPositions(w, perPage, onPage);
        for (int i = 0; i < onPage; ++i)
            m_buttons[first + i]->move(int(std::round(page * w + xs[i] - offset)), y);
    }
    const std::pair<int, int> metrics{currentPage(), pages};
    // This runs for every step of a drag, so the signal is held back until the page or the count
    // really differs.
    if (metrics != m_lastMetrics) {
        m_lastMetrics = metrics;
        emit pageMetricsChanged(metrics.first, metrics.second);
    }
}

void PagedToolbarStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width keeps the page, not the pixel offset.
    if (m_position && !m_snap->state())
        m_position->setOffset(std::min(double(m_lastMetrics.first < 0 ? 0 : m_lastMetrics.first),
                                       double(pageCount() - 1)) *
                              std::max(1, width()));
    // Needed even after setOffset: on page 0 the offset stays 0, so no change signal comes, yet
    // the spacing depends on the width.
    relayout();
}

bool PagedToolbarStrip::isSettling() const {
    return m_snap->state() == QAbstractAnimation::Running;
}

// Ends a drag by gliding to a page. `velocity` is in pixels per second and positive towards later
// pages.
void PagedToolbarStrip::settle(double velocity) {
    if (!m_position)
        return;
    const double pixels = m_position->offset();
    // A fling can aim several pages ahead, so the target is cut to the pages there are.
    const double target = std::clamp(
        paging::targetPixels(pixels, width(), velocity, kToleranceVelocity), 0.0, maxOffset());
    // Already on the page and nearly still: no animation is needed.
    if (std::abs(target - pixels) < kToleranceDistance && std::abs(velocity) < kToleranceVelocity)
        return;
    // Stopped first, so that the new run starts from where the strip is now.
    m_snap->stop();
    m_snap->setStartValue(pixels);
    m_snap->setEndValue(target);
    m_snap->start();
}

void PagedToolbarStrip::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    // The stronger axis decides, so an ordinary vertical wheel turns pages as well.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (step == 0 || !m_position)
        return;
    // One event turns one page, however large its delta: -120 goes to the next, 120 to the
    // previous. The page is taken from the present offset, so a step during a snap counts from the
    // page nearest at that moment, not from the snap's target.
    const int page = std::clamp(currentPage() + (step < 0 ? 1 : -1), 0, pageCount() - 1);
    m_snap->stop();
    m_snap->setStartValue(m_position->offset());
    m_snap->setEndValue(double(page) * std::max(1, width()));
    m_snap->start();
    event->accept();
}

// Handles touches for the strip and its buttons together. Accepting them keeps Qt from making
// mouse events out of them, so the buttons get no click of their own and a tap has to be turned
// into one here.
bool PagedToolbarStrip::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty() || !m_position)
            return true;
        // Only the first reported finger counts; others neither scroll nor tap.
        const QEventPoint& point = touch->points().first();
        const double x = point.globalPosition().x();
        const qint64 now = m_clock.elapsed();
        if (event->type() == QEvent::TouchBegin) {
            // Touching a gliding strip catches it where it is, and the drag goes on from that
            // offset.
            m_snap->stop();
            m_dragging = true;
            m_dragStartX = m_lastX = x;
            m_dragStartOffset = m_position->offset();
            m_lastMs = now;
            m_velocity = 0;
            m_travel = 0;
        } else if (m_dragging && event->type() == QEvent::TouchUpdate) {
            // Previous minus current, so a finger moving left gives a positive speed, just as it
            // makes the offset grow: 12 pixels in 16 ms are 750 per second. Two events in the same
            // millisecond would divide by zero and keep the earlier speed.
            if (now > m_lastMs)
                m_velocity = (m_lastX - x) * 1000.0 / double(now - m_lastMs);
            m_lastX = x;
            m_lastMs = now;
            // The farthest distance counts, not the final one, so dragging away and back again is
            // no tap.
            m_travel = std::max(m_travel, std::abs(x - m_dragStartX));
            // Measured from the start of the drag, so rounding does not add up, and clamped so the
            // strip cannot be pulled past its first or last page.
            m_position->setOffset(
                std::clamp(m_dragStartOffset + (m_dragStartX - x), 0.0, maxOffset()));
        } else if (m_dragging) {
            m_dragging = false;
            // A cancelled touch never clicks, and neither does a finger that moved 8 pixels or
            // more. A tap on a gap finds no button and does nothing.
            if (event->type() == QEvent::TouchEnd && m_travel < 8) {
                // A tap: the button under the finger.
                if (auto* button = qobject_cast<QToolButton*>(
                        childAt(point.position().toPoint()));
                    button && button->isEnabled())
                    button->click();
            }
            // The speed is that of the last move. A finger that then rested for more than 100 ms
            // is no longer flinging, so it settles as a slow release. This runs after a tap too,
            // since the touch may have stopped a snap halfway.
            settle(now - m_lastMs > 100 ? 0 : m_velocity);
        }
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

NoteEditorPrimaryToolbar::NoteEditorPrimaryToolbar(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("primaryToolbar-inner"));
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    const AppTheme& theme = AppTheme::current();
    setThemeColor(this, QPalette::Window, &AppColorScheme::surface);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_left = makeIconButton(this, QStringLiteral("commandPanelButton"));
    // The side buttons are squares of the full bar height, larger than those in the strip.
    m_left->setFixedSize(kHeight, kHeight);
    keepTranslated(m_left, [button = m_left] {
        button->setToolTip(QCoreApplication::translate("KeyboardToolbar", "Command panel"));
    });
    m_left->setIcon(toolIcon(icons::commandKey(), 20,
                             theme.iconColor.value_or(theme.colors.onSurfaceVariant),
                             theme.colors.onSurfaceVariant));
    connect(m_left, &QToolButton::clicked, this, [this] {
        if (m_inputs.notifier)
            m_inputs.notifier->openCommandPanel();
    });
    row->addWidget(m_left);
    // The scroll position comes from outside, so the page does not depend on the life of this
    // widget.
    m_strip = new PagedToolbarStrip(m_inputs.scrollPosition, this);
    row->addWidget(m_strip, 1);
    m_right = makeIconButton(this, QStringLiteral("rightActionButton"));
    m_right->setFixedSize(kHeight, kHeight);
    connect(m_right, &QToolButton::clicked, this, [this] { runRightAction(); });
    // setGraphicsEffect hands the effect to the button. It rests at full opacity and is animated
    // only when the action changes.
    auto* opacity = new QGraphicsOpacityEffect(m_right);
    opacity->setOpacity(1.0);
    m_right->setGraphicsEffect(opacity);
    m_rightFade = new QPropertyAnimation(opacity, "opacity", this);
    m_rightFade->setDuration(180);
    m_rightFade->setStartValue(0.0);
    m_rightFade->setEndValue(1.0);
    m_rightFade->setEasingCurve(QEasingCurve::OutCubic);
    row->addWidget(m_right);
    m_indicator = new QVariantAnimation(this);
    m_indicator->setDuration(220);
    m_indicator->setEasingCurve(QEasingCurve::OutCubic);
    m_indicator->setStartValue(0.0);
    m_indicator->setEndValue(1.0);
    connect(m_indicator, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_strip, &PagedToolbarStrip::pageMetricsChanged, this, [this](int page, int count) {
        // Only a move between pages of an unchanged count is faded. From page 0 to 1 of 3, segment
        // 0 fades out while 1 fades in; when the count changes, the segments have new widths and
        // -1 makes the indicator jump.
        m_previousPage = count == m_pageCount && page != m_page ? m_page : -1;
        m_page = page;
        m_pageCount = count;
        if (m_previousPage >= 0)
            m_indicator->start();
        update();
    });
    // The right action can change without a click on the bar, so its signal triggers a refresh as
    // well.
    if (m_inputs.rightAction)
        connect(m_inputs.rightAction, &PrimaryToolbarRightActionController::changed, this,
                [this] { refresh(); });
    // The buttons' texts follow the language too.
    keepTranslated(this, [this] { refresh(); });
}

// Rebuilds the strip and the right button from the editor's present state. Without a command
// manager the context keeps its defaults and the last action stays.
void NoteEditorPrimaryToolbar::refresh() {
    EditorCommandManager* commands = m_inputs.commands;
    PrimaryToolbarContext context;
    if (commands) {
        const QList<AstTag>& tags = commands->editor().ancestorTags();
        context.templateActive = commands->showTemplateContextButtons();
        context.canTemplatePrev = commands->canTemplatePrev();
        context.canTemplateNext = commands->canTemplateNext();
        context.task = TaskManager::calculateTaskState(tags);
        context.footnote = commands->footnoteManager().resolve(tags).kind;
        context.canUndo = commands->canUndo();
        context.canRedo = commands->canRedo();
        if (m_inputs.rightAction) {
            const LinearSelection selection = commands->editor().selection();
            // Kept in a member because runRightAction uses it: a click does what the icon shows,
            // even if the selection has moved since.
            m_action = m_inputs.rightAction->resolveAction(selection.base, selection.extent);
        }
    }
    // Tells the button list to leave out undo while the right button offers it.
    context.rightAction = m_action;
    // Nothing has been shown before the first refresh, so the button then appears without a fade.
    if (m_shownAction && *m_shownAction != m_action) {
        // A new action fades in over the old place.
        m_rightFade->stop();
        m_rightFade->start();
    }
    m_shownAction = m_action;
    m_strip->setButtons(primaryToolbarButtons(context),
                        [this](const QString& action) { runAction(action); });

    const AppTheme& theme = AppTheme::current();
    const QColor color = theme.iconColor.value_or(withAlpha(theme.colors.onSurfaceVariant, 0.8));
    const QColor disabled = withAlpha(color, 0.38);
    switch (m_action) {
    case PrimaryToolbarRightAction::copy:
        m_right->setIcon(toolIcon(icons::copy(), 20, color, disabled));
        m_right->setToolTip(
            QCoreApplication::translate("KeyboardToolbar", "Copy (system clipboard)"));
        m_right->setEnabled(true);
        break;
    case PrimaryToolbarRightAction::paste:
        m_right->setIcon(toolIcon(icons::paste(), 20, color, disabled));
        m_right->setToolTip(QCoreApplication::translate("KeyboardToolbar", "Paste"));
        m_right->setEnabled(true);
        break;
    case PrimaryToolbarRightAction::undo:
        m_right->setIcon(toolIcon(icons::undo(), 20, color, disabled));
        m_right->setToolTip(QCoreApplication::translate("KeyboardToolbar", "Undo"));
        // Copy and paste stay enabled whatever the state; undo is greyed when there is nothing to
        // take back.
        m_right->setEnabled(context.canUndo);
        break;
    }
}

// Runs the action string of a strip button. An unknown name does nothing but refresh.
void NoteEditorPrimaryToolbar::runAction(const QString& action) {
    EditorCommandManager* commands = m_inputs.commands;
    if (action.startsWith(QLatin1String("dispatch:"))) {
        // Cuts the 9 characters of the prefix: "dispatch:editor.cmd.redo" would leave
        // "editor.cmd.redo".
        const QString id = action.mid(9);
        if (m_inputs.dispatch)
            m_inputs.dispatch(id);
        else if (commands)
            commands->runCommand(id);
    } else if (action == QLatin1String("cursorPanel")) {
        if (m_inputs.notifier)
            m_inputs.notifier->openCursorTouchpad();
    } else if (commands) {
        if (action == QLatin1String("copy"))
            commands->copy();
        else if (action == QLatin1String("cut"))
            commands->cut();
        else if (action == QLatin1String("paste"))
            fireAndForget(commands->paste(), QStringLiteral("[NOTE] toolbar paste"));
        else if (action == QLatin1String("redo"))
            commands->redo();
        else if (action == QLatin1String("undo"))
            commands->undo();
    }
    // Updates the undo, redo and context buttons. This replaces the very button whose click is
    // running, which setButtons allows for by deleting it later. A paste may still be under way
    // here.
    refresh();
}

namespace {
// Reports the paste only once it has finished. The controller can be destroyed during the wait, so
// it is held by a guarded pointer and the report is dropped if it is gone.
QCoro::Task<void> pasteThenReport(EditorCommandManager* commands,
                                  QPointer<PrimaryToolbarRightActionController> controller) {
    co_await commands->paste();
    if (controller)
        controller->onRightPasteExecuted();
}
} // namespace

// Acts on the action chosen by the last refresh and does not resolve it again.
void NoteEditorPrimaryToolbar::runRightAction() {
    EditorCommandManager* commands = m_inputs.commands;
    if (!commands)
        return;
    switch (m_action) {
    case PrimaryToolbarRightAction::copy:
        commands->copy();
        break;
    case PrimaryToolbarRightAction::paste:
        fireAndForget(pasteThenReport(commands, m_inputs.rightAction),
                      QStringLiteral("[NOTE] toolbar paste"));
        break;
    case PrimaryToolbarRightAction::undo:
        commands->undo();
        break;
    }
    refresh();
}

// Paints on the bar itself, beneath its child widgets.
void NoteEditorPrimaryToolbar::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    const AppColorScheme& colors = AppTheme::current().colors;
    const QColor divider = withAlpha(colors.outlineVariant, 0.65);
    // Dividers of the side panels.
    painter.fillRect(QRectF(m_left->geometry().right() + 1 - 0.5, 0, 0.5, height()), divider);
    painter.fillRect(QRectF(m_right->geometry().left(), 0, 0.5, height()), divider);
    // The page indicator along the top edge.
    const int count = std::max(1, m_pageCount);
    // The segments share the full width, side buttons included: 360 wide with 3 pages gives 120
    // each.
    const double segment = double(width()) / count;
    const QColor active = withAlpha(colors.primary, 0.5);
    const QColor inactive = withAlpha(colors.outlineVariant, 0.45);
    // With no fade running the weight is 1, so the current page shows in its full colour.
    const double t = m_indicator->state() == QAbstractAnimation::Running
                         ? m_indicator->currentValue().toDouble()
                         : 1.0;
    // Blends the two colours channel by channel, alpha included: 0 gives the inactive one, 1 the
    // active one.
    auto mix = [&](double w) {
        return QColor::fromRgbF(
            float(inactive.redF() + (active.redF() - inactive.redF()) * w),
            float(inactive.greenF() + (active.greenF() - inactive.greenF()) * w),
            float(inactive.blueF() + (active.blueF() - inactive.blueF()) * w),
            float(inactive.alphaF() + (active.alphaF() - inactive.alphaF()) * w));
    };
    for (int i = 0; i < count; ++i) {
        // The two weights add up to 1 during a fade: at 0.25 the new page has 0.25 and the old one
        // 0.75, and the rest stay inactive. A previous page of -1 matches no segment.
        const double weight = i == m_page ? t : (i == m_previousPage ? 1 - t : 0);
        painter.fillRect(QRectF(i * segment, 0, segment, 2), mix(weight));
    }
}
