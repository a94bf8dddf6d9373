/*
 * Shows a JSON tree as a column of row widgets and creates those widgets only near the part on
 * screen. On a controller change, _rebuild turns the flat list into entries and hands over the
 * widgets whose keys still exist; _layoutRows then stacks the entries by real or estimated height,
 * and _buildVisible creates the rows that are near the view. Painting, resizing, moving, showing
 * and layout requests lead back into those last two steps. The m_layingOut flag is shared by them:
 * while it is set, building a row or receiving a layout request starts no further layout pass.
 */
#include "widgets/common/json_editor/form/json_node_list.h"

#include "theme/theme_changes.h"
#include "widgets/common/json_editor/form/json_add_field_row.h"
#include "widgets/common/json_editor/form/json_node_row.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTimer>

#include <cmath>

namespace {

// Rows built beyond the visible part, so a short scroll shows built rows.
constexpr int kBuildMargin = 400;

// The count is that of the list being walked, so an array of three items gives each item {true,
// 3}. Expansion is not looked at, and the recursion goes down into every non-empty child list.
void walkContexts(const QList<JsonNode>& list, bool parentIsArray,
                  QHash<QString, JsonNodeRowContext>& out) {
    const int count = int(list.size());
    for (const JsonNode& node : list) {
        out.insert(node.id, JsonNodeRowContext{parentIsArray, count});
        if (!node.children.isEmpty())
            walkContexts(node.children, node.isArray(), out);
    }
}

// An add row has no node id, so parent and depth stand in for one: parent "a1" at depth 2 gives
// "add-a1-2". An add row whose depth changes gets a new key and therefore a new widget.
QString addRowKey(const AddFieldListItem& item) {
    return QStringLiteral("add-") + item.parentId + QLatin1Char('-') + QString::number(item.depth);
}

} // namespace

QHash<QString, JsonNodeRowContext> buildNodeRowContextMap(const QList<JsonNode>& roots) {
    QHash<QString, JsonNodeRowContext> map;
    walkContexts(roots, false, map);
    return map;
}

JsonNodeList::JsonNodeList(JsonTreeController* controller, bool enabled, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_enabled(enabled) {
    setObjectName(QStringLiteral("jsonNodeList"));
    // With a fixed vertical policy the host's layout takes the height from sizeHint, which is the
    // sum of the row heights.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setThemeStyleSheet(this, &JsonNodeRow::fieldStyleSheet);
    if (m_controller) {
        connect(m_controller, &JsonTreeController::changed, this, &JsonNodeList::_rebuild);
        m_controller->setFocusFieldSource(this);
    }
    // A field focused by the keyboard comes into view in the host's scroll area.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application, and the new widget is null when focus leaves
        // it, so only fields inside this list are followed.
        if (now && isAncestorOf(now))
            _scrollIntoView(now);
    });
    // The list is not visible yet, so this fills the entries and heights but builds no row.
    _rebuild();
}

JsonNodeList::~JsonNodeList() {
    // Another list may have become the source in the meantime, and its registration must stay.
    if (m_controller && m_controller->focusFieldSource() == this)
        m_controller->setFocusFieldSource(nullptr);
    // Rows unregister from the controller while it is still there.
    for (Entry& entry : m_entries) {
        delete entry.widget;
        entry.widget = nullptr;
    }
}

void JsonNodeList::setEditingEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    // Built rows receive the new flag through setConfiguration; the others read it when they are
    // built.
    _rebuild();
}

void JsonNodeList::setAddFieldHandler(AddFieldHandler handler) {
    m_addFieldHandler = std::move(handler);
}

// Node rows and add rows share one index, so the variant is checked before the cast. Building a
// missing row here also runs a layout pass, since its real height may move the rows below.
JsonNodeRow* JsonNodeList::rowForNode(const QString& id) {
    const qsizetype index = m_indexByKey.value(id, -1);
    if (index < 0 || !std::holds_alternative<NodeListItem>(m_entries[index].item))
        return nullptr;
    return static_cast<JsonNodeRow*>(_build(m_entries[index]));
}

QList<QWidget*> JsonNodeList::rowsInOrder() {
    QList<QWidget*> rows;
    rows.reserve(m_entries.size());
    // Without the flag each newly built row would run a layout pass over the whole list; one pass
    // after the loop is enough.
    m_layingOut = true;
    for (Entry& entry : m_entries)
        rows.append(_build(entry));
    m_layingOut = false;
    _layoutRows();
    return rows;
}

int JsonNodeList::builtRowCount() const {
    int count = 0;
    for (const Entry& entry : m_entries)
        count += entry.widget ? 1 : 0;
    return count;
}

QSize JsonNodeList::sizeHint() const {
    return QSize(320, m_totalHeight);
}

QSize JsonNodeList::minimumSizeHint() const {
    return QSize(0, m_totalHeight);
}

bool JsonNodeList::hasKeyField(const QString& id) const {
    const qsizetype index = m_indexByKey.value(id, -1);
    if (index < 0 || !std::holds_alternative<NodeListItem>(m_entries[index].item))
        return false;
    // Answered from the entry alone, so asking builds no row. Array items have no key to edit.
    return m_enabled && !m_entries[index].context.parentIsArray;
}

bool JsonNodeList::hasValueField(const QString& id) const {
    const qsizetype index = m_indexByKey.value(id, -1);
    if (index < 0)
        return false;
    const auto* node = std::get_if<NodeListItem>(&m_entries[index].item);
    return node && node->row.node.isLeaf();
}

QWidget* JsonNodeList::ensureKeyField(const QString& id) {
    if (!hasKeyField(id))
        return nullptr;
    JsonNodeRow* row = rowForNode(id);
    return row ? row->keyField() : nullptr;
}

QWidget* JsonNodeList::ensureValueField(const QString& id) {
    if (!hasValueField(id))
        return nullptr;
    JsonNodeRow* row = rowForNode(id);
    return row ? row->valueField() : nullptr;
}

// A handler replaces both the picker and the signal.
void JsonNodeList::_requestAddField(const QString& parentId, int depth) {
    if (m_addFieldHandler) {
        m_addFieldHandler(this, parentId, depth);
        return;
    }
    if (m_controller)
        m_controller->openPicker(parentId, depth);
    Q_EMIT addFieldRequested(parentId, depth);
}

QWidget* JsonNodeList::_build(Entry& entry) {
    if (entry.widget)
        return entry.widget;
    if (const auto* node = std::get_if<NodeListItem>(&entry.item)) {
        entry.widget = new JsonNodeRow(node->row.node, node->row.depth, m_controller, entry.context,
                                       m_enabled, this);
    } else {
        auto* row =
            new JsonAddFieldRow(m_controller, std::get<AddFieldListItem>(entry.item), m_enabled, this);
        connect(row, &JsonAddFieldRow::addFieldRequested, this, &JsonNodeList::_requestAddField);
        entry.widget = row;
    }
    // The estimated place serves until the next layout pass. A child created after its parent was
    // shown stays hidden until show() is called.
    entry.widget->setGeometry(0, entry.y, width(), entry.height);
    entry.widget->show();
    // Its real height may differ from the estimate.
    if (!m_layingOut)
        _layoutRows();
    return entry.widget;
}

// Built rows are measured, unbuilt ones guessed. With a row height of 32 and a line of 16, a text
// with two line breaks is taken as 32 + 2 * 16 = 64. Lines made by wrapping are not counted until
// the row exists.
int JsonNodeList::_estimatedHeight(const Entry& entry) const {
    const int minimum = entry.widget ? entry.widget->minimumHeight() : 0;
    if (entry.widget)
        return qMax(minimum, entry.widget->sizeHint().height());
    // Unbuilt: one line, plus the extra lines of a multi-line text.
    static const int lineHeight = QFontMetrics(QApplication::font()).lineSpacing();
    const int rowHeight = JsonNodeRow::estimatedRowHeight();
    if (const auto* node = std::get_if<NodeListItem>(&entry.item)) {
        if (const auto* text = std::get_if<QString>(&node->row.node.value))
            return rowHeight + int(text->count(QLatin1Char('\n'))) * lineHeight;
    }
    return rowHeight;
}

void JsonNodeList::_rebuild() {
    if (!m_controller)
        return;
    const QList<FlatListItem> items = m_controller->buildFlatList();
    const QHash<QString, JsonNodeRowContext> contexts =
        buildNodeRowContextMap(m_controller->roots());

    QHash<QString, QWidget*> previous;
    previous.reserve(m_entries.size());
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.widget)
            previous.insert(entry.key, entry.widget);
    }

    QList<Entry> entries;
    entries.reserve(items.size());
    QHash<QString, qsizetype> indexByKey;
    indexByKey.reserve(items.size());
    for (const FlatListItem& item : items) {
        Entry entry;
        entry.item = item;
        if (const auto* node = std::get_if<NodeListItem>(&item)) {
            entry.key = node->row.node.id;
            entry.context = contexts.value(entry.key, JsonNodeRowContext{});
            // Taking the widget out of the map leaves there just the rows whose entries are gone,
            // which are removed after the loop.
            if (QWidget* widget = previous.take(entry.key)) {
                static_cast<JsonNodeRow*>(widget)->setConfiguration(
                    node->row.node, node->row.depth, entry.context, m_enabled);
                entry.widget = widget;
            }
        } else {
            const auto& add = std::get<AddFieldListItem>(item);
            entry.key = addRowKey(add);
            if (QWidget* widget = previous.take(entry.key)) {
                static_cast<JsonAddFieldRow*>(widget)->setConfiguration(add, m_enabled);
                entry.widget = widget;
            }
        }
        // The size before the append is the index this entry is about to get.
        indexByKey.insert(entry.key, entries.size());
        entries.append(std::move(entry));
    }
    // What is left has left the list. A row may be the one whose button caused this change
    // (its delete action), so it goes after the current event.
    for (QWidget* widget : std::as_const(previous)) {
        // A node row may hold a focused field, so it is retired: hiding it must not commit the
        // edit.
        if (auto* row = qobject_cast<JsonNodeRow*>(widget))
            row->retire();
        else {
            widget->hide();
            widget->deleteLater();
        }
    }
    m_entries = std::move(entries);
    m_indexByKey = std::move(indexByKey);
    _layoutRows();
    _buildVisible();
}

// Places the entries from top to bottom: heights of 30, 46 and 30 give tops of 0, 30 and 76 and a
// total of 106.
void JsonNodeList::_layoutRows() {
    m_layingOut = true;
    int y = 0;
    for (Entry& entry : m_entries) {
        entry.y = y;
        entry.height = _estimatedHeight(entry);
        if (entry.widget) {
            const QRect geometry(0, y, width(), entry.height);
            if (entry.widget->geometry() != geometry)
                entry.widget->setGeometry(geometry);
        }
        y += entry.height;
    }
    m_layingOut = false;
    // The host is told only of a real change, so that its layout and this pass come to rest.
    if (y != m_totalHeight) {
        m_totalHeight = y;
        setMinimumHeight(y);
        updateGeometry();
    }
}

// Clips the list against each ancestor up to the window, in the list's own coordinates. A list
// scrolled by 1000 in a view 600 high gives 1000 to 1599, which _buildVisible widens to 600 to
// 1999.
QRect JsonNodeList::_visibleRect() const {
    if (!isVisible())
        return QRect();
    QRect visible = rect();
    for (const QWidget* ancestor = parentWidget(); ancestor;
         ancestor = ancestor->parentWidget()) {
        visible &= QRect(mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
        if (ancestor->isWindow())
            break;
    }
    return visible;
}

void JsonNodeList::_buildVisible() {
    // Cleared first, so a request made while building can be queued again.
    m_buildScheduled = false;
    const QRect visible = _visibleRect();
    if (visible.isEmpty())
        return;
    const int top = visible.top() - kBuildMargin;
    const int bottom = visible.bottom() + kBuildMargin;
    // Built rows may grow and push others into view: a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        bool built = false;
        m_layingOut = true;
        for (Entry& entry : m_entries) {
            // Entries are ordered by their top edge, so nothing further down can be in range.
            if (entry.y > bottom)
                break;
            if (entry.y + entry.height >= top && !entry.widget) {
                _build(entry);
                built = true;
            }
        }
        m_layingOut = false;
        if (!built)
            break;
        _layoutRows();
    }
}

void JsonNodeList::_scheduleBuildVisible() {
    if (m_buildScheduled)
        return;
    m_buildScheduled = true;
    // Requests collapse into one call after the current event, which keeps widget creation out of
    // painting. The call is dropped if the list is destroyed first.
    QTimer::singleShot(0, this, [this] { _buildVisible(); });
}

void JsonNodeList::_scrollIntoView(QWidget* field) {
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor)) {
            area->ensureWidgetVisible(field, 0, 40);
            return;
        }
    }
}

bool JsonNodeList::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && !m_layingOut) {
        // A built row changed its height (a text grew a line).
        _layoutRows();
        // A row that shrinks can bring unbuilt ones into range.
        _scheduleBuildVisible();
    }
    return QWidget::event(event);
}

void JsonNodeList::paintEvent(QPaintEvent* event) {
    // Painting an area without rows means it just came into view.
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.y > event->rect().bottom())
            break;
        if (!entry.widget && entry.y + entry.height >= event->rect().top()) {
            _scheduleBuildVisible();
            break;
        }
    }
}

void JsonNodeList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Rows span the full width, and a new width can wrap their texts differently.
    _layoutRows();
    _scheduleBuildVisible();
}

// A scroll area scrolls by moving its content, so a move can expose unbuilt rows.
void JsonNodeList::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    _scheduleBuildVisible();
}

void JsonNodeList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _layoutRows();
    // Built at once, not through the timer, so the first paint already finds rows.
    _buildVisible();
}
