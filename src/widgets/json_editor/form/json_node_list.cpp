/*
 * Keeps a vertical stack of row widgets in step with the controller's flattened tree. The
 * controller's changed signal and a switch of the enabled flag both lead to _rebuild, which takes
 * known rows out of the old maps, updates them in place, creates the others and deletes what
 * remains. Requests from add rows travel back through _requestAddField, where a handler, if set,
 * replaces both the picker and the signal. The controller is held weakly: once it is gone, a
 * rebuild returns early and the rows stay as they are.
 */
#include "widgets/json_editor/form/json_node_list.h"

#include "widgets/json_editor/form/json_node_row.h"
#include "widgets/json_editor/logic/json_tree_controller.h"

#include <QSet>
#include <QVBoxLayout>

namespace {

// Walks depth first and records each node with the size of the list it sits in. The three children
// of an array node each get {true, 3}; roots get {false, number of roots}.
void walkContexts(const QList<JsonNode>& list, bool parentIsArray,
                  QHash<QString, JsonNodeRowContext>& out) {
    const int count = int(list.size());
    for (const JsonNode& node : list) {
        out.insert(node.id, JsonNodeRowContext{parentIsArray, count});
        if (!node.children.isEmpty())
            walkContexts(node.children, node.isArray(), out);
    }
}

// The depth is part of the key, so the same parent at another depth gets a new row: parent "n1" at
// depth 2 gives "add-n1-2".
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
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (m_controller)
        connect(m_controller, &JsonTreeController::changed, this, &JsonNodeList::_rebuild);
    _rebuild();
}

JsonNodeList::~JsonNodeList() {
    // Rows unregister from the controller while it is still there.
    for (JsonNodeRow* row : std::as_const(m_rows))
        delete row;
    // Add rows are not deleted here; as child widgets they go with the QWidget base.
    m_rows.clear();
}

void JsonNodeList::setEditingEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    _rebuild();
}

void JsonNodeList::setAddFieldHandler(AddFieldHandler handler) {
    m_addFieldHandler = std::move(handler);
}

JsonNodeRow* JsonNodeList::rowForNode(const QString& id) const {
    return m_rows.value(id);
}

QList<QWidget*> JsonNodeList::rowsInOrder() const {
    return m_order;
}

void JsonNodeList::_requestAddField(const QString& parentId, int depth) {
    if (m_addFieldHandler) {
        m_addFieldHandler(this, parentId, depth);
        return;
    }
    if (m_controller)
        m_controller->openPicker(parentId, depth);
    Q_EMIT addFieldRequested(parentId, depth);
}

void JsonNodeList::_rebuild() {
    if (!m_controller)
        return;
    const QList<FlatListItem> items = m_controller->buildFlatList();
    const QHash<QString, JsonNodeRowContext> contexts =
        buildNodeRowContextMap(m_controller->roots());

    QHash<QString, JsonNodeRow*> rows;
    QHash<QString, JsonAddFieldRow*> addRows;
    QList<QWidget*> order;
    order.reserve(items.size());
    rows.reserve(items.size());
    for (const FlatListItem& item : items) {
        if (const auto* nodeItem = std::get_if<NodeListItem>(&item)) {
            const JsonNode& node = nodeItem->row.node;
            const JsonNodeRowContext context = contexts.value(node.id, JsonNodeRowContext{});
            // take removes the row from the old map, so after the loop that map holds just the
            // rows to delete.
            JsonNodeRow* row = m_rows.take(node.id);
            if (row)
                row->setConfiguration(node, nodeItem->row.depth, context, m_enabled);
            else
                row = new JsonNodeRow(node, nodeItem->row.depth, m_controller, context, m_enabled,
                                      this);
            rows.insert(node.id, row);
            order.append(row);
            continue;
        }
        const auto& add = std::get<AddFieldListItem>(item);
        const QString key = addRowKey(add);
        JsonAddFieldRow* row = m_addRows.take(key);
        if (row) {
            row->setConfiguration(add, m_enabled);
        } else {
            row = new JsonAddFieldRow(m_controller, add, m_enabled, this);
            connect(row, &JsonAddFieldRow::addFieldRequested, this,
                    &JsonNodeList::_requestAddField);
        }
        addRows.insert(key, row);
        order.append(row);
    }
    // What is left has left the list.
    for (JsonNodeRow* row : std::as_const(m_rows))
        delete row;
    for (JsonAddFieldRow* row : std::as_const(m_addRows))
        delete row;
    m_rows = std::move(rows);
    m_addRows = std::move(addRows);

    // Comparing pointers works because new rows are created before old ones are deleted, so a new
    // row cannot have the address of a deleted one still listed in m_order. Below, takeAt yields
    // the layout item, and deleting that leaves the row widget alive.
    if (order != m_order) {
        // Re-lay the rows only when their order changed; focus order follows display order.
        while (m_layout->count() > 0)
            delete m_layout->takeAt(0);
        for (QWidget* row : std::as_const(order)) {
            m_layout->addWidget(row);
            row->show();
        }
        m_order = std::move(order);
    }
}
