/*
 * Draws the command palette and turns typing, keys and pointer events into a filtered list, a
 * selected row and, in the end, one command request. Text typed in the search field goes to the
 * controller, whose `changed` signal leads either to a new filtering of the rows or just to a
 * moved selection; the model then hands the result to the delegate that paints it. The overlay
 * owns the filtered list and the model borrows it, so a new list must be followed by a model
 * reset. Selection lives in the controller and hover in a separate picker object, and both can
 * highlight a row. Activation closes the palette first and dispatches the command from a later
 * turn of the event loop.
 */
#include "widgets/common/command_palette/command_palette_overlay.h"

#include "platform/navigator.h"
#include "platform/service_provider.h"
#include "platform/state_container.h"
#include "providers/command_palette/command_palette_bus.h"
#include "providers/command_palette/command_palette_registry.h"
#include "theme/app_theme.h"
#include "theme/theme_changes.h"
#include "widgets/common/command_palette/app_command_palette_bus.h"
#include "widgets/common/command_palette/command_icons.h"
#include "widgets/common/command_palette/command_palette_controller.h"
#include "widgets/common/command_palette/command_palette_shortcut_settings_button.h"
#include "widgets/common/picker/picker_search_query_history.h"
#include "widgets/common/picker/picker_widgets.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Row geometry in pixels, shared by the size hint, the painting and the settings button. They must
// all compute from the same constants, or the title, the chord label and the button would overlap.
constexpr int kRowHeight = 36;
constexpr int kIconSize = 18;
constexpr int kSettingsSize = 20;
constexpr int kRowPadding = 10;

enum Role { RowRole = Qt::UserRole + 1, SelectedRole, HoveredRole };

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

// QRect::right() is the last pixel inside the row, hence the + 1. A row from x = 0 with width 500
// has right() 499, so the slot starts at 470, covers 470 to 489 and leaves the padding of 10
// pixels after it.
QRect settingsRect(const QRect& row) {
    return QRect(row.right() - kRowPadding - kSettingsSize + 1,
                 row.top() + (row.height() - kSettingsSize) / 2, kSettingsSize, kSettingsSize);
}

// Measuring and painting of the chord label both take the font from here; a size changed in just
// one of them would clip the label or misplace it.
QFont shortcutLabelFont(const QFont& font) {
    QFont labelFont = font;
    labelFont = scaledFont(labelFont, 0.85);
    return labelFont;
}

// The width of a chord label, measured once per font and text: every row's height needs it.
int shortcutLabelAdvance(const QFont& font, const QString& label) {
    // The key is the label alone, so the cache holds the widths of one font at a time and has to
    // be emptied when another font comes in. The size check bounds its growth: the call that finds
    // more than 1000 entries starts afresh.
    static QHash<QString, int> cache;
    static QFont cachedFont;
    // Fonts compare cheaply; their key is text built from every attribute.
    if (font != cachedFont || cache.size() > 1000) {
        cache.clear();
        cachedFont = font;
    }
    auto it = cache.constFind(label);
    if (it == cache.cend())
        it = cache.insert(label, QFontMetrics(shortcutLabelFont(font)).horizontalAdvance(label));
    return *it;
}

// A title broken into at most two lines for a width; the second is elided when the rest
// does not fit.
struct TitleLines {
    // Each line is kept twice: as prepared static text for quick drawing, and as a plain string
    // for measuring where the match mark goes.
    QStaticText first;
    QStaticText second;
    QString firstText;
    QString secondText;
    // Where the second line starts in the title, and how many of its characters are shown
    // (without the ellipsis).
    qsizetype secondStart = 0;
    // Used to stop the mark before the ellipsis. When the whole rest fits on the second line, this
    // is the full length of that rest.
    qsizetype secondShown = 0;
    bool twoLines() const { return !secondText.isEmpty(); }
};

// Titles are laid out once per font, text and width (across openings): a keystroke only
// moves the mark.
const TitleLines& titleLines(const QFont& font, const QString& title, int width) {
    // The returned reference points into this hash, so it holds only until the next call, which
    // may clear or rehash it. Callers use one result before they ask for another.
    static QHash<std::pair<QString, int>, TitleLines> cache;
    static QFont cachedFont;
    if (font != cachedFont || cache.size() > 4000) {
        cache.clear();
        cachedFont = font;
    }
    // The width is part of the key because the line break depends on it. Resizing therefore adds
    // new entries for the same title, which the limit above keeps in check.
    const std::pair<QString, int> key(title, width);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    TitleLines lines;
    QTextLayout layout(title, font);
    QTextOption option;
    // Breaks between words where it can, but a single word wider than the row is still split
    // instead of running out of the title's box.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qsizetype firstLength = title.size();
    if (line.isValid()) {
        // The title width can be 0 in a very narrow row. A line width of at least 1 and at least
        // one character on the first line keep the split moving forward. An empty title never gets
        // a second line, as the length taken is not below its size.
        line.setLineWidth(std::max(1, width));
        firstLength = std::max<qsizetype>(1, line.textLength());
    }
    layout.endLayout();
    lines.firstText = title.left(firstLength);
    if (firstLength < title.size()) {
        const QFontMetrics metrics(font);
        const QString rest = title.mid(firstLength);
        // If the first line takes 15 characters of the title, the second starts at index 15. The
        // mark needs this offset to translate a match position in the title into one in the second
        // line.
        lines.secondStart = firstLength;
        lines.secondText = metrics.elidedText(rest, Qt::ElideRight, std::max(1, width));
        // An elided text ends in an ellipsis that is no part of the title, so it is counted off:
        // 12 characters left after eliding mean 11 shown. An empty result gives 0, and the mark
        // then skips the second line.
        lines.secondShown = lines.secondText == rest ? rest.size()
                                                     : std::max<qsizetype>(0, lines.secondText.size() - 1);
        if (lines.secondText.isEmpty()) // nothing fits: keep the mark of a cut line
            lines.secondText = QStringLiteral("\u2026");
    }
    // Plain text keeps a title with angle brackets from being read as markup. Preparing with the
    // row's own font does the layout here, so painting with that same font need not repeat it.
    for (auto [text, source] : {std::pair{&lines.first, &lines.firstText},
                                std::pair{&lines.second, &lines.secondText}}) {
        text->setText(*source);
        text->setTextFormat(Qt::PlainText);
        text->prepare(QTransform(), font);
    }
    return *cache.insert(key, std::move(lines));
}

} // namespace

// The filtered rows as a list model; the view paints them with the delegate below.
class CommandPaletteRowModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The list is borrowed, not copied, and must outlive its use here. The overlay refills the
    // same object in place, so this has to be called again after each refill: the reset is what
    // makes the view drop its old row count and heights. The selected row is left as it was and is
    // set afterwards by syncSelection().
    void setRows(const QList<CommandPaletteDisplayRow>* rows) {
        beginResetModel();
        m_rows = rows;
        m_hovered = -1;
        endResetModel();
    }
    // Both the row that loses the selection and the one that gains it are repainted. The old index
    // may lie beyond the end after a filtering, which touch() ignores.
    void setSelected(int row) {
        const int old = std::exchange(m_selected, row);
        touch(old);
        touch(row);
    }
    void setHovered(int row) {
        const int old = std::exchange(m_hovered, row);
        if (old != row) {
            touch(old);
            touch(row);
        }
    }
    int hovered() const { return m_hovered; }
    // Sends no signal: in applyFilter() the reset in setRows() follows and repaints the marks. The
    // value also records which query the shown rows were filtered with, and the overlay compares
    // it with the controller's.
    void setQuery(const QString& query) { m_query = query; }
    const QString& query() const { return m_query; }

    // The list is flat, so a valid parent has no children; without a row list the model is empty.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_rows ? 0 : int(m_rows->size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!m_rows || !index.isValid() || index.row() >= m_rows->size())
            return {};
        const CommandPaletteDisplayRow& row = m_rows->at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.primaryTitle;
        case Qt::AccessibleTextRole:
            return row.semanticsLabel;
        // An invalid variant, not an empty string, stands for a row without a tooltip.
        case Qt::ToolTipRole:
            return row.disabledReason.isEmpty() ? QVariant() : QVariant(row.disabledReason);
        // The selection is the controller's row passed on through this role; the view's own
        // selection is switched off.
        case SelectedRole:
            return index.row() == m_selected;
        case HoveredRole:
            return index.row() == m_hovered;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!m_rows || !index.isValid() || index.row() >= m_rows->size())
            return Qt::NoItemFlags;
        return m_rows->at(index.row()).enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    // The pointer leads into the borrowed list and goes stale when that list is refilled. Null is
    // returned for any index outside it, -1 included, so callers can pass a hovered or clicked row
    // unchecked.
    const CommandPaletteDisplayRow* rowAt(int index) const {
        return m_rows && index >= 0 && index < m_rows->size() ? &m_rows->at(index) : nullptr;
    }
    bool showsSettings() const { return m_showSettings; }
    void setShowsSettings(bool show) { m_showSettings = show; }

private:
    // Ignores -1 and rows past the end, which lets the setters pass on old indexes without
    // checking them.
    void touch(int row) {
        if (row >= 0 && row < rowCount()) {
            const QModelIndex at = index(row);
            emit dataChanged(at, at);
        }
    }

    const QList<CommandPaletteDisplayRow>* m_rows = nullptr;
    int m_selected = 0;
    int m_hovered = -1;
    QString m_query;
    bool m_showSettings = false;
};

namespace {

// One row: icon, title (on up to two lines) with the first match marked, chord label. The
// settings button of the hovered row is a widget of its own over the row's last slot.
// Disabled rows are drawn faded.
class CommandRowDelegate final : public QStyledItemDelegate {
public:
    // The view is the delegate's parent and thereby deletes it; setting a delegate on a view does
    // not hand over ownership.
    CommandRowDelegate(CommandPaletteRowModel* model, QListView* view)
        : QStyledItemDelegate(view), m_model(model), m_view(view) {}

    // The text at the row's end: the chord, or why a command cannot run in this build.
    static QString rowLabel(const CommandPaletteDisplayRow& row) {
        // The reason replaces the chord on a disabled row, as there is room for one label. Sizing
        // and painting both ask here, so the space reserved always belongs to the text drawn.
        if (!row.enabled && !row.disabledReason.isEmpty())
            return row.disabledReason;
        return row.shortcutLabel.value_or(QString()).trimmed();
    }

    // The width the title gets in a row of `rowWidth`.
    static int titleWidth(const QFont& font, const CommandPaletteDisplayRow& row, int rowWidth) {
        // The settings slot is taken off even when no button shows, so hovering a row never
        // rewraps its title. For a row of 540 the title gets 540 - 20 - 18 - 12 - 20 - 8 = 462; a
        // label 50 wide takes another 62 and leaves 400.
        int width = rowWidth - 2 * kRowPadding - kIconSize - 12 - kSettingsSize - 8;
        const QString label = rowLabel(row);
        if (!label.isEmpty())
            width -= shortcutLabelAdvance(font, label) + 12;
        return std::max(0, width);
    }

    static int rowHeight(const QFont& font, bool twoLines) {
        if (!twoLines)
            return kRowHeight;
        // With a line spacing of 17 a two-line row is 2 * 17 + 16 = 50 high; with a small font the
        // ordinary height remains the minimum.
        return std::max(kRowHeight, 2 * QFontMetrics(font).lineSpacing() + 16);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CommandPaletteDisplayRow* row = m_model->rowAt(index.row());
        // The viewport's width is used because painting lays the title out for the row's real
        // width. If the two differed, a title could break into two lines inside a row that is one
        // line high. Before the view has a width, a placeholder size is returned.
        const int width = m_view->viewport()->width();
        if (!row || width <= 0)
            return QSize(100, kRowHeight);
        const TitleLines& lines =
            titleLines(option.font, row->primaryTitle, titleWidth(option.font, *row, width));
        return QSize(width, rowHeight(option.font, lines.twoLines()));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const CommandPaletteDisplayRow* row = m_model->rowAt(index.row());
        if (!row)
            return;
        const AppColorScheme& colors = AppTheme::current().colors;
        const bool hovered = index.data(HoveredRole).toBool();
        // The keyboard selection and the hovered row look alike, so two rows can be highlighted at
        // the same time.
        const bool highlighted = index.data(SelectedRole).toBool() || hovered;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The opacity stays in force until restore(), so it fades the background, icon, label and
        // title together.
        if (!row->enabled)
            painter->setOpacity(0.45);
        const QRect r = option.rect;
        const QColor background = AppPickerListItem::rowBackgroundColor(colors, highlighted, false);
        if (background.alpha() > 0) {
            QPainterPath path;
            path.addRoundedRect(QRectF(r.adjusted(4, 1, -4, -1)), 6, 6);
            painter->fillPath(path, background);
        }
        int x = r.left() + kRowPadding;
        const QColor iconColor = AppPickerListItem::leadingIconColor(colors, highlighted);
        // The icon is requested for the device's pixel ratio so that it stays sharp on scaled
        // displays.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(x, r.top() + (r.height() - kIconSize) / 2,
                            CommandIcon::pixmap(row->iconSvg, kIconSize, iconColor, dpr));
        x += kIconSize + 12;
        int right = r.right() - kRowPadding - kSettingsSize - 8;

        const QFont labelFont = shortcutLabelFont(option.font);
        const QString label = rowLabel(*row);
        if (!label.isEmpty()) {
            const int width = shortcutLabelAdvance(option.font, label);
            painter->setFont(labelFont);
            painter->setPen(highlighted ? colors.primary : colors.onSurfaceVariant);
            painter->drawText(QRect(right - width, r.top(), width, r.height()),
                              Qt::AlignVCenter | Qt::AlignRight, label);
            right -= width + 12;
        }
        // The width comes from the same function as in sizeHint(), so this finds the layout that
        // decided the row's height. For a row of 540 at x = 0 the title starts at 10 + 18 + 12 =
        // 40.
        drawTitle(painter, option.font,
                  QRect(x, r.top(), titleWidth(option.font, *row, r.width()), r.height()),
                  row->primaryTitle, colors);
        painter->restore();
    }

private:
    void drawTitle(QPainter* painter, const QFont& font, const QRect& box, const QString& title,
                   const AppColorScheme& colors) const {
        painter->setFont(font);
        painter->setPen(colors.onSurface);
        const TitleLines& lines = titleLines(font, title, box.width());
        const QFontMetrics metrics(font);
        const int lineHeight = metrics.lineSpacing();
        // Centres the block of one or two lines: in a box 50 high with a line spacing of 17, two
        // lines start 8 pixels below its top.
        const int top = box.top() + (box.height() - (lines.twoLines() ? 2 : 1) * lineHeight) / 2;
        // Trimmed and lower-cased just as the controller does for filtering, so the mark shows the
        // text that was searched for. An empty query would be found at position 0 and is therefore
        // left out.
        const QString query = m_model->query().trimmed().toLower();
        const qsizetype at = query.isEmpty() ? -1 : title.toLower().indexOf(query);
        if (at >= 0) {
            // Only the first occurrence is marked, on each line it reaches.
            const qsizetype end = at + query.size();
            // Cuts the match down to the part lying on one line. For a match from 12 to 18 and a
            // break at 15, the first line gets 12 to 15 and the second, counted from its own
            // start, 0 to 3. Where the match does not touch the line, `to` is not above `from` and
            // nothing is drawn.
            auto mark = [&](const QString& shown, qsizetype start, qsizetype count, int y) {
                const qsizetype from = std::max(at, start) - start;
                const qsizetype to = std::min(end, start + count) - start;
                if (to <= from)
                    return;
                const int before = metrics.horizontalAdvance(shown.left(from));
                const int width = metrics.horizontalAdvance(shown.mid(from, to - from));
                painter->fillRect(QRect(box.left() + before, y, width, lineHeight),
                                  colors.tertiaryContainer);
            };
            mark(lines.firstText, 0, lines.firstText.size(), top);
            if (lines.twoLines())
                mark(lines.secondText, lines.secondStart, lines.secondShown, top + lineHeight);
        }
        // The text is drawn after the marks; the other way round the fill would cover it.
        painter->drawStaticText(QPointF(box.left(), top), lines.first);
        if (lines.twoLines())
            painter->drawStaticText(QPointF(box.left(), top + lineHeight), lines.second);
    }

    CommandPaletteRowModel* m_model;
    QListView* m_view;
};

} // namespace

// Without a focus restorer from the caller an own one is created, so closing can use it without a
// null check. The controller is held through a guarded pointer, and the methods that need it
// return early once it is gone.
EditorCommandPaletteOverlay::EditorCommandPaletteOverlay(
    ProviderContainer& container, CommandPaletteController& controller,
    std::shared_ptr<DesktopOverlayFocusRestore> focusRestore,
    std::function<void()> requestEditorFocus, QWidget* parent)
    : QWidget(parent), m_container(container), m_controller(&controller),
      m_focusRestore(focusRestore ? std::move(focusRestore)
                                  : std::make_shared<DesktopOverlayFocusRestore>()),
      m_requestEditorFocus(std::move(requestEditorFocus)) {
    setObjectName(QStringLiteral("EditorCommandPaletteOverlay"));
    const AppColorScheme& colors = AppTheme::current().colors;

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("commandPalettePanel"));
    // The panel is painted by the overlay: a style sheet here would slow every row's paint.
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(4);

    PickerFilterBar::Options barOptions;
    barOptions.hintText = tr("Search commands");
    barOptions.leadingInset = 4;
    m_filterBar = new PickerFilterBar(barOptions, m_panel);
    QLineEdit* field = m_filterBar->field();
    field->setObjectName(QStringLiteral("commandPaletteSearchField"));
    field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; "
                                        "border-radius: 8px; padding: 2px 6px; }"
                                        "QLineEdit:focus { border-color: %3; }")
                             .arg(colors.surfaceContainerHighest.name(), colors.outline.name(),
                                  colors.primary.name()));
    column->addWidget(m_filterBar);

    m_model = new CommandPaletteRowModel(this);
    // Read once, at construction: this decides both whether the settings button is created below
    // and whether a click in its slot counts as one on the button.
    m_model->setShowsSettings(
        static_cast<bool>(container.read(commandShortcutRecorderProvider).open));
    m_list = new QListView(m_panel);
    m_list->setObjectName(QStringLiteral("commandPaletteList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CommandRowDelegate(m_model, m_list));
    // Long titles take a second line, so rows differ in height; they follow the width.
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    // Needed for hover: without tracking, move events arrive only while a mouse button is held.
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // Focus stays in the search field, whose key events drive the list through the event filter. A
    // list that took focus on a click would cut off typing.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An opaque list: a keystroke repaints the rows alone, not the scrim and panel beneath.
    setThemeColor(m_list, QPalette::Base, &AppColorScheme::surfaceContainerHigh);
    m_list->viewport()->setAutoFillBackground(true);
    // Mouse events of a scroll area go to its viewport, so the filter has to sit there and not on
    // the list itself.
    m_list->viewport()->installEventFilter(this);
    // The container gets the address of m_hover. applyFilter() resets the hover by assigning to
    // that same object, which keeps this pointer valid.
    m_listContainer = new DesktopOverlayPickerListContainer(
        m_list, &m_hover, [this] { return m_model->rowCount(); }, [this] { applyHover(); },
        m_panel);
    column->addWidget(m_listContainer, 1);
    // Rows move under a resting pointer while the list scrolls: the row under it then is the
    // hovered one, applied once the scrolling ends.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Scrolling caused by code, such as bringing the selected row into view, leaves the
        // hovered row alone; the button is repositioned in either case because the rows have moved
        // beneath it.
        if (m_hover.userScrollActive()) {
            const QPoint at = m_list->viewport()->mapFromGlobal(QCursor::pos());
            if (m_list->viewport()->rect().contains(at))
                pointerOverList(QCursor::pos(), at);
        }
        placeSettingsButton();
    });
    // With no recorder the pointer stays null, which is why its users test it first.
    if (m_model->showsSettings()) {
        m_settingsButton = new CommandPaletteShortcutSettingsButton(
            [this] {
                if (hoveredRow() >= 0)
                    onRowClicked(hoveredRow(), true);
            },
            m_list->viewport());
        m_settingsButton->setObjectName(QStringLiteral("commandPaletteShortcutSettingsButton"));
        m_settingsButton->hide();
    }

    m_empty = new QLabel(tr("No matching commands"), m_panel);
    m_empty->setObjectName(QStringLiteral("commandPaletteEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onSurfaceVariant.name()));
    // The label and the list share the same stretch in the column; applyFilter() shows exactly one
    // of them.
    column->addWidget(m_empty, 1);

    // The search history of the palette: Alt+Up/Down recall, the caret goes to the end.
    auto& history =
        container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::commandPalette));
    m_history = std::make_unique<PickerFilterSearchHistoryHandle>(
        history, [field] { return field->text(); },
        [field](const QString& text) {
            field->setText(text);
            field->setCursorPosition(int(text.size()));
        });
    // Connected after m_history is created, since the handler uses it unchecked. A recalled search
    // also passes through here, because setText() emits textChanged, and so filters the list like
    // typed text.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_history->onTextEditedByUser();
        if (m_controller)
            m_controller->setQuery(text);
    });
    field->installEventFilter(this);
    // One signal serves both kinds of change. A query that differs from the one the model was
    // filtered with needs a new list; otherwise just the selection is refreshed, which avoids a
    // model reset on every arrow key.
    connect(m_controller, &CommandPaletteController::changed, this, [this] {
        if (m_model->query() != m_controller->query())
            applyFilter();
        else
            syncSelection();
    });

    m_allRows = container.read(commandPaletteMergedRowsProvider);
    // New rows are stored at once but filtered on a later turn of the event loop. Until then the
    // model keeps showing the old filtered list, which is still intact. The filtering comes before
    // the clamping because the clamp needs the new count: a selection at 7 is out of range when 3
    // rows remain.
    container.listen(commandPaletteMergedRowsProvider, this,
                     [this](const auto&, const QList<CommandPaletteDisplayRow>& rows) {
                         m_allRows = rows;
                         QPointer<EditorCommandPaletteOverlay> self(this);
                         QTimer::singleShot(0, this, [self] {
                             if (!self || !self->m_controller)
                                 return;
                             self->applyFilter();
                             self->m_controller->clampSelectionToFilteredLength(
                                 int(self->m_filtered.size()));
                         });
                     });
    // The controller has signalled nothing yet, so the first list is built directly. The model,
    // list, button and empty label must all exist by this point.
    applyFilter();
    // The field is not visible during construction, so focus is requested from the event loop, and
    // only if the field still exists and has been shown by then.
    QPointer<QLineEdit> focusTarget(field);
    QTimer::singleShot(0, this, [focusTarget] {
        if (focusTarget && focusTarget->isVisible())
            focusTarget->setFocus(Qt::PopupFocusReason);
    });
}

// Records the last search however the palette goes away. The history handle reads the text from
// the field, which is still alive here: child widgets are deleted later, in the base class's
// destructor.
EditorCommandPaletteOverlay::~EditorCommandPaletteOverlay() {
    if (m_history)
        m_history->commitIfNonEmpty();
}

QLineEdit* EditorCommandPaletteOverlay::searchField() const {
    return m_filterBar->field();
}

void EditorCommandPaletteOverlay::applyFilter() {
    if (!m_controller)
        return;
    // The order matters. The model already points at m_filtered, so the reset must follow the
    // refill, and the selection is applied last because it needs the new row count.
    m_filtered = m_controller->filtered(m_allRows);
    m_model->setQuery(m_controller->query());
    m_model->setRows(&m_filtered);
    const bool empty = m_filtered.isEmpty();
    m_listContainer->setVisible(!empty);
    m_empty->setVisible(empty);
    // The rows under the pointer are others now: no row is hovered until it moves.
    m_hover = PickerListFocusController(PickerInteractionProfile::touchSheet);
    placeSettingsButton();
    syncSelection();
}

void EditorCommandPaletteOverlay::syncSelection() {
    if (!m_controller)
        return;
    const int selected = m_controller->selectedIndex();
    // The condition below asks the scroll gate first, so consume() is called on every sync. With
    // its two parts swapped, a selection on row 0 would skip that call.
    m_model->setSelected(selected);
    // Only keyboard moves and new queries bring the row into view.
    if (m_controller->scrollGate().consume() || selected == 0) {
        // The index can lie outside the rows, for example 0 in an empty list, and then there is
        // nothing to scroll to.
        if (selected >= 0 && selected < m_model->rowCount())
            m_list->scrollTo(m_model->index(selected), QAbstractItemView::EnsureVisible);
    }
}

// Returns true for a key the palette has handled, which keeps it from the search field; with false
// the field treats it as ordinary editing.
bool EditorCommandPaletteOverlay::handlePanelKey(QKeyEvent* event) {
    if (!m_controller)
        return false;
    // Masking drops the keypad flag, so Enter on the numeric keypad still compares equal to no
    // modifier. The comparisons are exact: Ctrl+Shift+Up, for instance, matches nothing here and
    // goes to the field.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier |
                              Qt::ShiftModifier);
    const int key = event->key();
    const bool jump = mods == Qt::ControlModifier || mods == Qt::MetaModifier;
    if (key == Qt::Key_Down && mods == Qt::NoModifier) {
        m_controller->moveSelection(1, m_filtered);
    } else if (key == Qt::Key_Up && mods == Qt::NoModifier) {
        m_controller->moveSelection(-1, m_filtered);
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        activateCurrentSelection();
    } else if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        close(DesktopOverlayFocusRestoreReason::escape);
    } else if ((key == Qt::Key_Home && mods == Qt::NoModifier) || (key == Qt::Key_Up && jump)) {
        // The explicit scroll to the edge, here and for the end below, moves the list even if the
        // selection was already there and the user had scrolled away from it.
        m_controller->moveSelectionToStart(m_filtered);
        m_list->scrollToTop();
    } else if ((key == Qt::Key_End && mods == Qt::NoModifier) || (key == Qt::Key_Down && jump)) {
        m_controller->moveSelectionToEnd(m_filtered);
        m_list->scrollToBottom();
    } else if (key == Qt::Key_Up && mods == Qt::AltModifier) {
        m_history->navigateHistory(true);
    } else if (key == Qt::Key_Down && mods == Qt::AltModifier) {
        m_history->navigateHistory(false);
    } else {
        return false;
    }
    return true;
}

bool EditorCommandPaletteOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField() && event->type() == QEvent::KeyPress)
        return handlePanelKey(static_cast<QKeyEvent*>(event));
    if (watched == searchField() && event->type() == QEvent::ShortcutOverride) {
        // Home and End move the list selection, not the caret; the field must not keep them.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Home || key->key() == Qt::Key_End ||
            key->key() == Qt::Key_Escape) {
            // Once the override is accepted, Qt delivers the key as a normal key press instead of
            // triggering a shortcut, and handlePanelKey() receives it.
            event->accept();
            return true;
        }
    }
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            pointerOverList(mouse->globalPosition(), mouse->position().toPoint());
            break;
        }
        case QEvent::Leave:
            // Onto the settings button of the hovered row is still over that row.
            if (m_settingsButton && m_settingsButton->isVisible() &&
                m_settingsButton->geometry().contains(
                    m_list->viewport()->mapFromGlobal(QCursor::pos())))
                break;
            if (m_hover.onListPointerExit())
                applyHover();
            break;
        case QEvent::Resize:
            placeSettingsButton();
            break;
        // A row is chosen on release, by the position of the release and not of the press. A
        // release on the empty area below the rows selects nothing but is still consumed.
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                break;
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = m_list->indexAt(at);
            // The settings slot of a row the pointer is not over (yet) is part of the row.
            if (index.isValid())
                onRowClicked(index.row(),
                             m_model->showsSettings() && index.row() == m_model->hovered() &&
                                 settingsRect(m_list->visualRect(index)).contains(at));
            return true;
        }
        // Presses are swallowed so that the view does not start its own handling of a click; the
        // release above does the work.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int EditorCommandPaletteOverlay::hoveredRow() const {
    return m_model->hovered();
}

void EditorCommandPaletteOverlay::noteUserScroll() {
    m_listContainer->userScrolled();
}

void EditorCommandPaletteOverlay::pointerOverList(QPointF globalPosition,
                                                  QPoint viewportPosition) {
    const QModelIndex at = m_list->indexAt(viewportPosition);
    // In the lines below, the hover call stands to the left of `||`, so it runs even when
    // `changed` is already true. The other order would skip it and leave the hovered row out of
    // date.
    bool changed = m_hover.onPointerMove(globalPosition);
    if (at.isValid())
        changed = m_hover.onPointerEnterRow(at.row(), m_model->rowCount()) || changed;
    else
        changed = m_hover.onListPointerExit() || changed;
    if (changed)
        applyHover();
}

void EditorCommandPaletteOverlay::applyHover() {
    const std::optional<int> row = m_hover.focusedIndex();
    // A remembered row can lie past the end once the list has shrunk; it then counts as no row.
    m_model->setHovered(row && *row < m_model->rowCount() ? *row : -1);
    placeSettingsButton();
}

void EditorCommandPaletteOverlay::placeSettingsButton() {
    if (!m_settingsButton)
        return;
    const int row = m_model->hovered();
    // The rectangle is in viewport coordinates, which fit the button directly because it is a
    // child of the viewport. A hovered row scrolled out of sight hides the button.
    const QRect rect = row >= 0 ? m_list->visualRect(m_model->index(row)) : QRect();
    if (rect.isEmpty() || !m_list->viewport()->rect().intersects(rect)) {
        m_settingsButton->hide();
        return;
    }
    m_settingsButton->setGeometry(settingsRect(rect));
    m_settingsButton->show();
    m_settingsButton->raise();
}

void EditorCommandPaletteOverlay::onRowClicked(int row, bool onSettingsButton) {
    const CommandPaletteDisplayRow* clicked = m_model->rowAt(row);
    if (!clicked || !m_controller)
        return;
    // Handled before the check for disabled rows, so the recorder also opens for a command that
    // cannot run now. The callback guards the field, as it may be called after the palette is
    // gone.
    if (onSettingsButton) {
        const auto& recorder = m_container.read(commandShortcutRecorderProvider);
        if (recorder.open) {
            QPointer<QLineEdit> field(searchField());
            recorder.open(this, clicked->commandId, [field] {
                if (field)
                    field->setFocus(Qt::OtherFocusReason);
            });
        }
        return;
    }
    if (!clicked->enabled)
        return;
    // Activation reads the row from the controller, so the clicked row must be selected first.
    m_controller->jumpToFilteredIndex(row, m_filtered);
    activateCurrentSelection();
}

void EditorCommandPaletteOverlay::activateCurrentSelection() {
    // The closed flag stops a second Enter from running the command again while the palette is
    // going away. The test for an empty list also keeps the upper bound of the clamp below from
    // falling under 0.
    if (m_filtered.isEmpty() || !m_controller || m_closed)
        return;
    m_history->commitIfNonEmpty();
    // A selection left over from a longer list is pulled to the last row: index 9 with 4 rows
    // becomes 3.
    const int index = std::clamp(m_controller->selectedIndex(), 0, int(m_filtered.size()) - 1);
    // A copy, so the command id stays usable whatever closing does to the list.
    const CommandPaletteDisplayRow row = m_filtered.at(index);
    if (!row.enabled)
        return;
    // The focus restorer, a member, is used right after this, so closing the route must not
    // destroy the overlay before this method returns.
    closeRoute();
    m_focusRestore->apply(DesktopOverlayFocusRestoreReason::activate, m_requestEditorFocus);
    if (row.commandId == AppCommandPaletteBus::kToggleCommandPalette)
        return; // running it from the palette only closes the palette
    // The request goes out after the palette has gone.
    QPointer<ProviderContainer> container(&m_container);
    const QString commandId = row.commandId;
    // The timer hangs on the container and captures nothing of the overlay, so the request still
    // goes out when the overlay has been deleted. It is dropped if the container is gone or being
    // torn down.
    QTimer::singleShot(0, container, [container, commandId] {
        if (container && !container->isTearingDown())
            container->read(commandPaletteBusProvider).dispatch(CommandExecuteRequest{commandId, {}});
    });
}

void EditorCommandPaletteOverlay::close(DesktopOverlayFocusRestoreReason reason) {
    // Closing can be asked for more than once, for instance by Escape and then a click on the
    // scrim; focus is given back only the first time.
    if (m_closed)
        return;
    closeRoute();
    m_focusRestore->apply(reason, m_requestEditorFocus);
}

void EditorCommandPaletteOverlay::closeRoute() {
    // Set before the route is closed, so that a call coming back in during closing finds the flag
    // and returns. Outside a navigator the overlay is merely hidden.
    m_closed = true;
    if (Navigator::of(this))
        Navigator::closeRouteOf(this);
    else
        hide();
}

void EditorCommandPaletteOverlay::paintEvent(QPaintEvent*) {
    const AppColorScheme& colors = AppTheme::current().colors;
    QPainter painter(this);
    painter.fillRect(rect(), withAlpha(colors.scrim, 0.45));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset puts the border of width 1 on pixel centres, which keeps it sharp. A
    // panel at x = 100 with width 580 is outlined from 100.5 to 679.5.
    panel.addRoundedRect(QRectF(m_panel->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(panel, colors.surfaceContainerHigh);
    painter.setPen(QPen(colors.outlineVariant, 1));
    painter.drawPath(panel);
}

void EditorCommandPaletteOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanel();
}

void EditorCommandPaletteOverlay::layoutPanel() {
    // For a window of 800 by 600 the panel is 580 by 480 at x = 110. The free height is 600 - 48 -
    // 480 = 72, so the top is 24 + int(36 * 0.65) = 47. In a window 300 high the panel shrinks to
    // 252 and starts at the margin; sizes below the margins end at 0 instead of going negative.
    const int width = std::max(0, std::min(kMaxPanelWidth, this->width() - 2 * kMargin));
    const int height = std::max(0, std::min(kMaxPanelHeight, this->height() - 2 * kMargin));
    // Vertical alignment -0.35: the space above is 0.65 times that of a centred panel.
    const int free = std::max(0, this->height() - 2 * kMargin - height);
    const int top = kMargin + int(free / 2.0 * 0.65);
    m_panel->setGeometry((this->width() - width) / 2, top, width, height);
}

void EditorCommandPaletteOverlay::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from the widgets the scrim covers. Presses on bare parts of the
    // panel can also arrive here, which is why the position is tested before closing.
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close(DesktopOverlayFocusRestoreReason::barrierDismiss);
}
