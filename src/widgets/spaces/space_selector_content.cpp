/*
 * Builds a selector whose rows come from two sources behind one position number: positions below
 * the directory count d index m_directoryRows, and the rest go to the tag controller as position -
 * d. Space list changes, filter changes, typed text and tag pages lead to refresh(), which shows
 * the loading, message or list page of the stack. Keys and taps lead to activateAt(), which
 * changes the shared filter state and then dismisses. The constructor draws a first state, and
 * start() opens the tag section afterwards. Focus and scroll requests are set on m_focus and
 * m_scrollGate first and take effect when the list is next updated.
 */
#include "widgets/spaces/space_selector_content.h"
#include "widgets/spaces/space_selector_list.h"

#include "services/repositories/tags_repository.h"
#include "l10n/app_localizations.h"
#include "models/space_id.h"
#include "platform/app_error.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "providers/space_list_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/picker/picker_search_query_history.h"
#include "widgets/common/picker/picker_widgets.h"
#include "widgets/common/progress_ring.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// One frame at 60 Hz.
constexpr int kFrameMs = 16;

// A coroutine of its own, so that spaceId lives in its frame for as long as the request is
// suspended. The tags pointer is borrowed: the repository has to outlive the pages in flight.
QCoro::Task<TagFlatListOut> fetchTagPage(TagsRepository* tags, std::optional<QString> spaceId,
                                         bool isDeleted, quint32 page) {
    co_return co_await tags->flatPage(std::move(spaceId), isDeleted, page);
}

} // namespace

// The order of the steps matters. m_focus is built from m_config, not from the moved-from
// parameter, which works because the header declares m_config first. Directory rows and the
// refresh timer exist before the tag controller, whose callback uses both, and the widgets exist
// before the first refresh().
SpaceSelectorContent::SpaceSelectorContent(ProviderContainer& container, Config config,
                                           QWidget* parent)
    : QWidget(parent), m_container(container), m_config(std::move(config)),
      m_focus(m_config.profile) {
    setObjectName(QStringLiteral("spaceSelectorContent"));
    setFocusPolicy(Qt::StrongFocus);
    const bool overlay = m_config.profile == PickerInteractionProfile::desktopOverlay;
    // Before the tag controller: a page answering during construction would read the rows.
    recomputeDirectoryRows();

    // Gathers bursts of tag section changes into one redraw; onTagSectionChanged() starts it.
    m_tagRefresh = new QTimer(this);
    m_tagRefresh->setSingleShot(true);
    m_tagRefresh->setInterval(kFrameMs);
    connect(m_tagRefresh, &QTimer::timeout, this, [this] { refresh(); });


    // A fetch given in the config wins; the repository is read from the container only when there
    // is none.
    TagFlatLoader::PageFetch fetch = m_config.fetchTags;
    if (!fetch) {
        TagsRepository* tags = &container.read(tagsRepositoryProvider);
        // The lambda is a plain function that passes its capture on as an argument. If it were a
        // coroutine itself, the capture would live in the lambda object and could be gone when the
        // coroutine resumes.
        fetch = [tags](std::optional<QString> spaceId, bool isDeleted, quint32 page) {
            return fetchTagPage(tags, std::move(spaceId), isDeleted, page);
        };
    }
    m_tags = std::make_unique<TagSelectorController>(std::move(fetch),
                                                     [this] { onTagSectionChanged(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_cancelTag = new QToolButton;
    m_cancelTag->setObjectName(QStringLiteral("spaceSelectorCancelTag"));
    m_cancelTag->setAutoRaise(true);
    {
        // A theme without a positive icon size gives 24; otherwise the fraction is dropped, so
        // 20.5 becomes 20.
        const double themed = AppTheme::current().iconSize;
        const int size = themed > 0 ? int(themed) : 24;
        m_cancelTag->setIconSize(QSize(size, size));
        m_cancelTag->setIcon(QIcon(spaceSelectorTagGlyph(size, spaceSelectorMutedColor(), true)));
    }
    m_cancelTag->setToolTip(tr("Cancel tag selection"));
    m_cancelTag->setAccessibleName(m_cancelTag->toolTip());
    // Clicking the button leaves the keyboard focus in the filter field.
    m_cancelTag->setFocusPolicy(Qt::NoFocus);
    m_cancelTag->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(m_cancelTag, &QToolButton::clicked, this, [this] { cancelTagFilter(); });

    PickerFilterBar::Options bar;
    bar.hintText = tr("Filter directories or tags…");
    bar.showCloseButton = m_config.showCloseButton;
    bar.onClose = [this] { dismiss(DesktopOverlayFocusRestoreReason::barrierDismiss); };
    bar.onSubmitted = [this](const QString&) { activateFocused(); };
    bar.trailing = m_cancelTag;
    bar.leadingInset = int(DesktopCompactContext::workspaceToolbarLeadingInset());
    bar.trailingInset = int(DesktopCompactContext::workspaceToolbarTrailingInset());
    m_bar = new PickerFilterBar(bar, this);
    // The filter sees key presses before the line edit does, so plain Up, Down, Home and End, as
    // well as Return and Escape, drive the list while typed characters still reach the field.
    m_bar->field()->installEventFilter(this);
    column->addWidget(m_bar);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;")
                            .arg(cssColor(AppTheme::current().colors.outlineVariant)));
    column->addWidget(line);

    m_stack = new QStackedWidget(this);
    // The last callback reads m_list when it runs, not here, where the member is still null. It
    // passes false so that focus moved by the pointer redraws the rows without scrolling them away
    // from under it.
    m_list = new SpaceSelectorList(
        &m_focus, overlay, [this](int position) { activateAt(position); },
        [this] { retryTagLoad(); }, [this] { m_list->updateFocus(false); }, m_stack);
    m_message = new QLabel(m_stack);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("spaceSelectorMessage"));
    // While the space list loads: a ring in the middle, no text.
    m_loading = new QWidget(m_stack);
    m_loading->setObjectName(QStringLiteral("spaceSelectorLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new ProgressRing(32, 3, m_loading), 0, Qt::AlignCenter);
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_message);
    m_stack->addWidget(m_loading);
    column->addWidget(m_stack, 1);

    auto& history =
        container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::spaceSelector));
    // The handle reaches the field through callbacks. setText() emits textChanged, so a recalled
    // query filters the rows through onFilterChanged() as well.
    m_history = std::make_unique<PickerFilterSearchHistoryHandle>(
        history, [this] { return m_bar->field()->text(); },
        [this](const QString& query) {
            m_bar->field()->setText(query);
            m_bar->field()->setCursorPosition(int(query.size()));
        });
    // Connected after m_history is set, because onFilterChanged() uses it without a null check.
    connect(m_bar->field(), &QLineEdit::textChanged, this,
            [this](const QString& value) { onFilterChanged(value); });

    // The rows are rebuilt first, because refresh() draws m_directoryRows as it finds them.
    container.listen(spaceListNotifierProvider, this, [this](const auto&, const auto&) {
        recomputeDirectoryRows();
        refresh();
    });
    // The directory rows do not depend on the filter state; only their marks do, and refresh()
    // works those out again, so nothing is rebuilt here.
    container.listen(filterStateProvider, this, [this](const FilterState&, const FilterState&) {
        refresh();
    });
    refresh();

    // After the first frame, as the view's start.
    QPointer<SpaceSelectorContent> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->start();
    });
}

// The unique_ptr members are destroyed before the QWidget base deletes the child widgets, so the
// list is still alive when m_tags is gone. With a count of 0 it hides its slots and does not call
// the null row callback.
SpaceSelectorContent::~SpaceSelectorContent() {
    // The list's rows read the tag section, which goes before the list does.
    if (m_list)
        m_list->setRows(0, nullptr, SpaceSelectorList::Trailer::none);
    // The handle's text callback goes through m_bar, which as a child widget still exists at this
    // point.
    if (m_history)
        m_history->commitIfNonEmpty();
    // A page still in flight answers into nothing.
    if (m_tags)
        m_tags->close();
}

// Returns a copy, so a caller works with one state throughout even if its own calls change the
// filter.
FilterState SpaceSelectorContent::filter() const {
    return m_container.read(filterStateProvider).state();
}

QLineEdit* SpaceSelectorContent::filterField() const {
    return m_bar->field();
}

void SpaceSelectorContent::startNow() {
    start();
}

// Reached from the zero timer and from startNow(); m_started makes the second call do nothing, so
// the tag section is opened once.
void SpaceSelectorContent::start() {
    if (m_started)
        return;
    m_started = true;
    if (m_config.profile == PickerInteractionProfile::desktopOverlay)
        m_bar->field()->setFocus(Qt::OtherFocusReason);
    startTagLoading();
}

// The pending flag is set before open(), so that even the first change reported by the tag section
// finds it and can move the focus to the applied tag. In the other profile focus is not moved, and
// the flag stays false.
void SpaceSelectorContent::startTagLoading() {
    const FilterState current = filter();
    m_tagFocusPending = m_config.profile == PickerInteractionProfile::desktopOverlay &&
                        current.effectiveTagPath().has_value();
    fireAndForget(m_tags->open(current.isTrash(), current.tagFullPath, current.spaceId),
                  QStringLiteral("[SpaceSelector] tag load"));
}

// Rebuilds the full row list and then filters it by the text in the field. On the first call from
// the constructor m_bar is still null, which counts as no filter text. It does not redraw; callers
// follow it with refresh().
void SpaceSelectorContent::recomputeDirectoryRows() {
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const QList<SpaceSelectorDirectoryRow> all = buildSpaceSelectorDirectoryRows(spaces.value());
    m_directoryRows =
        filterSpaceSelectorDirectoryRows(all, m_bar ? m_bar->field()->text() : QString());
}

// With 3 directory rows and 5 selectable tags the result is 8 and the valid positions are 0 to 7.
// Needs m_tags, so it must not be called before the controller is built.
int SpaceSelectorContent::totalSelectableCount() const {
    return int(m_directoryRows.size()) + m_tags->selectableCount();
}

// With 3 directory rows, position 2 is the last directory and position 4 is asked of the tag
// section as row 1. A negative position or a missing tag row gives an empty string.
QString SpaceSelectorContent::labelAt(int position) const {
    const int d = int(m_directoryRows.size());
    if (position < 0)
        return QString();
    if (position < d)
        return m_directoryRows[position].label;
    const TagSelectorVisibleRow* row = m_tags->selectableRowAt(position - d);
    return row ? row->label : QString();
}

QString SpaceSelectorContent::messageText() const {
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

// Tests the states in a fixed order: space list loading, failed, nothing to show, rows. The early
// returns come before the initial focus is placed, so that one-time step is not used up while
// there is no list to focus.
void SpaceSelectorContent::refresh() {
    if (!m_stack)
        return;
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const FilterState current = filter();
    // Done ahead of the early returns, so the button follows the applied tag in the loading and
    // error states too.
    m_cancelTag->setVisible(current.effectiveTagPath().has_value());
    const AppColorScheme& colors = AppTheme::current().colors;
    QPalette palette = m_message->palette();
    if (spaces.isLoading()) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (spaces.hasError()) {
        appLog().warning(QStringLiteral("[SpaceSelector] space list failed: ") +
                         errorText(spaces.error()));
        // One label serves both the error and the empty message, so each branch has to set its own
        // colour.
        palette.setColor(QPalette::WindowText, colors.error);
        m_message->setPalette(palette);
        m_message->setText(tr("Failed to load spaces"));
        m_stack->setCurrentWidget(m_message);
        return;
    }
    const int d = int(m_directoryRows.size());
    const int total = totalSelectableCount();
    const QList<TagSelectorVisibleRow>& tagRows = m_tags->visibleRows();
    // A loading or error line also counts as a tag row here. While tags are loading with no
    // directory matching, the list with that line is shown and not this message.
    if (d == 0 && tagRows.isEmpty()) {
        palette.setColor(QPalette::WindowText, spaceSelectorMutedColor());
        m_message->setPalette(palette);
        m_message->setText(tr("No matching directories or tags"));
        m_stack->setCurrentWidget(m_message);
        m_focus.clampToLength(total);
        return;
    }

    // The first focus of an overlay opening: the applied tag, else the current directory.
    if (m_config.profile == PickerInteractionProfile::desktopOverlay && !m_initialFocusDone &&
        m_bar->field()->text().trimmed().isEmpty() && total > 0) {
        // Used up by the first list drawn with a blank filter, so that later refreshes leave the
        // focus where the user has moved it.
        m_initialFocusDone = true;
        // Passing d makes the result a position in the whole list, not an index within the tags.
        std::optional<int> index =
            m_tags->globalFocusIndexForSelectedTag(d, current.tagFullPath);
        if (!index) {
            for (int i = 0; i < d; ++i) {
                if (m_directoryRows[i].isSelected(current)) {
                    index = i;
                    break;
                }
            }
        }
        // Without an applied tag or a current directory among the rows, the top row gets the
        // focus.
        m_focus.alignInitialFocus(index.value_or(0), total);
        m_focus.holdUntilPointerMoves();
        // Consumed at the end of this method, where it makes the list scroll to the focused row.
        m_scrollGate.arm();
        // The applied tag may be on a page that has not arrived yet. The focus set above then
        // holds for now, and onTagSectionChanged() tries again as the section changes.
        if (current.effectiveTagPath() &&
            !m_tags->globalFocusIndexForSelectedTag(d, current.tagFullPath))
            m_tagFocusPending = true;
    }
    // The rows may have become fewer since the focus was set, so it is brought back into range
    // before the list draws it.
    m_focus.clampToLength(total);

    // The loading or error state is read from the last visible tag row and passed on separately,
    // because the list draws it as a line outside the focusable positions.
    SpaceSelectorList::Trailer trailer = SpaceSelectorList::Trailer::none;
    if (!tagRows.isEmpty()) {
        if (tagRows.last().kind == TagSelectorVisibleRow::Kind::loading)
            trailer = SpaceSelectorList::Trailer::loading;
        else if (tagRows.last().kind == TagSelectorVisibleRow::Kind::loadError)
            trailer = SpaceSelectorList::Trailer::loadError;
    }
    // The list keeps this callback and calls it again on scrolling, resizing and focus changes,
    // long after this method has returned. That is why d and the filter state are captured by
    // value.
    m_list->setRows(
        total,
        [this, d, current](int position) {
            SpaceSelectorList::Row row;
            if (position < d) {
                const SpaceSelectorDirectoryRow& dir = m_directoryRows[position];
                row.title = dir.label;
                row.icon = spaceSelectorDirectoryPixmap(dir.icon);
                row.selected = dir.isSelected(current);
                row.directoryCheck = row.selected;
                row.countText = dir.countText;
                return row;
            }
            // The tag section can change between two redraws while the list still holds the
            // earlier count. A position with no row behind it then gives a blank row.
            const TagSelectorVisibleRow* tag = m_tags->selectableRowAt(position - d);
            if (!tag)
                return row;
            row.isTag = true;
            row.title = tag->label;
            row.appliedState = tag->appliedState;
            row.selected = tag->appliedState != TagPickerRowAppliedState::none;
            // A count of 0 is still shown; only an absent one leaves the row without a number.
            if (tag->item.noteCount)
                row.countText = spaceSelectorCountText(*tag->item.noteCount);
            return row;
        },
        trailer);
    m_stack->setCurrentWidget(m_list);
    // setRows() has already laid out the rows; this second pass adds the scroll, if one was
    // requested. A refresh without a request leaves the scroll position alone.
    m_list->updateFocus(m_scrollGate.consume());
}

// Both sources are filtered before the focus controller is told the new total, because that total
// is the sum of their remaining rows.
void SpaceSelectorContent::onFilterChanged(const QString& value) {
    m_history->onTextEditedByUser();
    recomputeDirectoryRows();
    m_tags->setFilterQuery(value);
    const bool overlay = m_config.profile == PickerInteractionProfile::desktopOverlay;
    m_focus.onFilterChanged(totalSelectableCount(), overlay);
    if (overlay)
        m_focus.holdUntilPointerMoves();
    m_list->scrollToStart();
    refresh();
}

// A running timer is not started again, so a steady stream of changes cannot put off the redraw.
// Changes at 0, 5 and 12 ms are drawn together at about 16 ms.
void SpaceSelectorContent::onTagSectionChanged() {
    if (m_tagFocusPending)
        alignFocusToSelectedTag();
    // Pages are drawn at most once a frame, however fast they come.
    if (!m_tagRefresh->isActive())
        m_tagRefresh->start();
}

bool SpaceSelectorContent::isRedrawPending() const {
    return m_tagRefresh->isActive();
}

// If the tag is not among the rows yet, the pending flag stays set and the next change tries
// again. On success this only records focus and scroll; the redraw that onTagSectionChanged()
// schedules makes them visible.
void SpaceSelectorContent::alignFocusToSelectedTag() {
    const int d = int(m_directoryRows.size());
    const std::optional<int> index =
        m_tags->globalFocusIndexForSelectedTag(d, filter().tagFullPath);
    if (!index)
        return;
    m_focus.alignInitialFocus(*index, totalSelectableCount());
    m_focus.holdUntilPointerMoves();
    m_scrollGate.arm();
    m_tagFocusPending = false;
}

// A keyboard move arms the gate just before it is consumed, so the list scrolls to the new row.
void SpaceSelectorContent::focusChanged(bool keyboard) {
    if (keyboard)
        m_scrollGate.arm();
    m_list->updateFocus(m_scrollGate.consume());
}

// Nothing is redrawn or scrolled unless the controller reports a change.
void SpaceSelectorContent::moveSelection(int delta) {
    if (m_focus.onKeyboardNavigateDelta(delta, totalSelectableCount()))
        focusChanged(true);
}

void SpaceSelectorContent::moveSelectionToStart() {
    if (m_focus.onKeyboardNavigateToStart(totalSelectableCount())) {
        m_list->scrollToStart();
        focusChanged(true);
    }
}

void SpaceSelectorContent::moveSelectionToEnd() {
    if (m_focus.onKeyboardNavigateToEnd(totalSelectableCount())) {
        // Goes to the scroll limit first, because a loading or error line and the bottom padding
        // lie below the last focusable row.
        m_list->scrollToEnd();
        focusChanged(true);
    }
}

// The focused position may date from a longer list, so it is checked against the current total
// before use.
void SpaceSelectorContent::activateFocused() {
    const std::optional<int> focused = m_focus.focusedIndex();
    if (focused && *focused < totalSelectableCount())
        activateAt(*focused);
}

// The m_dismissed test keeps a second tap or key press from switching again once a choice has
// closed the selector.
void SpaceSelectorContent::activateAt(int position) {
    if (position < 0 || m_dismissed)
        return;
    m_history->commitIfNonEmpty();
    const int d = int(m_directoryRows.size());
    if (position >= d) {
        if (const TagSelectorVisibleRow* row = m_tags->selectableRowAt(position - d)) {
            // The pointer leads into the tag section, which activation closes. The copy keeps the
            // path readable for the whole call, including the error log.
            const TagSelectorVisibleRow copy = *row;
            activateTagRow(copy);
        }
        return;
    }
    // A copy, because switching can update the space list, whose listener replaces m_directoryRows
    // while the label is still needed for the log.
    const SpaceSelectorDirectoryRow row = m_directoryRows[position];
    try {
        if (row.type == FilterType::space) {
            if (row.spaceId)
                SpaceSelectorActions::switchToUserSpace(m_container, *row.spaceId);
        } else {
            SpaceSelectorActions::switchToSystemDirectory(m_container, row.type);
        }
        // Inside the try block, so a switch that throws skips it and the selector stays open for
        // another choice.
        dismiss(DesktopOverlayFocusRestoreReason::activate);
    } catch (...) {
        appLog().error(QStringLiteral("activating the space selector entry failed: ") + row.label +
                       QStringLiteral(" ") + errorText(std::current_exception()));
    }
}

// A row that is not selectable or has no path is ignored, and the selector stays open. The full
// path identifies the tag, not the label shown.
void SpaceSelectorContent::activateTagRow(const TagSelectorVisibleRow& row) {
    if (!row.isSelectable() || row.item.fullPath.isEmpty())
        return;
    try {
        m_container.read(filterStateProvider).toggleTagFilter(row.item.fullPath);
        dismiss(DesktopOverlayFocusRestoreReason::activate);
    } catch (...) {
        appLog().error(QStringLiteral("activating the space selector tag failed: ") +
                       row.item.fullPath + QStringLiteral(" ") +
                       errorText(std::current_exception()));
    }
}

// The query is committed after the filter has been removed, so a failure there skips both the
// commit and the dismissal.
void SpaceSelectorContent::cancelTagFilter() {
    try {
        m_container.read(filterStateProvider).removeTagFilter();
        m_history->commitIfNonEmpty();
        dismiss(DesktopOverlayFocusRestoreReason::activate);
    } catch (...) {
        appLog().error(QStringLiteral("[SpaceSelector] cancel tag failed: ") +
                       errorText(std::current_exception()));
    }
}

void SpaceSelectorContent::retryTagLoad() {
    fireAndForget(m_tags->retryLoad(), QStringLiteral("[SpaceSelector] tag retry"));
}

// The flag is set and the tag section closed before the host is called, so a callback that leads
// back here returns at once.
void SpaceSelectorContent::dismiss(DesktopOverlayFocusRestoreReason reason) {
    if (m_dismissed)
        return;
    m_dismissed = true;
    m_tags->close();
    if (m_config.dismiss)
        m_config.dismiss(reason);
}

bool SpaceSelectorContent::handleKey(QKeyEvent* event) {
    // Keypad keys, and arrow keys on macOS, carry KeypadModifier; it is removed so that they match
    // the plain keys below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool alt = mods == Qt::AltModifier;
    // Both are accepted because Qt reports the Command key on macOS as ControlModifier and the
    // Control key as MetaModifier. The comparison is exact, so Ctrl+Shift+Up is not handled here.
    const bool ctrlOrMeta = mods == Qt::ControlModifier || mods == Qt::MetaModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        if (alt) {
            m_history->navigateHistory(true);
        } else if (ctrlOrMeta) {
            moveSelectionToStart();
        } else if (mods == Qt::NoModifier) {
            moveSelection(-1);
        } else {
            return false;
        }
        return true;
    case Qt::Key_Down:
        if (alt) {
            m_history->navigateHistory(false);
        } else if (ctrlOrMeta) {
            moveSelectionToEnd();
        } else if (mods == Qt::NoModifier) {
            moveSelection(1);
        } else {
            return false;
        }
        return true;
    case Qt::Key_Home:
        // With a modifier the key is left to the line edit, so Shift+Home still selects text.
        if (mods != Qt::NoModifier)
            return false;
        moveSelectionToStart();
        return true;
    case Qt::Key_End:
        if (mods != Qt::NoModifier)
            return false;
        moveSelectionToEnd();
        return true;
    // Return counts as handled even when no row is focused, so it goes no further.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateFocused();
        return true;
    case Qt::Key_Escape:
        dismiss(DesktopOverlayFocusRestoreReason::escape);
        return true;
    default:
        return false;
    }
}

// Keys that handleKey() turns down, such as letters, continue to the line edit.
bool SpaceSelectorContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bar->field() && event->type() == QEvent::KeyPress) {
        if (handleKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Serves key presses while the selector itself has the focus. start() gives the focus to the field
// in the overlay profile only.
void SpaceSelectorContent::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
