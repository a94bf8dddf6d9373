#include "widgets/spaces/space_selector_content.h"

#include "core_bridge/core_lib.h"
#include "core_bridge_generated.h"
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

constexpr int kListTopPadding = 4;
constexpr int kListBottomPadding = 6;
// One frame at 60 Hz.
constexpr int kFrameMs = 16;

QString countText(qint64 count) {
    return QStringLiteral("(%1)").arg(count);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

QColor onSurfaceVariant() {
    const AppColorScheme& c = AppTheme::current().colors;
    return c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
}

// Standard icons are decoded from image files; each kind is drawn once per process.
QPixmap directoryPixmap(SpaceSelectorDirectoryRow::Icon icon) {
    static QHash<int, QPixmap> cache;
    auto it = cache.constFind(int(icon));
    if (it != cache.cend())
        return *it;
    QStyle* style = QApplication::style();
    QStyle::StandardPixmap which = QStyle::SP_DirIcon;
    switch (icon) {
    case SpaceSelectorDirectoryRow::Icon::note:
        which = QStyle::SP_FileIcon;
        break;
    case SpaceSelectorDirectoryRow::Icon::inbox:
        which = QStyle::SP_DriveHDIcon;
        break;
    case SpaceSelectorDirectoryRow::Icon::trash:
        which = QStyle::SP_TrashIcon;
        break;
    case SpaceSelectorDirectoryRow::Icon::folder:
        which = QStyle::SP_DirIcon;
        break;
    }
    const QPixmap pixmap = style->standardIcon(which).pixmap(18, 18);
    cache.insert(int(icon), pixmap);
    return pixmap;
}

// A tag glyph ("#"), struck through for the cancel button.
QPixmap drawTagGlyph(int size, const QColor& color, bool struck) {
    const qreal dpr = 2;
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(int(size * 0.8));
    font.setBold(true);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QStringLiteral("#"));
    if (struck) {
        p.setPen(QPen(color, 1.6));
        p.drawLine(QPointF(size * 0.15, size * 0.85), QPointF(size * 0.85, size * 0.15));
    }
    return pixmap;
}

QPixmap tagGlyph(int size, const QColor& color, bool struck) {
    static QHash<QString, QPixmap> cache;
    const QString key = QStringLiteral("%1/%2/%3").arg(size).arg(color.rgba()).arg(struck);
    auto it = cache.constFind(key);
    if (it != cache.cend())
        return *it;
    const QPixmap pixmap = drawTagGlyph(size, color, struck);
    cache.insert(key, pixmap);
    return pixmap;
}

QCoro::Task<TagFlatListOut> fetchTagPage(CoreLibApi* core, std::optional<QString> spaceId,
                                         bool isDeleted, quint32 page) {
    co_return co_await core->tagFlatListWithNoteCount(spaceId, isDeleted, page);
}

} // namespace

bool SpaceSelectorDirectoryRow::matchesQuery(const QString& query) const {
    const QString q = query.trimmed().toLower();
    return q.isEmpty() || label.toLower().contains(q);
}

bool SpaceSelectorDirectoryRow::isSelected(const FilterState& filter) const {
    if (type == FilterType::space)
        return spaceId && SpaceSelectorActions::isUserSpaceSelected(filter, *spaceId);
    return SpaceSelectorActions::isSystemDirectorySelected(filter, type);
}

QList<SpaceSelectorDirectoryRow>
buildSpaceSelectorDirectoryRows(const SpaceListWithCountOut* spaces) {
    using Icon = SpaceSelectorDirectoryRow::Icon;
    QList<SpaceSelectorDirectoryRow> rows;
    rows.reserve(3 + (spaces ? spaces->spaces.size() : 0));
    auto optionalCount = [spaces](qint64 count) -> std::optional<QString> {
        if (!spaces)
            return std::nullopt;
        return countText(count);
    };
    rows.append({QCoreApplication::translate("SpaceSelector", "All Notes"), Icon::note,
                 FilterType::all, std::nullopt, optionalCount(spaces ? spaces->totalCount : 0)});
    rows.append({QCoreApplication::translate("SpaceSelector", "Inbox"), Icon::inbox,
                 FilterType::inbox, std::nullopt, optionalCount(spaces ? spaces->inboxCount : 0)});
    rows.append({QCoreApplication::translate("SpaceSelector", "Trash"), Icon::trash,
                 FilterType::trash, std::nullopt, std::nullopt});
    if (spaces) {
        for (const SpaceItemWithCount& entry : spaces->spaces)
            rows.append({entry.space.name, Icon::folder, FilterType::space, entry.space.id,
                         countText(entry.count)});
    }
    return rows;
}

QList<SpaceSelectorDirectoryRow> filterSpaceSelectorDirectoryRows(
    const QList<SpaceSelectorDirectoryRow>& rows, const QString& query) {
    QList<SpaceSelectorDirectoryRow> out;
    for (const SpaceSelectorDirectoryRow& row : rows) {
        if (row.matchesQuery(query))
            out.append(row);
    }
    return out;
}

bool SpaceSelectorActions::isUserSpaceSelected(const FilterState& filter, const QString& spaceId) {
    return filter.type() == FilterType::space && filter.spaceId == spaceId;
}

bool SpaceSelectorActions::isSystemDirectorySelected(const FilterState& filter, FilterType type) {
    if (type == FilterType::space)
        return false;
    return filter.type() == type;
}

void SpaceSelectorActions::switchToUserSpace(ProviderContainer& container, const QString& spaceId) {
    try {
        container.read(filterStateProvider).setSpaceFilter(spaceId);
    } catch (...) {
        appLog().error(QStringLiteral("切换用户目录失败: ") + spaceId + QStringLiteral(" ") +
                       errorText(std::current_exception()));
    }
}

bool SpaceSelectorActions::switchToSystemDirectory(ProviderContainer& container, FilterType type) {
    try {
        auto& filter = container.read(filterStateProvider);
        if (type == FilterType::space || isSystemDirectorySelected(filter.state(), type))
            return false;
        switch (type) {
        case FilterType::all:
            filter.setFilter(SpaceId::kAll);
            break;
        case FilterType::inbox:
            filter.setFilter(QStringLiteral(""));
            break;
        case FilterType::trash:
            filter.setFilter(SpaceId::kTrash);
            break;
        case FilterType::space:
            return false;
        }
        return true;
    } catch (...) {
        appLog().error(QStringLiteral("切换系统目录失败: ") + toString(type) + QStringLiteral(" ") +
                       errorText(std::current_exception()));
        return false;
    }
}

namespace {

// One line, cut with an ellipsis when the row is too narrow for it.
class ElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

} // namespace

// One reusable row of the list: the kit's picker row with an icon, the title and its mark
// slot, and the count.
class SpaceSelectorList::Slot final {
public:
    Slot(SpaceSelectorList* list, QWidget* canvas) {
        icon = new QLabel;
        icon->setFixedSize(20, 20);
        icon->setAlignment(Qt::AlignCenter);
        auto* titleArea = new QWidget;
        auto* titleRow = new QHBoxLayout(titleArea);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(0);
        title = new ElidedLabel;
        title->setFont(AppTheme::current().font(TextRole::BodyMedium));
        title->setTextFormat(Qt::PlainText);
        mark = new QLabel;
        mark->setFixedWidth(18);
        mark->setAlignment(Qt::AlignCenter);
        // The mark follows the title; the free width stays at the end.
        titleRow->addWidget(title);
        titleRow->addWidget(mark);
        titleRow->addStretch(1);
        count = new QLabel;
        count->setFont(AppTheme::current().font(TextRole::LabelSmall));
        count->setTextFormat(Qt::PlainText);
        DesktopOverlayPickerRow::Options options;
        options.focusController = list->m_focus;
        options.itemCount = [list] { return list->m_count; };
        options.onFocusChanged = [list] {
            if (list->m_onPointerFocus)
                list->m_onPointerFocus();
        };
        options.hoverEnabled = list->m_hoverFocus;
        // A tap goes to whatever position the row shows at the time.
        options.onTap = [list, this] {
            if (position >= 0 && list->m_onTap)
                list->m_onTap(position);
        };
        row = new DesktopOverlayPickerRow(icon, titleArea, count, options, canvas);
        row->setObjectName(QStringLiteral("spaceSelectorRow"));
    }

    void show(const Row& r, int at, bool focused) {
        const AppColorScheme& c = AppTheme::current().colors;
        row->setIndex(at);
        const bool tagHighlighted =
            r.isTag && r.appliedState != TagPickerRowAppliedState::none;
        const bool highlighted = focused || r.selected || tagHighlighted;
        const QColor iconColor = highlighted ? c.primary : onSurfaceVariant();
        if (r.isTag) {
            icon->setPixmap(tagGlyph(18, iconColor, false));
        } else {
            icon->setPixmap(r.icon);
        }
        title->setText(r.title);
        title->setToolTip(r.title);
        QFont font = title->font();
        const bool bold = r.isTag ? r.appliedState == TagPickerRowAppliedState::full : r.selected;
        font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
        title->setFont(font);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, highlighted ? c.primary : c.onSurface);
        title->setPalette(palette);
        // "◐" for an ancestor of the applied tag, a check for the applied tag or the current
        // directory.
        QString markText;
        if (r.appliedState == TagPickerRowAppliedState::partial)
            markText = QStringLiteral("◐");
        else if (r.appliedState == TagPickerRowAppliedState::full || r.directoryCheck)
            markText = QStringLiteral("✓");
        mark->setText(markText);
        QPalette markPalette = mark->palette();
        markPalette.setColor(QPalette::WindowText, c.primary);
        mark->setPalette(markPalette);
        count->setText(r.countText.value_or(QString()));
        count->setVisible(r.countText.has_value());
        QPalette countPalette = count->palette();
        countPalette.setColor(QPalette::WindowText,
                              highlighted ? withAlpha(c.primary, 0.7) : onSurfaceVariant());
        count->setPalette(countPalette);
        row->setSelected(r.selected || tagHighlighted);
        row->setFocused(focused);
    }

    DesktopOverlayPickerRow* row = nullptr;
    QLabel* icon = nullptr;
    QLabel* title = nullptr;
    QLabel* mark = nullptr;
    QLabel* count = nullptr;
    int position = -1;
};

SpaceSelectorList::SpaceSelectorList(PickerListFocusController* focus, bool hoverFocus,
                                     std::function<void(int)> onTap,
                                     std::function<void()> onRetry,
                                     std::function<void()> onPointerFocus, QWidget* parent)
    : QWidget(parent), m_focus(focus), m_hoverFocus(hoverFocus), m_onTap(std::move(onTap)),
      m_onRetry(std::move(onRetry)), m_onPointerFocus(std::move(onPointerFocus)) {
    m_area = new QScrollArea;
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(false);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(false);
    m_area->setWidget(m_canvas);
    m_area->viewport()->setAutoFillBackground(false);
    auto* container = new DesktopOverlayPickerListContainer(
        m_area, m_focus, [this] { return m_count; },
        [this] {
            if (m_onPointerFocus)
                m_onPointerFocus();
        },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });

    // A sample row gives the height every row has.
    {
        Slot sample(this, m_canvas);
        Row r;
        r.title = QStringLiteral("Ag");
        r.countText = QStringLiteral("(0)");
        sample.show(r, 0, false);
        m_rowHeight = std::max(32, sample.row->sizeHint().height());
        delete sample.row;
    }

    const AppTheme& theme = AppTheme::current();
    m_loadingRow = new QWidget(m_canvas);
    {
        auto* row = new QHBoxLayout(m_loadingRow);
        row->setContentsMargins(20, 0, 12, 0);
        row->setSpacing(12);
        auto* ring = new QProgressBar(m_loadingRow);
        ring->setRange(0, 0);
        ring->setTextVisible(false);
        ring->setFixedSize(16, 16);
        auto* label = new QLabel(tr("Loading…"), m_loadingRow);
        label->setObjectName(QStringLiteral("spaceSelectorTagLoading"));
        label->setFont(theme.font(TextRole::BodySmall));
        row->addWidget(ring);
        row->addWidget(label, 1);
    }
    m_loadingRow->hide();
    m_errorRow = new QWidget(m_canvas);
    {
        auto* row = new QHBoxLayout(m_errorRow);
        row->setContentsMargins(20, 0, 12, 0);
        row->setSpacing(12);
        auto* label = new QLabel(tr("Failed to load tags"), m_errorRow);
        label->setObjectName(QStringLiteral("spaceSelectorTagError"));
        label->setFont(theme.font(TextRole::BodySmall));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme.colors.error);
        label->setPalette(palette);
        auto* retry = new QPushButton(tr("Retry"), m_errorRow);
        retry->setFlat(true);
        retry->setObjectName(QStringLiteral("spaceSelectorTagRetry"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (m_onRetry)
                m_onRetry();
        });
        m_retry = retry;
        row->addWidget(label, 1);
        row->addWidget(retry);
    }
    m_errorRow->hide();
}

SpaceSelectorList::~SpaceSelectorList() {
    // The row widgets go with the canvas; the slots only point at them.
    qDeleteAll(m_slots);
}

QWidget* SpaceSelectorList::retryButton() const {
    return m_retry;
}

int SpaceSelectorList::liveRowWidgets() const {
    return int(m_slots.size());
}

void SpaceSelectorList::setRows(int count, std::function<Row(int)> rowAt, Trailer trailer) {
    m_count = std::max(0, count);
    m_rowAt = std::move(rowAt);
    m_trailer = trailer;
    const int rows = m_count + (trailer == Trailer::none ? 0 : 1);
    const int width = m_area->viewport()->width();
    m_canvas->resize(width, kListTopPadding + rows * m_rowHeight + kListBottomPadding);
    layoutRows();
}

void SpaceSelectorList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_canvas->resize(m_area->viewport()->width(), m_canvas->height());
    layoutRows();
}

void SpaceSelectorList::layoutRows() {
    const int width = m_area->viewport()->width();
    const int scroll = m_area->verticalScrollBar()->value();
    const int viewport = std::max(m_area->viewport()->height(), m_rowHeight);
    const int first = std::max(0, (scroll - kListTopPadding) / m_rowHeight);
    const int last = std::min(m_count - 1, (scroll + viewport - kListTopPadding) / m_rowHeight);
    const int needed = std::max(0, last - first + 1);
    while (m_slots.size() < needed) {
        m_slots.append(new Slot(this, m_canvas));
    }
    const std::optional<int> focused = m_focus->focusedIndex();
    for (int i = 0; i < m_slots.size(); ++i) {
        Slot* slot = m_slots[i];
        const int position = first + i;
        if (i >= needed || position >= m_count) {
            slot->position = -1;
            slot->row->hide();
            continue;
        }
        slot->position = position;
        slot->show(m_rowAt(position), position, focused == position);
        slot->row->setGeometry(0, kListTopPadding + position * m_rowHeight, width, m_rowHeight);
        slot->row->show();
    }
    const int trailerTop = kListTopPadding + m_count * m_rowHeight;
    m_loadingRow->setVisible(m_trailer == Trailer::loading);
    m_errorRow->setVisible(m_trailer == Trailer::loadError);
    m_loadingRow->setGeometry(0, trailerTop, width, m_rowHeight);
    m_errorRow->setGeometry(0, trailerTop, width, m_rowHeight);
}

void SpaceSelectorList::updateFocus(bool scroll) {
    const std::optional<int> focused = m_focus->focusedIndex();
    if (scroll && focused) {
        QScrollBar* bar = m_area->verticalScrollBar();
        bar->setValue(ScrollSelectedIntoView::targetScroll(
            bar->value(), m_area->viewport()->height(),
            kListTopPadding + *focused * m_rowHeight, m_rowHeight));
    }
    layoutRows();
}

void SpaceSelectorList::scrollToStart() {
    m_area->verticalScrollBar()->setValue(0);
}

void SpaceSelectorList::scrollToEnd() {
    m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->maximum());
}

SpaceSelectorContent::SpaceSelectorContent(ProviderContainer& container, Config config,
                                           QWidget* parent)
    : QWidget(parent), m_container(container), m_config(std::move(config)),
      m_focus(m_config.profile) {
    setObjectName(QStringLiteral("spaceSelectorContent"));
    setFocusPolicy(Qt::StrongFocus);
    const bool overlay = m_config.profile == PickerInteractionProfile::desktopOverlay;
    // Before the tag controller: a page answering during construction would read the rows.
    recomputeDirectoryRows();

    m_tagRefresh = new QTimer(this);
    m_tagRefresh->setSingleShot(true);
    m_tagRefresh->setInterval(kFrameMs);
    connect(m_tagRefresh, &QTimer::timeout, this, [this] { refresh(); });


    TagFlatLoader::PageFetch fetch = m_config.fetchTags;
    if (!fetch) {
        CoreLibApi* core = &container.read(coreLibApiProvider);
        fetch = [core](std::optional<QString> spaceId, bool isDeleted, quint32 page) {
            return fetchTagPage(core, std::move(spaceId), isDeleted, page);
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
        const double themed = AppTheme::current().iconSize;
        const int size = themed > 0 ? int(themed) : 24;
        m_cancelTag->setIconSize(QSize(size, size));
        m_cancelTag->setIcon(QIcon(tagGlyph(size, onSurfaceVariant(), true)));
    }
    m_cancelTag->setToolTip(tr("Cancel tag selection"));
    m_cancelTag->setAccessibleName(m_cancelTag->toolTip());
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
    m_bar->field()->installEventFilter(this);
    column->addWidget(m_bar);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;")
                            .arg(cssColor(AppTheme::current().colors.outlineVariant)));
    column->addWidget(line);

    m_stack = new QStackedWidget(this);
    m_list = new SpaceSelectorList(
        &m_focus, overlay, [this](int position) { activateAt(position); },
        [this] { retryTagLoad(); }, [this] { m_list->updateFocus(false); }, m_stack);
    m_message = new QLabel(m_stack);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("spaceSelectorMessage"));
    m_stack->addWidget(m_list);
    m_stack->addWidget(m_message);
    column->addWidget(m_stack, 1);

    auto& history =
        container.read(pickerSearchQueryHistoryProvider(PickerSearchHistoryScope::spaceSelector));
    m_history = std::make_unique<PickerFilterSearchHistoryHandle>(
        history, [this] { return m_bar->field()->text(); },
        [this](const QString& query) {
            m_bar->field()->setText(query);
            m_bar->field()->setCursorPosition(int(query.size()));
        });
    connect(m_bar->field(), &QLineEdit::textChanged, this,
            [this](const QString& value) { onFilterChanged(value); });

    container.listen(spaceListNotifierProvider, this, [this](const auto&, const auto&) {
        recomputeDirectoryRows();
        refresh();
    });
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

SpaceSelectorContent::~SpaceSelectorContent() {
    // The list's rows read the tag section, which goes before the list does.
    if (m_list)
        m_list->setRows(0, nullptr, SpaceSelectorList::Trailer::none);
    if (m_history)
        m_history->commitIfNonEmpty();
    // A page still in flight answers into nothing.
    if (m_tags)
        m_tags->close();
}

FilterState SpaceSelectorContent::filter() const {
    return m_container.read(filterStateProvider).state();
}

QLineEdit* SpaceSelectorContent::filterField() const {
    return m_bar->field();
}

void SpaceSelectorContent::startNow() {
    start();
}

void SpaceSelectorContent::start() {
    if (m_started)
        return;
    m_started = true;
    if (m_config.profile == PickerInteractionProfile::desktopOverlay)
        m_bar->field()->setFocus(Qt::OtherFocusReason);
    startTagLoading();
}

void SpaceSelectorContent::startTagLoading() {
    const FilterState current = filter();
    m_tagFocusPending = m_config.profile == PickerInteractionProfile::desktopOverlay &&
                        current.effectiveTagPath().has_value();
    fireAndForget(m_tags->open(current.isTrash(), current.tagFullPath, current.spaceId),
                  QStringLiteral("[SpaceSelector] tag load"));
}

void SpaceSelectorContent::recomputeDirectoryRows() {
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const QList<SpaceSelectorDirectoryRow> all = buildSpaceSelectorDirectoryRows(spaces.value());
    m_directoryRows =
        filterSpaceSelectorDirectoryRows(all, m_bar ? m_bar->field()->text() : QString());
}

int SpaceSelectorContent::totalSelectableCount() const {
    return int(m_directoryRows.size()) + m_tags->selectableCount();
}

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

void SpaceSelectorContent::refresh() {
    if (!m_stack)
        return;
    const auto& spaces = m_container.read(spaceListNotifierProvider).state();
    const FilterState current = filter();
    m_cancelTag->setVisible(current.effectiveTagPath().has_value());
    const AppColorScheme& colors = AppTheme::current().colors;
    QPalette palette = m_message->palette();
    if (spaces.isLoading()) {
        palette.setColor(QPalette::WindowText, onSurfaceVariant());
        m_message->setPalette(palette);
        m_message->setText(tr("Loading…"));
        m_stack->setCurrentWidget(m_message);
        return;
    }
    if (spaces.hasError()) {
        appLog().warning(QStringLiteral("[SpaceSelector] space list failed: ") +
                         errorText(spaces.error()));
        palette.setColor(QPalette::WindowText, colors.error);
        m_message->setPalette(palette);
        m_message->setText(tr("Failed to load spaces"));
        m_stack->setCurrentWidget(m_message);
        return;
    }
    const int d = int(m_directoryRows.size());
    const int total = totalSelectableCount();
    const QList<TagSelectorVisibleRow>& tagRows = m_tags->visibleRows();
    if (d == 0 && tagRows.isEmpty()) {
        palette.setColor(QPalette::WindowText, onSurfaceVariant());
        m_message->setPalette(palette);
        m_message->setText(tr("No matching directories or tags"));
        m_stack->setCurrentWidget(m_message);
        m_focus.clampToLength(total);
        return;
    }

    // The first focus of an overlay opening: the applied tag, else the current directory.
    if (m_config.profile == PickerInteractionProfile::desktopOverlay && !m_initialFocusDone &&
        m_bar->field()->text().trimmed().isEmpty() && total > 0) {
        m_initialFocusDone = true;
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
        m_focus.alignInitialFocus(index.value_or(0), total);
        m_scrollGate.arm();
        if (current.effectiveTagPath() &&
            !m_tags->globalFocusIndexForSelectedTag(d, current.tagFullPath))
            m_tagFocusPending = true;
    }
    m_focus.clampToLength(total);

    SpaceSelectorList::Trailer trailer = SpaceSelectorList::Trailer::none;
    if (!tagRows.isEmpty()) {
        if (tagRows.last().kind == TagSelectorVisibleRow::Kind::loading)
            trailer = SpaceSelectorList::Trailer::loading;
        else if (tagRows.last().kind == TagSelectorVisibleRow::Kind::loadError)
            trailer = SpaceSelectorList::Trailer::loadError;
    }
    m_list->setRows(
        total,
        [this, d, current](int position) {
            SpaceSelectorList::Row row;
            if (position < d) {
                const SpaceSelectorDirectoryRow& dir = m_directoryRows[position];
                row.title = dir.label;
                row.icon = directoryPixmap(dir.icon);
                row.selected = dir.isSelected(current);
                row.directoryCheck = row.selected;
                row.countText = dir.countText;
                return row;
            }
            const TagSelectorVisibleRow* tag = m_tags->selectableRowAt(position - d);
            if (!tag)
                return row;
            row.isTag = true;
            row.title = tag->label;
            row.appliedState = tag->appliedState;
            row.selected = tag->appliedState != TagPickerRowAppliedState::none;
            if (tag->item.noteCount)
                row.countText = countText(*tag->item.noteCount);
            return row;
        },
        trailer);
    m_stack->setCurrentWidget(m_list);
    m_list->updateFocus(m_scrollGate.consume());
}

void SpaceSelectorContent::onFilterChanged(const QString& value) {
    m_history->onTextEditedByUser();
    recomputeDirectoryRows();
    m_tags->setFilterQuery(value);
    const bool overlay = m_config.profile == PickerInteractionProfile::desktopOverlay;
    m_focus.onFilterChanged(totalSelectableCount(), overlay);
    m_list->scrollToStart();
    refresh();
}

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

void SpaceSelectorContent::alignFocusToSelectedTag() {
    const int d = int(m_directoryRows.size());
    const std::optional<int> index =
        m_tags->globalFocusIndexForSelectedTag(d, filter().tagFullPath);
    if (!index)
        return;
    m_focus.alignInitialFocus(*index, totalSelectableCount());
    m_scrollGate.arm();
    m_tagFocusPending = false;
}

void SpaceSelectorContent::focusChanged(bool keyboard) {
    if (keyboard)
        m_scrollGate.arm();
    m_list->updateFocus(m_scrollGate.consume());
}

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
        m_list->scrollToEnd();
        focusChanged(true);
    }
}

void SpaceSelectorContent::activateFocused() {
    const std::optional<int> focused = m_focus.focusedIndex();
    if (focused && *focused < totalSelectableCount())
        activateAt(*focused);
}

void SpaceSelectorContent::activateAt(int position) {
    if (position < 0 || m_dismissed)
        return;
    m_history->commitIfNonEmpty();
    const int d = int(m_directoryRows.size());
    if (position >= d) {
        if (const TagSelectorVisibleRow* row = m_tags->selectableRowAt(position - d)) {
            const TagSelectorVisibleRow copy = *row;
            activateTagRow(copy);
        }
        return;
    }
    const SpaceSelectorDirectoryRow row = m_directoryRows[position];
    try {
        if (row.type == FilterType::space) {
            if (row.spaceId)
                SpaceSelectorActions::switchToUserSpace(m_container, *row.spaceId);
        } else {
            SpaceSelectorActions::switchToSystemDirectory(m_container, row.type);
        }
        dismiss(DesktopOverlayFocusRestoreReason::activate);
    } catch (...) {
        appLog().error(QStringLiteral("目录选择器激活失败: ") + row.label + QStringLiteral(" ") +
                       errorText(std::current_exception()));
    }
}

void SpaceSelectorContent::activateTagRow(const TagSelectorVisibleRow& row) {
    if (!row.isSelectable() || row.item.fullPath.isEmpty())
        return;
    try {
        m_container.read(filterStateProvider).toggleTagFilter(row.item.fullPath);
        dismiss(DesktopOverlayFocusRestoreReason::activate);
    } catch (...) {
        appLog().error(QStringLiteral("目录选择器激活标签失败: ") + row.item.fullPath +
                       QStringLiteral(" ") + errorText(std::current_exception()));
    }
}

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

void SpaceSelectorContent::dismiss(DesktopOverlayFocusRestoreReason reason) {
    if (m_dismissed)
        return;
    m_dismissed = true;
    m_tags->close();
    if (m_config.dismiss)
        m_config.dismiss(reason);
}

bool SpaceSelectorContent::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool alt = mods == Qt::AltModifier;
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
        if (mods != Qt::NoModifier)
            return false;
        moveSelectionToStart();
        return true;
    case Qt::Key_End:
        if (mods != Qt::NoModifier)
            return false;
        moveSelectionToEnd();
        return true;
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

bool SpaceSelectorContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bar->field() && event->type() == QEvent::KeyPress) {
        if (handleKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SpaceSelectorContent::keyPressEvent(QKeyEvent* event) {
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
