#pragma once

#include "models/json_node.h"
#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class JsonNodeRow;
class JsonAddFieldRow;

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
// rebuild it. Its height is that of its rows; the host scrolls it. Rows are built when they
// come into view (or when focus goes to them), so a large map opens at once.
class JsonNodeList final : public QWidget, public JsonFocusFieldSource {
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

    // The row showing the node, built now if it was not yet; null when the node is not shown.
    JsonNodeRow* rowForNode(const QString& id);
    // Rows and add rows in display order, all of them built.
    QList<QWidget*> rowsInOrder();
    // How many rows and add rows exist now.
    int builtRowCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool hasKeyField(const QString& id) const override;
    bool hasValueField(const QString& id) const override;
    QWidget* ensureKeyField(const QString& id) override;
    QWidget* ensureValueField(const QString& id) override;

Q_SIGNALS:
    void addFieldRequested(const QString& parentId, int depth);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One line of the flat list and, once built, its row.
    struct Entry {
        FlatListItem item;
        QString key;
        JsonNodeRowContext context;
        QWidget* widget = nullptr;
        int y = 0;
        int height = 0;
    };

    void _rebuild();
    void _requestAddField(const QString& parentId, int depth);
    QWidget* _build(Entry& entry);
    int _estimatedHeight(const Entry& entry) const;
    void _layoutRows();
    QRect _visibleRect() const;
    void _buildVisible();
    void _scheduleBuildVisible();
    void _scrollIntoView(QWidget* field);

    QPointer<JsonTreeController> m_controller;
    bool m_enabled = true;
    AddFieldHandler m_addFieldHandler;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_indexByKey;
    int m_totalHeight = 0;
    bool m_buildScheduled = false;
    bool m_layingOut = false;
};
