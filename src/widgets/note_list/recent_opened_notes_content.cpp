#include "widgets/note_list/recent_opened_notes_content.h"

#include "models/note_list_state.h"
#include "platform/async_task.h"
#include "platform/logger.h"
#include "platform/navigator.h"
#include "platform/state_container.h"
#include "providers/app_modal_layer_coordinator.h"
#include "providers/opened_note_id_notifier.h"
#include "providers/recent_opened_notes_notifier.h"
#include "providers/router_provider.h"
#include "providers/routes.h"
#include "theme/app_theme.h"
#include "theme/desktop_compact_theme.h"
#include "widgets/common/app_icons.h"
#include "widgets/common/elided_label.h"
#include "widgets/common/modal/adaptive_modal.h"
#include "widgets/common/modal/adaptive_modal_scaffold.h"
#include "widgets/common/modal/modal_confirm.h"
#include "widgets/common/modal/modal_dismiss_listener.h"
#include "widgets/common/picker/picker_widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

QList<RecentOpenedNote> filterRecentOpenedNotes(const QList<RecentOpenedNote>& entries,
                                                const QString& filter) {
    const QString needle = filter.trimmed().toLower();
    if (needle.isEmpty())
        return entries;
    QList<RecentOpenedNote> out;
    for (const RecentOpenedNote& entry : entries) {
        if (entry.titleSnapshot.trimmed().toLower().contains(needle) ||
            entry.noteId.toLower().contains(needle))
            out.append(entry);
    }
    return out;
}

namespace {

void askWithCard(QWidget* parent, std::function<void(bool)> answer) {
    ModalConfirm::Request request;
    request.title = QCoreApplication::translate("RecentOpenedNotesContent", "Clear recent notes");
    request.text = QCoreApplication::translate("RecentOpenedNotesContent",
                                               "Forget every recently opened note and where each was left "
                                               "in the editor? This cannot be undone.");
    request.confirmLabel = QCoreApplication::translate("RecentOpenedNotesContent", "Clear");
    request.cancelLabel = QCoreApplication::translate("RecentOpenedNotesContent", "Cancel");
    request.destructive = true;
    request.objectName = QStringLiteral("recentNotesClearConfirm");
    ModalConfirm::ask(parent, std::move(request), std::move(answer));
}

// A page with a folded corner and text lines.
QPixmap articleIcon(int size, const QColor& color) {
    return paintOnIconGrid(size, 2, [&](QPainter& painter) {
        painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawRoundedRect(QRectF(5, 3, 14, 18), 2, 2);
        for (double y : {8.0, 12.0, 16.0})
            painter.drawLine(QPointF(8.5, y), QPointF(y == 16.0 ? 13.0 : 15.5, y));
    });
}

bool ctrlOrMeta(const QKeyEvent* key) {
    return key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

} // namespace

RecentOpenedNotesContent::RecentOpenedNotesContent(ProviderContainer& container, Options options,
                                                   QWidget* parent)
    : QWidget(parent), m_container(container), m_options(std::move(options)),
      // The sheet's keys work as the overlay's: its filter has the focus, so the first row is
      // focused from the start and after each change of the filter, and Enter opens it.
      m_focus(PickerInteractionProfile::desktopOverlay) {
    setObjectName(QStringLiteral("recentOpenedNotesContent"));
    setFocusPolicy(Qt::StrongFocus);
    const AppTheme& theme = AppTheme::current();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // A text button as everywhere else in the kit: no frame, the label in the primary colour.
    m_clear = new QPushButton;
    m_clear->setObjectName(QStringLiteral("recentNotesClearButton"));
    setAppButtonKind(m_clear, AppButtonKind::Text);
    m_clear->setAutoDefault(false);
    m_clear->setText(tr("Clear"));
    m_clear->setFocusPolicy(Qt::NoFocus);
    connect(m_clear, &QPushButton::clicked, this, &RecentOpenedNotesContent::confirmClear);

    PickerFilterBar::Options bar;
    bar.hintText = tr("Filter recently opened…");
    bar.showCloseButton = m_options.showCloseButton;
    bar.onClose = [this] {
        if (m_options.onDismiss)
            m_options.onDismiss(DesktopOverlayFocusRestoreReason::barrierDismiss);
    };
    bar.onSubmitted = [this](const QString&) { activateFocused(); };
    bar.trailing = m_clear;
    bar.leadingInset = int(DesktopCompactContext::workspaceToolbarLeadingInset(theme));
    bar.trailingInset = int(DesktopCompactContext::workspaceToolbarTrailingInset(theme));
    m_filterBar = new PickerFilterBar(bar, this);
    m_filterBar->field()->installEventFilter(this);
    column->addWidget(m_filterBar);

    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                               .arg(cssColor(theme.colors.outlineVariant)));
    column->addWidget(divider);

    m_bodyStack = new QStackedWidget(this);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("recentNotesList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget;
    m_rowsHost->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(m_rowsHost);
    rows->setContentsMargins(0, 4, 0, 6);
    rows->setSpacing(0);
    rows->addStretch(1);
    m_scroll->setWidget(m_rowsHost);
    // The rows lie on the panel's surface; setWidget turned the host's own fill on.
    m_rowsHost->setAutoFillBackground(false);
    auto* listContainer = new DesktopOverlayPickerListContainer(
        m_scroll, &m_focus, [this] { return int(m_filtered.size()); },
        [this] { refreshRowStates(); });
    m_bodyStack->addWidget(listContainer);
    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("recentNotesEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(theme.font(TextRole::BodyMedium));
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors.onSurfaceVariant)));
    m_bodyStack->addWidget(m_empty);
    column->addWidget(m_bodyStack, 1);

    PickerSearchQueryHistory& history =
        m_container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::recentOpenedNotes));
    QLineEdit* field = m_filterBar->field();
    m_history = std::make_unique<PickerFilterSearchHistoryHandle>(
        history, [field] { return field->text(); },
        [field](const QString& query) {
            field->setText(query);
            field->end(false);
        });
    connect(field, &QLineEdit::textChanged, this, &RecentOpenedNotesContent::onFilterChanged);

    m_container.listen(recentOpenedNotesProvider, this,
                       [this](const QList<RecentOpenedNote>&, const QList<RecentOpenedNote>&) {
                           refreshRows();
                       });
    refreshRows();
    holdKeyboardFocusUntilPointerMoves();
}

void RecentOpenedNotesContent::holdKeyboardFocusUntilPointerMoves() {
    // The overlay opens (and refilters) under a mouse that may be resting over some row; that
    // row must not take the focus from the first one until the mouse really moves.
    if (!m_filtered.isEmpty())
        m_focus.onKeyboardNavigateToStart(int(m_filtered.size()));
}

RecentOpenedNotesContent::~RecentOpenedNotesContent() {
    // A query typed and abandoned is offered by Alt+Up the next time.
    if (m_history)
        m_history->commitIfNonEmpty();
}

QLineEdit* RecentOpenedNotesContent::filterField() const {
    return m_filterBar->field();
}

QStringList RecentOpenedNotesContent::shownNoteIds() const {
    QStringList ids;
    for (const RecentOpenedNote& entry : m_filtered)
        ids << entry.noteId;
    return ids;
}

QString RecentOpenedNotesContent::emptyMessage() const {
    return m_bodyStack->currentWidget() == m_empty ? m_empty->text() : QString();
}

DesktopOverlayPickerRow* RecentOpenedNotesContent::rowAt(int index) const {
    if (index < 0 || index >= int(m_filtered.size()) || index >= int(m_rows.size()))
        return nullptr;
    return m_rows[size_t(index)].row;
}

void RecentOpenedNotesContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_initialFocusDone)
        return;
    m_initialFocusDone = true;
    // The sheet takes the keys as the overlay does: its filter has the focus, so typing
    // filters and the arrows and Enter choose, with no pointer needed.
    setFocus(Qt::OtherFocusReason);
    // After the first frame, so the switcher is on screen when the field takes the focus.
    QPointer<RecentOpenedNotesContent> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_filterBar->field()->setFocus(Qt::OtherFocusReason);
        if (auto ready = std::exchange(self->m_options.onReady, nullptr))
            ready();
    });
}

void RecentOpenedNotesContent::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_allRowsWanted || m_restOfRowsScheduled)
        return;
    // The first frame is out: the rows below the first screenful follow.
    m_restOfRowsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_allRowsWanted = true;
        if (int(m_rows.size()) < int(m_filtered.size()))
            refreshRows();
    });
}

RecentOpenedNotesContent::RowParts& RecentOpenedNotesContent::rowParts(int index) {
    while (int(m_rows.size()) <= index) {
        const int at = int(m_rows.size());
        const int iconSize = int(AppPickerListItem::iconSize());
        RowParts parts;
        parts.icon = new QLabel;
        parts.icon->setFixedSize(iconSize, iconSize);
        parts.title = new ElidedLabel;
        parts.title->setTextFormat(Qt::PlainText);
        parts.title->setMinimumWidth(0);
        parts.title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        parts.check = new QLabel;
        parts.check->setFixedSize(iconSize, iconSize);
        DesktopOverlayPickerRow::Options options;
        options.focusController = &m_focus;
        options.index = at;
        options.itemCount = [this] { return int(m_filtered.size()); };
        options.onFocusChanged = [this] { refreshRowStates(); };
        options.onTap = [this, at] { activateAt(at); };
        options.hoverEnabled = m_options.profile == PickerInteractionProfile::desktopOverlay;
        parts.row =
            new DesktopOverlayPickerRow(parts.icon, parts.title, parts.check, options, m_rowsHost);
        parts.row->setObjectName(QStringLiteral("recentNotesRow"));
        auto* layout = static_cast<QVBoxLayout*>(m_rowsHost->layout());
        // Rows go above the closing stretch.
        layout->insertWidget(layout->count() - 1, parts.row);
        m_rows.push_back(parts);
    }
    return m_rows[size_t(index)];
}

void RecentOpenedNotesContent::refreshRows() {
    const QList<RecentOpenedNote>& all = m_container.read(recentOpenedNotesProvider).state();
    m_storeEmpty = all.isEmpty();
    m_filtered = filterRecentOpenedNotes(all, m_filterBar->field()->text());
    const int count = int(m_filtered.size());
    m_focus.clampToLength(count);
    m_clear->setEnabled(count > 0);
    if (count == 0) {
        m_empty->setText(m_storeEmpty ? tr("No recent notes") : tr("No matching notes"));
        m_bodyStack->setCurrentWidget(m_empty);
    } else {
        m_bodyStack->setCurrentIndex(0);
    }
    const QString untitled = tr("Untitled Document");
    // Making a hundred rows costs more than the switcher's first frame may take; the first
    // screenful is made now and the rest once that frame is out.
    constexpr int kFirstRows = 20;
    const int now =
        m_allRowsWanted ? count : std::min(count, std::max(kFirstRows, int(m_rows.size())));
    for (int i = 0; i < now; ++i) {
        RowParts& parts = rowParts(i);
        const QString title = m_filtered[i].titleSnapshot.trimmed();
        // The whole title of a note named by a million-character heading would be laid out for
        // the row's size hint and again at every paint.
        const QString shown = boundedLineText(title.isEmpty() ? untitled : shownNoteTitle(title));
        parts.title->setText(shown);
        parts.title->setToolTip(shown);
        parts.row->show();
    }
    for (size_t i = size_t(now); i < m_rows.size(); ++i)
        m_rows[i].row->hide();
    refreshRowStates();
}

void RecentOpenedNotesContent::refreshRowStates() {
    const AppTheme& theme = AppTheme::current();
    const std::optional<int> focused = m_focus.focusedIndex();
    const int iconSize = int(AppPickerListItem::iconSize());
    // A key may move past the rows made so far.
    if (focused && *focused < int(m_filtered.size()) && *focused >= int(m_rows.size()) &&
        !m_allRowsWanted) {
        m_allRowsWanted = true;
        refreshRows();
        return;
    }
    QPixmap icons[2];
    for (int i = 0; i < int(m_filtered.size()) && i < int(m_rows.size()); ++i) {
        RowParts& parts = m_rows[size_t(i)];
        const bool selected =
            m_options.currentNoteId && m_filtered[i].noteId == *m_options.currentNoteId;
        const bool isFocused = focused && *focused == i;
        const int state = (selected ? 1 : 0) | (isFocused ? 2 : 0);
        if (parts.shownState == state)
            continue;
        parts.shownState = state;
        parts.row->setSelected(selected);
        parts.row->setFocused(isFocused);
        const bool strong = selected || isFocused;
        QPixmap& icon = icons[strong ? 1 : 0];
        if (icon.isNull())
            icon = articleIcon(iconSize, AppPickerListItem::leadingIconColor(theme.colors, strong));
        parts.icon->setPixmap(icon);
        QFont font = parts.title->font();
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        parts.title->setFont(font);
        const QColor textColor =
            selected || isFocused ? theme.colors.primary : theme.colors.onSurface;
        QPalette palette = parts.title->palette();
        palette.setColor(QPalette::WindowText, textColor);
        parts.title->setPalette(palette);
        parts.check->setPixmap(selected ? appIconPixmap(AppIconKind::check, iconSize,
                                                        theme.colors.primary)
                                        : QPixmap());
    }
    // Only a row the keyboard moved to is brought into view.
    if (focused && m_focus.modality() == PickerInputModality::keyboard && m_scrollGate.consume()) {
        if (DesktopOverlayPickerRow* row = rowAt(*focused)) {
            m_rowsHost->layout()->activate();
            ScrollSelectedIntoView::ensureVisible(m_scroll, row);
        }
    }
}

void RecentOpenedNotesContent::onFilterChanged() {
    m_history->onTextEditedByUser();
    const int count = int(filterRecentOpenedNotes(m_container.read(recentOpenedNotesProvider).state(),
                                                  m_filterBar->field()->text())
                              .size());
    m_focus.onFilterChanged(count, true);
    refreshRows();
    holdKeyboardFocusUntilPointerMoves();
    m_scroll->verticalScrollBar()->setValue(0);
}

void RecentOpenedNotesContent::moveSelection(int delta) {
    if (m_focus.onKeyboardNavigateDelta(delta, int(m_filtered.size()))) {
        m_scrollGate.arm();
        refreshRowStates();
    }
}

void RecentOpenedNotesContent::moveSelectionToBoundary(bool start) {
    const int count = int(m_filtered.size());
    const bool changed =
        start ? m_focus.onKeyboardNavigateToStart(count) : m_focus.onKeyboardNavigateToEnd(count);
    if (!changed)
        return;
    m_scrollGate.arm();
    refreshRowStates();
    m_rowsHost->layout()->activate();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    bar->setValue(start ? 0 : bar->maximum());
}

void RecentOpenedNotesContent::activateFocused() {
    const std::optional<int> focused = m_focus.focusedIndex();
    if (focused && *focused >= 0 && *focused < int(m_filtered.size()))
        activateAt(*focused);
}

void RecentOpenedNotesContent::activateAt(int index) {
    if (m_dismissed || index < 0 || index >= int(m_filtered.size()))
        return;
    m_history->commitIfNonEmpty();
    const QString noteId = m_filtered[index].noteId;
    // Closing may delete this body; what the choice needs is taken first.
    const auto onOpenNote = m_options.onOpenNote;
    const auto onDismiss = m_options.onDismiss;
    m_dismissed = true;
    if (onDismiss)
        onDismiss(DesktopOverlayFocusRestoreReason::activate);
    if (onOpenNote)
        onOpenNote(noteId);
}

void RecentOpenedNotesContent::confirmClear() {
    if (m_filtered.isEmpty())
        return;
    QPointer<RecentOpenedNotesContent> self(this);
    ProviderContainer* container = &m_container;
    auto answer = [self, container](bool confirmed) {
        // The store outlives the switcher; an answer after it closed still counts.
        if (!confirmed)
            return;
        fireAndForget(container->read(recentOpenedNotesProvider).clear(),
                      QStringLiteral("[RecentNotes] clear"));
        if (self && self->m_filterBar)
            self->m_filterBar->field()->setFocus(Qt::OtherFocusReason);
    };
    if (const ClearConfirmer& ask = m_container.read(recentNotesClearConfirmProvider).ask)
        ask(this, answer);
    else
        askWithCard(this, answer);
}

bool RecentOpenedNotesContent::handleKey(QKeyEvent* key) {
    const bool alt = key->modifiers() & Qt::AltModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = key->key() == Qt::Key_Up;
        if (alt && !ctrlOrMeta(key))
            m_history->navigateHistory(up);
        else if (ctrlOrMeta(key))
            moveSelectionToBoundary(up);
        else
            moveSelection(up ? -1 : 1);
        return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
        moveSelectionToBoundary(key->key() == Qt::Key_Home);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        activateFocused();
        return true;
    case Qt::Key_Escape:
        if (m_options.onDismiss)
            m_options.onDismiss(DesktopOverlayFocusRestoreReason::escape);
        return true;
    default:
        return false;
    }
}

bool RecentOpenedNotesContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_filterBar->field() && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void RecentOpenedNotesContent::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event))
        return;
    QWidget::keyPressEvent(event);
}
