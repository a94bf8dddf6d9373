#pragma once

#include "models/json_node.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class JsonTreeController;
class JsonNodeRow;
class JsonAddFieldRow;
class QVBoxLayout;

// A node's place among its siblings.
struct JsonNodeRowContext {
    bool parentIsArray = false;
    // The size of the node's sibling list, itself included.
    int siblingCount = 1;
    bool operator==(const JsonNodeRowContext&) const = default;
};

// Node id → context, collapsed subtrees included.
QHash<QString, JsonNodeRowContext> buildNodeRowContextMap(const QList<JsonNode>& roots);

// The form mode of the property editor: one row per visible node and an add row under each
// expanded container and at the end. Rebuilt on every structural change of the controller;
// rows are kept by node id, so their text, focus and hover survive a rebuild. Commits do not
// rebuild it. Its height is that of its rows; the host scrolls it.
class JsonNodeList final : public QWidget {
    Q_OBJECT

public:
    // Opens the add-field dialog for an add row that does not append an item at once.
    using AddFieldHandler =
        std::function<void(JsonNodeList* list, const QString& parentId, int depth)>;

    explicit JsonNodeList(JsonTreeController* controller, bool enabled = true,
                          QWidget* parent = nullptr);
    ~JsonNodeList() override;

    JsonTreeController* controller() const { return m_controller; }
    bool isEditingEnabled() const { return m_enabled; }
    void setEditingEnabled(bool enabled);

    // Without a handler the list opens the controller's picker and emits addFieldRequested.
    void setAddFieldHandler(AddFieldHandler handler);

    // The row showing the node, when it is visible.
    JsonNodeRow* rowForNode(const QString& id) const;
    // Rows and add rows in display order.
    QList<QWidget*> rowsInOrder() const;

Q_SIGNALS:
    void addFieldRequested(const QString& parentId, int depth);

private:
    void _rebuild();
    void _requestAddField(const QString& parentId, int depth);

    QPointer<JsonTreeController> m_controller;
    bool m_enabled = true;
    AddFieldHandler m_addFieldHandler;
    QVBoxLayout* m_layout = nullptr;
    QHash<QString, JsonNodeRow*> m_rows;
    QHash<QString, JsonAddFieldRow*> m_addRows;
    QList<QWidget*> m_order;
};
