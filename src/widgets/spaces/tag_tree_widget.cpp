#include "widgets/spaces/tag_tree_widget.h"

#include "platform/async_task.h"
#include "platform/state_container.h"
#include "providers/filter_state_notifier.h"
#include "theme/app_theme.h"
#include "theme/desktop_ui_tokens.h"
#include "theme/theme_changes.h"
#include "widgets/common/progress_ring.h"
#include "widgets/spaces/sidebar_entry.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kArrowSlot = 28;
} // namespace

TagTreeRow::TagTreeRow(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Rows may get narrower than the expand slot; fitWidth() decides what still shows.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_indent = new QWidget(this);
    m_indent->setFixedWidth(0);
    m_arrow = new QToolButton(this);
    m_arrow->setAutoRaise(true);
    m_arrow->setFixedSize(kArrowSlot, kArrowSlot);
    m_entry = new SidebarEntry(QIcon(), this);
    m_entry->setText(QString());
    layout->addWidget(m_indent);
    layout->addWidget(m_arrow);
    layout->addWidget(m_entry, 1);
    connect(m_arrow, &QToolButton::clicked, this, &TagTreeRow::arrowClicked);
    connect(m_entry, &SidebarEntry::clicked, this, &TagTreeRow::entryClicked);
}

void TagTreeRow::show(const TagNodeData& node, int depth, bool expanded) {
    m_node = node;
    m_indent->setFixedWidth(
        qRound(DesktopUiTokens::of(AppTheme::current()).tagTreeItemMargin(depth).left()));
    // A leaf keeps an empty slot of the same width so labels line up.
    m_arrow->setEnabled(node.hasChildren);
    m_arrow->setArrowType(!node.hasChildren ? Qt::NoArrow
                          : expanded        ? Qt::DownArrow
                                            : Qt::RightArrow);
    m_entry->setTagGlyph(true);
    m_entry->setLabel(node.name);
    m_entry->setCount(node.count);
    m_entry->setEmphasis(node.isSelected             ? SidebarEntry::Emphasis::Selected
                         : node.isAncestorOfSelected ? SidebarEntry::Emphasis::Ancestor
                                                     : SidebarEntry::Emphasis::Normal);
    QWidget::show();
    fitWidth();
}

void TagTreeRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

void TagTreeRow::fitWidth() {
    // Narrow: only the expand slot (shrunk below its own width); the label needs 68.
    const int available = width() - m_indent->width();
    m_arrow->setFixedWidth(qBound(0, available, kArrowSlot));
    m_entry->setVisible(available >= 68);
}

TagTreeWidget::TagTreeWidget(ProviderContainer& container, std::function<void()> onSelect,
                             QWidget* parent)
    : QWidget(parent), m_container(container), m_onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("tagTree"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setObjectName(QStringLiteral("tagTreeMessage"));
    setThemeColor(m_message, QPalette::WindowText, &AppColorScheme::onSurfaceVariant);
    layout->addWidget(m_message, 1);
    m_loading = new ProgressRing(24, 2, this);
    m_loading->hide();
    layout->addWidget(m_loading, 1, Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(m_scroll);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(8, 0, 8, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(rows);
    layout->addWidget(m_scroll, 1);

    container.listen(tagTreeStateProvider, this,
                     [this](const TagTreeState&, const TagTreeState& next) { render(next); });
    render(container.read(tagTreeStateProvider).state());

    // The first load starts once the view is up, unless someone already loads.
    QPointer<TagTreeWidget> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        auto& tree = self->m_container.read(tagTreeStateProvider);
        if (tree.state().getRootNodes().isEmpty() && !tree.state().isLoading)
            fireAndForget(tree.loadRootTags(), QStringLiteral("[TagTreeController] first load"));
    });
}

TagTreeRow* TagTreeWidget::rowAt(int index) {
    while (int(m_rows.size()) <= index) {
        auto* row = new TagTreeRow(m_scroll->widget());
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        connect(row, &TagTreeRow::arrowClicked, this,
                [this, row] { toggleExpansion(row->node()); });
        connect(row, &TagTreeRow::entryClicked, this, [this, row] {
            m_container.read(filterStateProvider).toggleTagFilter(row->node().fullPath);
            if (m_onSelect)
                m_onSelect();
        });
        m_rows.push_back(row);
    }
    return m_rows[index];
}

void TagTreeWidget::appendVisible(const TagTreeState& state, const QList<TagNodeData>& nodes,
                                  int depth, int& index) {
    for (const TagNodeData& node : nodes) {
        const bool expanded = state.expandedNodeIds.contains(node.id);
        rowAt(index++)->show(node, depth, expanded);
        if (expanded && state.isNodeLoaded(node.id))
            appendVisible(state, state.getChildren(node.id), depth + 1, index);
    }
}

void TagTreeWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_message->setText(tr("No tags"));
}

void TagTreeWidget::render(const TagTreeState& state) {
    const QList<TagNodeData> roots = state.getRootNodes();
    if (roots.isEmpty()) {
        // A ring while the first level loads, else the muted "No tags".
        m_loading->setVisible(state.isLoading);
        m_message->setText(tr("No tags"));
        m_message->setVisible(!state.isLoading);
        // The rows stay as they are inside the hidden list; the next level refills them.
        m_scroll->hide();
        m_visible = 0;
        return;
    }
    m_message->hide();
    m_loading->hide();
    m_scroll->show();
    int index = 0;
    appendVisible(state, roots, 0, index);
    for (int i = index; i < int(m_rows.size()); ++i)
        m_rows[i]->hide();
    m_visible = index;
}

QList<TagTreeRow*> TagTreeWidget::visibleRows() const {
    QList<TagTreeRow*> out;
    for (int i = 0; i < m_visible; ++i)
        out.append(m_rows[i]);
    return out;
}

void TagTreeWidget::toggleExpansion(const TagNodeData& node) {
    if (!node.hasChildren)
        return;
    QPointer<TagTreeWidget> self(this);
    auto run = [](QPointer<TagTreeWidget> self, TagNodeData node) -> QCoro::Task<void> {
        auto& tree = self->m_container.read(tagTreeStateProvider);
        const bool expanded = tree.state().expandedNodeIds.contains(node.id);
        if (!expanded && !tree.state().isNodeLoaded(node.id))
            co_await tree.loadChildren(node.id); // a failure leaves the expansion as it was
        if (!self)
            co_return;
        self->m_container.read(tagTreeStateProvider).updateExpansion(node.id, !expanded);
    };
    fireAndForget(run(self, node), QStringLiteral("[TagTreeController] expand"));
}
