/*
 * Builds the panel with three tabs (template and punctuation keys, caret controls, user commands)
 * and turns taps and drags in it into editor edits. A key tap runs a template through the command
 * manager, which may then bring the keyboard back; the caret tab works on the linear selection
 * behind the touchpad adapter. The tab bar's current index leads: a swipe or a jump from the
 * notifier only sets that index, and handleTabChange then carries it to the pages, the notifier
 * and the selection mode. Selection mode is the state shared by the caret buttons, the touchpad
 * tracker and the styling. The free functions hold the grid, key and command-result rules without
 * any widgets.
 */
#include "widgets/editor/keyboard_toolbar/note_editor_secondary_toolbar.h"

#include "widgets/common/literal_ampersands.h"

#include "platform/logger.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/command_palette/command_icons.h"
#include "widgets/common/single_touch.h"
#include "widgets/editor/engine/editor_command_manager.h"
#include "widgets/editor/engine/footnote_task.h"
#include "widgets/editor/engine/template_session.h"
#include "widgets/editor/keyboard_toolbar/keyboard_toolbar_icons.h"
#include "widgets/editor/keyboard_toolbar/note_editor_toolbar_notifier.h"
#include "widgets/editor/note_editor_cursor_touchpad_adapter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace icons = keyboard_toolbar_icons;

// Maps the text a user command returned to a panel action, ignoring case but not surrounding
// spaces. Returns false when the text matches none of the names, so the caller can tell a plain
// result from one that was consumed.
bool applyUserCommandResult(const QString& result, NoteEditorToolbarNotifier& notifier,
                            const std::function<void()>& openFindReplace) {
    const QString r = result.toLower();
    if (r == QLatin1String("keyboard"))
        notifier.showKeyboard();
    else if (r == QLatin1String("command_panel"))
        notifier.openCommandPanel();
    else if (r == QLatin1String("extended_command_panel"))
        notifier.openExtendedPanel();
    else if (r == QLatin1String("cursor_touchpad"))
        notifier.openCursorTouchpad();
    else if (r == QLatin1String("find_replace")) {
        // A missing callback still counts as handled: the function returns true and nothing opens.
        if (openFindReplace)
            openFindReplace();
    } else
        return false;
    return true;
}

// Whole cells that fit in the width, and at least one, so that callers can divide by the result
// even for a width of zero or less than one cell.
int regularGridColumns(double width) {
    return std::max(int(std::floor(width / NoteEditorSecondaryToolbar::kCellSize)), 1);
}

// Gives each cell a {row, column} in reading order, and starts each non-empty group on a fresh
// row. Groups of 5 and 8 at 6 columns: the first takes slots 0 to 4, the slot then moves from 5 to
// 6, and the second fills row 1 and the first two cells of row 2. The result is flat, so the n-th
// entry belongs to the n-th cell over all the groups.
QList<std::pair<int, int>> regularGridPlacement(const QList<int>& groupSizes, int columns) {
    columns = std::max(1, columns);
    QList<std::pair<int, int>> placement;
    int slot = 0;
    for (int size : groupSizes) {
        // An empty group must not touch the slot, or it would push the next group down for
        // nothing.
        if (size <= 0)
            continue;
        // Rounds the slot up to the next multiple of columns; a slot already at the start of a row
        // stays, which keeps blank rows out.
        if (slot % columns != 0)
            slot += columns - slot % columns;
        for (int i = 0; i < size; ++i, ++slot)
            placement.append({slot / columns, slot % columns});
    }
    return placement;
}

// Turns a text with one key per line into {label, template source} pairs. A single character
// inserts itself. Two characters are taken as an opening and a closing mark: "()" keeps the label
// "()" and gets the source "(${1})${2}", with one hole between the marks and one after them. Empty
// lines and longer entries are dropped, so a trailing newline in the text does no harm.
QList<std::pair<QString, QString>> punctuationKeys(const QString& lines) {
    QList<std::pair<QString, QString>> keys;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (entry.size() == 1)
            keys.append({entry, entry});
        else if (entry.size() == 2)
            keys.append({entry, entry.left(1) + QStringLiteral("${1}") + entry.mid(1) +
                                    QStringLiteral("${2}")});
    }
    return keys;
}

namespace {

// Takes the colour by value, so the theme's own colour stays as it is.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// Describes one key before its button exists. A non-empty svg makes it an icon cell, and label and
// labelColor are then ignored.
struct RegularCell {
    QString objectName;
    QString svg;   // icon cells
    QString label; // text cells
    QColor labelColor;
    std::function<void()> onTap;
};

// Square cells laid out by regularGridPlacement at the width the grid gets.
class RegularGrid final : public QWidget {
public:
    explicit RegularGrid(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("secondaryRegularGrid"));
    }
    // Appends one group and lays the whole grid out again. The size recorded in m_groups must
    // match the number of buttons added to m_cells, since relayout pairs the two by position.
    void addGroup(const QList<RegularCell>& cells) {
        if (cells.isEmpty())
            return;
        m_groups << int(cells.size());
        for (const RegularCell& cell : cells) {
            auto* button = new QToolButton(this);
            button->setObjectName(cell.objectName);
            button->setAutoRaise(true);
            // Keys must not take the focus, or a tap would pull it away from the widget being
            // typed in.
            button->setFocusPolicy(Qt::NoFocus);
            if (!cell.svg.isEmpty()) {
                button->setIcon(CommandIcon::icon(cell.svg, 22));
                button->setIconSize(QSize(22, 22));
            } else {
                button->setText(literalAmpersands(cell.label));
                QFont font(QStringLiteral("Source Code Pro"));
                font.setPixelSize(18);
                font.setWeight(QFont::Bold);
                button->setFont(font);
                QPalette pal = button->palette();
                pal.setColor(QPalette::ButtonText, cell.labelColor);
                button->setPalette(pal);
            }
            // The connection keeps its own copy of the handler, so the cell list can be a
            // temporary.
            QObject::connect(button, &QToolButton::clicked, this, cell.onTap);
            m_cells << button;
        }
        relayout();
    }
    // Runs the same placement as relayout, so the height always fits the rows drawn. Rows only
    // grow along the placement, which is why the last entry tells their count; without groups the
    // height is 0.
    int heightForWidth(int width) const override {
        const auto placement = regularGridPlacement(m_groups, regularGridColumns(width));
        const int rows = placement.isEmpty() ? 0 : placement.last().first + 1;
        return rows * cellSide(width);
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    // Stretches the cells to share out the width that whole columns leave over. With 7 columns in
    // 365 pixels the side is 52, and the 1 pixel lost to integer division stays empty at the
    // right.
    static int cellSide(int width) {
        return std::max(1, width / regularGridColumns(width));
    }
    // Places each button at its slot, then pins the minimum height to the rows needed. The scroll
    // area resizes the grid to its viewport, so without that minimum the grid would be squeezed to
    // the visible height and the lower rows could not be scrolled to.
    void relayout() {
        const int side = cellSide(width());
        const auto placement = regularGridPlacement(m_groups, regularGridColumns(width()));
        for (int i = 0; i < m_cells.size() && i < placement.size(); ++i)
            m_cells[i]->setGeometry(placement[i].second * side, placement[i].first * side, side,
                                    side);
        setMinimumHeight(heightForWidth(width()));
    }
    // Group sizes in the order they were added; their sum equals the size of m_cells.
    QList<int> m_groups;
    QList<QToolButton*> m_cells;
};

// The round touchpad: a drag moves the caret like a trackpad. Touch input only.
class TouchpadButton final : public QWidget {
public:
    TouchpadButton(std::function<void(QPointF)> start, std::function<void(QPointF)> update,
                   std::function<void()> end, QWidget* parent)
        : QWidget(parent), m_start(std::move(start)), m_update(std::move(update)),
          m_end(std::move(end)) {
        setObjectName(QStringLiteral("cursorTouchpad"));
        setAttribute(Qt::WA_AcceptTouchEvents);
        setFixedSize(NoteEditorSecondaryToolbar::kTouchpadSize,
                     NoteEditorSecondaryToolbar::kTouchpadSize);
    }
    // Affects the painting only. Whoever changes it has to call update(), as restyleCursorTab
    // does.
    bool selectionMode = false;

protected:
    // Offers the event to the single-touch router first, with the three callbacks; what the router
    // does not take goes on to the normal widget handling.
    bool event(QEvent* event) override {
        return routeSingleTouch(event, m_start, m_update, m_end) || QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppColorScheme& colors = AppTheme::current().colors;
        const double border = selectionMode ? 2 : 1;
        painter.setPen(QPen(selectionMode ? colors.primary : withAlpha(colors.outlineVariant, 0.35),
                            border));
        painter.setBrush(withAlpha(colors.surfaceContainerHighest, 0.7));
        // The pen is centred on the outline, so the ellipse is drawn in by half its width (1 pixel
        // for the 2-pixel border); otherwise the edge would be cut off at the widget's bounds.
        painter.drawEllipse(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2,
                                                    -border / 2));
        const QPixmap cursor = CommandIcon::pixmap(
            icons::textCursor(), 26, withAlpha(colors.onSurfaceVariant, 0.7), devicePixelRatioF());
        // The source rectangle counts the pixmap's own pixels and the target logical ones, so a
        // pixmap rendered for a dense screen still comes out 26 wide.
        painter.drawPixmap(QRectF((width() - 26) / 2.0, (height() - 26) / 2.0, 26, 26), cursor,
                           QRectF(cursor.rect()));
    }

private:
    std::function<void(QPointF)> m_start;
    std::function<void(QPointF)> m_update;
    std::function<void()> m_end;
};

// The tab pages under a finger: a horizontal swipe turns the tab, a vertical drag scrolls the
// page, and a tap reaches the key or row under it as a click. Mouse input is left alone; the
// touchpad takes its own touches, so a drag on it never turns the tab.
class SwipePages final : public QStackedWidget {
public:
    // A touch that never got this many pixels away from its start counts as a tap.
    static constexpr int kTapSlop = 10;
    // Sideways distance a release must exceed to turn the tab. A sideways drag between the two
    // limits does nothing.
    static constexpr int kSwipeDistance = 60;

    // The callback receives +1 for the next tab and -1 for the previous one; this class does not
    // change the page itself.
    SwipePages(std::function<void(int step)> onSwipe, QWidget* parent)
        : QStackedWidget(parent), m_onSwipe(std::move(onSwipe)) {
        setAttribute(Qt::WA_AcceptTouchEvents);
    }

protected:
    // Follows one finger, the first point of each touch event. Scrolling happens during the
    // updates, while taps and swipes are decided at the release: a move of (-80, 20) turns to the
    // next tab, (-40, 5) does nothing, and (20, -80) has only scrolled. A cancelled touch ends
    // without a tap or a swipe.
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            break;
        default:
            return QStackedWidget::event(event);
        }
        auto* touch = static_cast<QTouchEvent*>(event);
        // Accepted before the check for points, because Qt sends no updates or end for a touch
        // whose begin was ignored.
        event->accept();
        if (touch->points().isEmpty())
            return true;
        const QPointF at = touch->points().first().position();
        if (event->type() == QEvent::TouchBegin) {
            m_start = m_last = at;
            m_travel = 0;
            return true;
        }
        // Keeps the greatest distance reached rather than the final one, so a finger that wanders
        // off and comes back to its start is not taken for a tap.
        m_travel = std::max(m_travel, QLineF(m_start, at).length());
        if (event->type() == QEvent::TouchUpdate) {
            const double dy = at.y() - m_last.y();
            // The axis is judged by the whole move since the start, while the scroll step uses
            // only the move since the last event. A slightly slanted step in the middle of a
            // vertical drag therefore does not interrupt it.
            if (std::abs(at.y() - m_start.y()) > std::abs(at.x() - m_start.x()) &&
                currentWidget()) {
                // The page may be a scroll area itself, as the regular tab is, or contain one; a
                // page without any just does not scroll.
                auto* scroll = qobject_cast<QScrollArea*>(currentWidget());
                if (!scroll)
                    scroll = currentWidget()->findChild<QScrollArea*>();
                if (scroll)
                    scroll->verticalScrollBar()->setValue(
                        scroll->verticalScrollBar()->value() - int(std::round(dy)));
            }
            // Updated for sideways moves too, so that a drag which turns vertical scrolls on from
            // there instead of jumping by the distance covered before.
            m_last = at;
            return true;
        }
        if (event->type() == QEvent::TouchCancel)
            return true;
        // Measured from start to release. A finger moving left gives a negative x and so step 1,
        // as if the next page were pulled in from the right.
        const QPointF move = at - m_start;
        if (m_travel < kTapSlop) {
            tap(m_start.toPoint());
        } else if (std::abs(move.x()) > kSwipeDistance && std::abs(move.x()) > std::abs(move.y())) {
            m_onSwipe(move.x() < 0 ? 1 : -1);
        }
        return true;
    }

private:
    // Replays a tap as a left-button press and release on the deepest child under the point, which
    // is what makes a button there emit clicked. A tap on a spot without a child is dropped.
    void tap(QPoint at) {
        QWidget* target = childAt(at);
        if (!target)
            return;
        // A mouse event carries its position in the receiver's coordinates, and a button checks
        // the release against its own rectangle, so the point has to be mapped from the pages to
        // the target.
        const QPointF local = target->mapFrom(this, QPointF(at));
        const QPointF global = mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QPointer<QWidget> alive(target);
        if (!alive)
            return;
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    std::function<void(int)> m_onSwipe;
    // Where the finger went down; also the point a tap is delivered to.
    QPointF m_start;
    QPointF m_last;
    // Greatest distance from m_start during this touch, reset at each begin.
    double m_travel = 0;
};

} // namespace

// m_notifier reads from m_inputs because the parameter has already been moved from; this needs
// m_inputs to be declared before m_notifier in the class. The tracker, the pages and the tab bar
// are all made here before any signal is connected.
NoteEditorSecondaryToolbar::NoteEditorSecondaryToolbar(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_notifier(m_inputs.notifier) {
    setObjectName(QStringLiteral("secondaryToolbar"));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    const AppTheme& theme = AppTheme::current();
    setThemeColor(this, QPalette::Window, &AppColorScheme::surface);

    // Without a touchpad adapter there is no tracker; the pad is still shown, but its drags do
    // nothing.
    if (m_inputs.touchpad)
        m_tracker = std::make_unique<CursorTouchpadTracker>(m_inputs.touchpad);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto hairline = [this, &theme] {
        auto* line = new QWidget(this);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        p.setColor(QPalette::Window, withAlpha(theme.colors.outlineVariant, 0.5));
        line->setPalette(p);
        return line;
    };
    column->addWidget(hairline());
    m_pages = new SwipePages(
        [this](int step) {
            // Only the tab bar is moved here, and its signal brings the page along. The clamp
            // makes a swipe past the first or last tab keep the current index, for which no signal
            // is sent. m_tabBar is created further down, which is fine since this runs on a swipe
            // only.
            const int next = std::clamp(m_tabBar->currentIndex() + step, 0, 2);
            m_tabBar->setCurrentIndex(next);
        },
        this);
    m_regular = buildRegularTab();
    m_cursor = buildCursorTab();
    m_userCommands = new NoteUserCommandsPanel(
        m_inputs.loadUserCommands,
        [this](QWidget*, const QString& runKey) {
            if (m_inputs.runUserCommand)
                m_inputs.runUserCommand(runKey);
        },
        this);
    // The pages must be added in the same order as the tabs below, since both are addressed by the
    // same index.
    m_pages->addWidget(m_regular);
    m_pages->addWidget(m_cursor);
    m_pages->addWidget(m_userCommands);
    column->addWidget(m_pages, 1);
    column->addWidget(hairline());
    m_tabBar = new QTabBar(this);
    m_tabBar->setObjectName(QStringLiteral("secondaryTabBar"));
    m_tabBar->setFocusPolicy(Qt::NoFocus);
    m_tabBar->setExpanding(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->addTab(tr("Regular"));
    m_tabBar->addTab(tr("Cursor"));
    m_tabBar->addTab(tr("Extended"));
    m_tabBar->setFixedHeight(int(std::round(DesktopCompactContext::listTabBarHeight(theme))));
    column->addWidget(m_tabBar);

    // The first tab is set on both widgets before currentChanged is connected, so it is not
    // reported to the notifier as a choice of the user. An initialTab outside 0 to 2 is moved to
    // the nearest end.
    m_lastTab = std::clamp(m_inputs.initialTab, 0, 2);
    m_tabBar->setCurrentIndex(m_lastTab);
    m_pages->setCurrentIndex(m_lastTab);
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) { handleTabChange(index); });
    if (m_notifier) {
        connect(m_notifier, &NoteEditorToolbarNotifier::secondaryTabJumped, this,
                [this] { followNotifierTab(); });
        // Runs after the connection, so the notifier's index wins over initialTab and takes the
        // normal path through handleTabChange.
        followNotifierTab();
    }
}

NoteEditorSecondaryToolbar::~NoteEditorSecondaryToolbar() {
    // A drag in progress is dropped without moving the caret.
    if (m_tracker)
        m_tracker->stop(false);
}

int NoteEditorSecondaryToolbar::currentTab() const {
    return m_tabBar->currentIndex();
}

// Moves the tab bar to the notifier's index, held within the three tabs. The page is not touched
// here; handleTabChange does that when the bar reports the change.
void NoteEditorSecondaryToolbar::followNotifierTab() {
    if (!m_notifier)
        return;
    const int index = std::clamp(m_notifier->secondaryTabIndex(), 0, 2);
    appLog().debug(QStringLiteral("tabJumpListener: ") +
                   QString::number(m_notifier->secondaryTabIndex()));
    if (index != m_tabBar->currentIndex())
        m_tabBar->setCurrentIndex(index);
}

// The one place where a tab change takes effect, whether it came from a tap, a swipe or a jump.
void NoteEditorSecondaryToolbar::handleTabChange(int index) {
    m_pages->setCurrentIndex(index);
    if (index == m_lastTab)
        return;
    // Stored before the notifier is told, so a call that came back here with the same index would
    // stop at the check above.
    m_lastTab = index;
    if (m_notifier)
        m_notifier->syncSecondaryTabIndexFromUi(index);
    // Leaving a tab ends selection mode.
    setSelectionMode(false);
}

// Keeps the three users of the mode in step: the arrow and line-bound buttons read
// m_selectionMode, the tracker is told for its drags, and the tab is restyled to show it.
void NoteEditorSecondaryToolbar::setSelectionMode(bool on) {
    if (on == m_selectionMode)
        return;
    m_selectionMode = on;
    if (m_tracker)
        m_tracker->setSelectionMode(on);
    restyleCursorTab();
}

// Runs a key's template and then decides whether the keyboard comes back. The panel's command keys
// pass focusKeyboard as true and always ask for it; punctuation keys pass false and leave the
// decision to the template session.
void NoteEditorSecondaryToolbar::applyTemplateSource(const QString& source,
                                                     const std::optional<QString>& linePrefix,
                                                     bool numbered, bool focusKeyboard) {
    if (!m_inputs.commands)
        return;
    // Has to come before the session is read below, since that check is about the state after the
    // template was applied.
    m_inputs.commands->applyTemplate(source, linePrefix, numbered);
    // A plain punctuation key leaves the panel open; placeholders want typing.
    const bool hasHoles = m_inputs.commands->templateManager().session().isActive();
    if ((focusKeyboard || hasHoles) && m_notifier)
        m_notifier->showKeyboard();
}

QWidget* NoteEditorSecondaryToolbar::buildRegularTab() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("secondaryRegularTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Gives the grid the viewport's width, from which it works out its columns.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* grid = new RegularGrid(scroll);
    const AppTheme& theme = AppTheme::current();

    // One template key: the id completes the object name, and source is the text with its numbered
    // holes. The prefix is set for keys that mark the start of a line, and numbered only for the
    // ordered list.
    struct Def {
        const char* id;
        QString svg;
        const char* source;
        std::optional<QString> prefix;
        bool numbered = false;
    };
    auto cmdSvg = [](const char* id) {
        return EditorCommandIcons::requireSvg(QStringLiteral("editor.cmd.") + QLatin1String(id));
    };
    auto cells = [this](const QList<Def>& defs) {
        QList<RegularCell> out;
        for (const Def& def : defs) {
            RegularCell cell;
            cell.objectName = QStringLiteral("editor.cmd.") + QLatin1String(def.id);
            cell.svg = def.svg;
            const QString source = QString::fromUtf8(def.source);
            // Copied out of the definition, because the list is a temporary that is gone long
            // before the key is tapped.
            const std::optional<QString> prefix = def.prefix;
            const bool numbered = def.numbered;
            cell.onTap = [this, source, prefix, numbered] {
                applyTemplateSource(source, prefix, numbered, true);
            };
            out << cell;
        }
        return out;
    };
    grid->addGroup(cells({
        {"bold", cmdSvg("bold"), "**${1}**${2}", std::nullopt},
        {"italic", cmdSvg("italic"), "*${1}*${2}", std::nullopt},
        {"inline_code", cmdSvg("inline_code"), "`${1}`${2}", std::nullopt},
        {"inline_formula", icons::label(QStringLiteral("$")), "$ ${1} $${2}", std::nullopt},
        {"strikethrough", cmdSvg("strikethrough"), "~~${1}~~${2}", std::nullopt},
    }));
    grid->addGroup(cells({
        {"unordered_list", cmdSvg("unordered_list"), "- ${1}", QStringLiteral("- ")},
        {"ordered_list", cmdSvg("ordered_list"), "1. ${1}", std::nullopt, true},
        {"blockquote", cmdSvg("blockquote"), "> ${1}", QStringLiteral("> ")},
        {"code_block", cmdSvg("code_block"), "```${1}\n${2}\n```${3}", std::nullopt},
        {"formula_block", cmdSvg("formula_block"), "$$\n${1}\n$$${2}", std::nullopt},
        {"table", cmdSvg("table"), "| A | B |\n| - | - |\n| 1 | 2 |", std::nullopt},
        {"horizontal_rule", cmdSvg("horizontal_rule"), "\n---\n\n", std::nullopt},
        {"footnote", cmdSvg("footnote"), "[^${1}]${2}", std::nullopt},
    }));
    grid->addGroup(cells({
        {"heading1", cmdSvg("heading1"), "# ", QStringLiteral("# ")},
        {"heading2", cmdSvg("heading2"), "## ", QStringLiteral("## ")},
        {"heading3", cmdSvg("heading3"), "### ", QStringLiteral("### ")},
        {"heading4", icons::label(QStringLiteral("H4")), "#### ", QStringLiteral("#### ")},
    }));
    QList<RegularCell> links = cells({{"link", cmdSvg("link"), "[{$2:title}]({$1:url})${3}",
                                       std::nullopt}});
    // Built by hand, since this key dispatches an editor command instead of applying a template;
    // it is inserted by position so that it stands between the link and the task list.
    RegularCell image;
    image.objectName = QStringLiteral("editor.cmd.insert_image");
    image.svg = cmdSvg("insert_image");
    image.onTap = [this] {
        if (m_inputs.dispatch)
            m_inputs.dispatch(QStringLiteral("editor.cmd.insert_image"));
    };
    links << image;
    links << cells({{"task_list", cmdSvg("task_list"), "- [ ] ${1}", QStringLiteral("- [ ] ")},
                    {"todo_checked", icons::checkedBox(), "- [x] ${1}", QStringLiteral("- [x] ")}});
    grid->addGroup(links);

    // Turns a key list into text cells. They pass no line prefix and do not force the keyboard, so
    // several marks can be tapped one after another.
    auto textCells = [this](const QString& text, const QColor& color) {
        QList<RegularCell> out;
        for (const auto& [label, source] : punctuationKeys(text)) {
            RegularCell cell;
            cell.objectName = QStringLiteral("key:") + label;
            cell.label = label;
            cell.labelColor = color;
            cell.onTap = [this, source] { applyTemplateSource(source, std::nullopt, false, false); };
            out << cell;
        }
        return out;
    };
    // One character per line, each inserted as it is; the doubled backslash is a single one in the
    // text.
    grid->addGroup(textCells(
        QStringLiteral("#\n*\n-\n_\n=\n+\n|\n$\n!\n`\n~\n\\\n[\n]\n(\n)\n<\n>\n{\n}\n"),
        withAlpha(theme.colors.primary, theme.isDark() ? 0.8 : 1.0)));
    // Mostly pairs: "（）" becomes "（${1}）${2}", while the lone "、" inserts itself.
    grid->addGroup(textCells(QStringLiteral("（）\n《》\n【】\n〖〗\n、\n「」\n『』\n"),
                             theme.colors.onSurfaceVariant));
    scroll->setWidget(grid);
    return scroll;
}

// Builds the caret controls: four buttons on top, the touchpad in the middle, a hint and the mode
// toggle below. Icons and colours are left out here and filled in by restyleCursorTab at the end,
// once the widgets it styles exist.
QWidget* NoteEditorSecondaryToolbar::buildCursorTab() {
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("secondaryCursorTab"));
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(12, 4, 12, 12);
    auto* top = new QHBoxLayout;
    auto corner = [this, tab](const QString& name, const QString& tooltip, QString svg,
                              std::function<void()> onTap) {
        auto* button = new QToolButton(tab);
        button->setObjectName(name);
        button->setToolTip(tooltip);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(54, 54);
        // The svg is kept on the button because the icon is rendered anew, in another size and
        // colour, whenever the mode changes.
        button->setProperty("svg", svg);
        connect(button, &QToolButton::clicked, this, std::move(onTap));
        m_cornerButtons << button;
        return button;
    };
    top->addWidget(corner(QStringLiteral("prevLineBound"), tr("Previous line bound"),
                          icons::lineBoundPrev(), [this] { moveToLineBound(false); }));
    top->addStretch(1);
    top->addWidget(corner(QStringLiteral("moveLeft"), tr("Move left one character"),
                          EditorCommandIcons::svgNamed(QStringLiteral("chevronLeft")),
                          [this] { moveCursorByCharacter(-1); }));
    top->addSpacing(4);
    top->addWidget(corner(QStringLiteral("moveRight"), tr("Move right one character"),
                          EditorCommandIcons::svgNamed(QStringLiteral("chevronRight")),
                          [this] { moveCursorByCharacter(1); }));
    top->addStretch(1);
    top->addWidget(corner(QStringLiteral("nextLineBound"), tr("Next line bound"),
                          icons::lineBoundNext(), [this] { moveToLineBound(true); }));
    column->addLayout(top);
    auto* pad = new TouchpadButton(
        [this](QPointF at) {
            // Checked on each call, as the tracker exists only when a touchpad adapter was given.
            if (m_tracker)
                m_tracker->start(at);
        },
        [this](QPointF at) {
            if (m_tracker)
                m_tracker->update(at);
        },
        [this] {
            // Lifting the finger passes true, in contrast to the destructor, which passes false to
            // drop the drag.
            if (m_tracker)
                m_tracker->stop(true);
        },
        tab);
    m_touchpad = pad;
    column->addStretch(1);
    column->addWidget(pad, 0, Qt::AlignCenter);
    column->addStretch(1);
    auto* bottom = new QHBoxLayout;
    auto* hint = new QLabel(tr("Drag I to move cursor"), tab);
    hint->setObjectName(QStringLiteral("touchpadHint"));
    hint->setMaximumWidth(200);
    bottom->addWidget(hint);
    bottom->addStretch(1);
    m_selectionToggle = new QToolButton(tab);
    m_selectionToggle->setObjectName(QStringLiteral("selectionModeToggle"));
    m_selectionToggle->setFocusPolicy(Qt::NoFocus);
    m_selectionToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_selectionToggle->setIconSize(QSize(16, 16));
    connect(m_selectionToggle, &QToolButton::clicked, this,
            [this] { setSelectionMode(!m_selectionMode); });
    bottom->addWidget(m_selectionToggle);
    column->addLayout(bottom);
    restyleCursorTab();
    return tab;
}

// Redraws everything on the caret tab that depends on the mode, with the theme's colours at the
// time of the call. Does nothing until the toggle has been created.
void NoteEditorSecondaryToolbar::restyleCursorTab() {
    if (!m_selectionToggle)
        return;
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& c = theme.colors;
    const bool on = m_selectionMode;
    m_selectionToggle->setText(on ? tr("Selection mode") : tr("Cursor mode"));
    m_selectionToggle->setIcon(CommandIcon::icon(
        on ? icons::checkedBox() : icons::emptyBox(), 16,
        on ? c.primary : withAlpha(c.onSurfaceVariant, 0.9)));
    const QColor background = on ? withAlpha(c.primary, 0.08)
                                 : withAlpha(c.surfaceContainerHighest, 0.6);
    const QColor border = on ? c.primary : withAlpha(c.outlineVariant, 0.5);
    // HexArgb keeps the alpha in the colour strings; the default name format leaves it out, and
    // the translucent background would turn solid.
    m_selectionToggle->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 16px; "
                       "padding: 6px 10px; background: %2; color: %3; }")
            .arg(border.name(QColor::HexArgb), background.name(QColor::HexArgb),
                 withAlpha(c.onSurfaceVariant, 0.7).name(QColor::HexArgb)));
    for (QToolButton* button : m_cornerButtons) {
        const int size = on ? 26 : 24;
        button->setIconSize(QSize(size, size));
        button->setIcon(CommandIcon::icon(button->property("svg").toString(), size,
                                          on ? c.primary : withAlpha(c.onSurfaceVariant, 0.9)));
    }
    // m_touchpad is only ever set to a TouchpadButton, which makes the static cast valid; a null
    // pointer stays null and skips the block.
    if (auto* pad = static_cast<TouchpadButton*>(m_touchpad)) {
        pad->selectionMode = on;
        pad->update();
    }
}

// In selection mode the new selection is worked out from the adapter's text and set there, after
// which the view has to be scrolled explicitly. Otherwise, or without an adapter, the command
// manager's own line-bound moves are used. Both ways need the command manager.
void NoteEditorSecondaryToolbar::moveToLineBound(bool forward) {
    if (!m_inputs.commands)
        return;
    if (m_selectionMode && m_inputs.touchpad) {
        m_inputs.touchpad->setSelection(selection_mode::moveToLineBound(
            m_inputs.touchpad->selection(), m_inputs.touchpad->text(), forward));
        m_inputs.commands->scrollCursorIntoView();
    } else if (forward) {
        m_inputs.commands->moveToNextLineBound();
    } else {
        m_inputs.commands->moveToPrevLineBound();
    }
}

// Moves by delta characters within 0 and the text length. Unlike moveToLineBound it works without
// a command manager, and then only the scrolling is left out.
void NoteEditorSecondaryToolbar::moveCursorByCharacter(int delta) {
    if (delta == 0 || !m_inputs.touchpad)
        return;
    const LinearSelection current = m_inputs.touchpad->selection();
    const int length = m_inputs.touchpad->textLength();
    LinearSelection next;
    if (m_selectionMode) {
        next = selection_mode::moveCharacter(current, delta, length);
    } else {
        // Starts from the selection's extent, so a selected range collapses: extent 7 and delta 1
        // give a caret at 8. With no valid selection the end of the text is the start: in a text
        // of 10, delta -1 gives 9 and delta 1 is held at 10.
        const int from = current.isValid() ? current.extent : length;
        next = LinearSelection::caret(std::clamp(from + delta, 0, length));
    }
    m_inputs.touchpad->setSelection(next);
    if (m_inputs.commands)
        m_inputs.commands->scrollCursorIntoView();
}
