#include "widgets/common/json_editor/logic/json_tree_controller.h"

#include "models/json_tree_ops.h"
#include "models/json_tree_serializer.h"
#include "platform/logger.h"

#include <QTimer>

#include <cmath>

JsonTreeController::JsonTreeController(QList<JsonNode> roots, QObject* parent)
    : QObject(parent), m_roots(std::move(roots)) {
    m_exported = exportJson();
}

JsonTreeController::~JsonTreeController() = default;

PropertyMap JsonTreeController::exportJson() const {
    return JsonTreeSerializer::exportJson(m_roots);
}

QList<FlatListItem> JsonTreeController::buildFlatList() const {
    return JsonTreeOps::buildFlatList(m_roots);
}

void JsonTreeController::_export() {
    m_exported = exportJson();
    Q_EMIT exportChanged(m_exported);
}

void JsonTreeController::replaceRootsFromJson(const PropertyMap& map) {
    m_roots = JsonTreeSerializer::importFromJson(map);
    m_picker.reset();
    _export();
    Q_EMIT changed();
}

void JsonTreeController::toggleExpanded(const QString& id) {
    m_roots = JsonTreeOps::updateNode(m_roots, id, [](const JsonNode& node) {
        JsonNode next = node;
        next.isExpanded = !node.isExpanded;
        return next;
    });
    Q_EMIT changed();
}

bool JsonTreeController::commitKey(const QString& id, const QString& text) {
    const QString name = text.trimmed();
    if (name.isEmpty())
        return false;
    const auto found = JsonTreeOps::findNode(m_roots, id);
    if (!found || JsonTreeOps::hasDuplicateKey(found->parentList, name, id))
        return false;
    m_roots = JsonTreeOps::updateNode(m_roots, id, [&](const JsonNode& node) {
        JsonNode next = node;
        next.key = name;
        return next;
    });
    _export();
    return true;
}

bool JsonTreeController::commitValue(const QString& id, const JsonScalar& value) {
    if (const auto* number = std::get_if<double>(&value); number && !std::isfinite(*number)) {
        appLog().warning(QStringLiteral("refused a property value without a JSON form: ") +
                         toString(value));
        return false;
    }
    if (!JsonTreeOps::findNode(m_roots, id))
        return false;
    m_roots = JsonTreeOps::updateNode(m_roots, id, [&](const JsonNode& node) {
        JsonNode next = node;
        next.value = value;
        return next;
    });
    _export();
    return true;
}

void JsonTreeController::deleteNode(const QString& id) {
    try {
        m_roots = JsonTreeOps::deleteNode(m_roots, id);
        if (m_picker && m_picker->parentId == id)
            m_picker.reset();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("deleting a property failed: "), e);
        return;
    }
    _export();
    Q_EMIT changed();
}

void JsonTreeController::openPicker(const QString& parentId, int depth) {
    if (parentId != jsonRootId()) {
        m_roots = JsonTreeOps::updateNode(m_roots, parentId, [](const JsonNode& node) {
            JsonNode next = node;
            next.isExpanded = true;
            return next;
        });
    }
    JsonEditorPickerState picker;
    picker.parentId = parentId;
    picker.depth = depth;
    m_picker = picker;
    Q_EMIT changed();
}

void JsonTreeController::closePicker() {
    if (!m_picker)
        return;
    m_picker.reset();
    Q_EMIT changed();
}

void JsonTreeController::pickerSetType(JsonFieldType type) {
    if (!m_picker)
        return;
    m_picker = m_picker->copyWith(type, std::nullopt, std::nullopt, std::nullopt, true);
    Q_EMIT changed();
}

void JsonTreeController::pickerSetKey(const QString& text) {
    if (!m_picker)
        return;
    m_picker = m_picker->copyWith(std::nullopt, std::nullopt, text, std::nullopt,
                                  m_picker->pickerError.has_value());
    Q_EMIT changed();
}

void JsonTreeController::pickerToggleArray() {
    if (!m_picker)
        return;
    m_picker = m_picker->copyWith(std::nullopt, !m_picker->isArray);
    Q_EMIT changed();
}

bool JsonTreeController::pickerShowKeyInput() const {
    return JsonTreeOps::pickerShowKeyInput(m_picker, m_roots);
}

bool JsonTreeController::canConfirmPicker(bool showKey) const {
    return m_picker && JsonTreeOps::canConfirmPicker(*m_picker, m_roots, showKey);
}

std::optional<QString> JsonTreeController::confirmAdd(bool showKey) {
    if (!m_picker)
        return std::nullopt;
    const JsonEditorPickerState picker = *m_picker;
    if (!canConfirmPicker(showKey)) {
        if (showKey) {
            const auto error = picker.keyValue.trimmed().isEmpty()
                                   ? JsonEditorPickerError::enterFieldName
                                   : JsonEditorPickerError::fieldNameExists;
            m_picker = picker.copyWith(std::nullopt, std::nullopt, std::nullopt, error);
        }
        Q_EMIT changed();
        return std::nullopt;
    }
    QString added;
    try {
        const auto node = JsonTreeOps::nodeFromPicker(picker, showKey);
        if (!node)
            return std::nullopt;
        if (showKey) {
            QList<JsonNode> siblings = m_roots;
            if (picker.parentId != jsonRootId()) {
                const auto parent = JsonTreeOps::findNode(m_roots, picker.parentId);
                siblings = parent ? parent->node.children : QList<JsonNode>{};
            }
            if (JsonTreeOps::hasDuplicateKey(siblings, node->key)) {
                m_picker = picker.copyWith(std::nullopt, std::nullopt, std::nullopt,
                                           JsonEditorPickerError::fieldNameExists);
                Q_EMIT changed();
                return std::nullopt;
            }
        }
        m_roots = JsonTreeOps::insertChild(m_roots, picker.parentId, *node);
        added = node->id;
        m_picker.reset();
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("adding a property failed: "), e);
        return std::nullopt;
    }
    _export();
    Q_EMIT changed();
    return added;
}

void JsonTreeController::addArrayItem(const QString& arrayId) {
    const auto found = JsonTreeOps::findNode(m_roots, arrayId);
    if (!found || !found->node.isArray())
        return;
    if (found->node.children.isEmpty()) {
        openPicker(arrayId, 0);
        return;
    }
    try {
        const JsonNode item = JsonTreeOps::deepClone(
            found->node.children.first(), QString::number(found->node.children.size()));
        m_roots = JsonTreeOps::insertChild(m_roots, arrayId, item);
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("adding an array item failed: "), e);
        return;
    }
    _export();
    Q_EMIT changed();
}

std::optional<QString> JsonTreeController::insertArrayItemAfterDirectChild(const QString& itemId) {
    const auto parentId = JsonTreeOps::findParentId(m_roots, itemId);
    if (!parentId)
        return std::nullopt;
    const auto parent = JsonTreeOps::findNode(m_roots, *parentId);
    if (!parent || !parent->node.isArray() || parent->node.children.isEmpty())
        return std::nullopt;
    qsizetype position = -1;
    for (qsizetype i = 0; i < parent->node.children.size(); ++i) {
        if (parent->node.children.at(i).id == itemId) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return std::nullopt;
    std::optional<QString> focusId;
    try {
        const JsonNode item = JsonTreeOps::deepClone(parent->node.children.first());
        m_roots = JsonTreeOps::insertArrayChildAfter(m_roots, *parentId, itemId, item);
        const auto updated = JsonTreeOps::findNode(m_roots, *parentId);
        if (updated && position + 1 < updated->node.children.size())
            focusId = JsonTreeOps::firstLeafId(updated->node.children.at(position + 1));
    } catch (const std::exception& e) {
        appLog().error(QStringLiteral("inserting an array item failed: "), e);
        return std::nullopt;
    }
    _export();
    Q_EMIT changed();
    return focusId;
}

void JsonTreeController::registerKeyFocus(const QString& id, QWidget* node) {
    m_keyFocusNodes.insert(id, node);
}

void JsonTreeController::registerValueFocus(const QString& id, QWidget* node) {
    m_valueFocusNodes.insert(id, node);
}

void JsonTreeController::unregisterKeyFocus(const QString& id, QWidget* node) {
    const auto it = m_keyFocusNodes.constFind(id);
    if (it != m_keyFocusNodes.cend() && (!node || it.value() == node))
        m_keyFocusNodes.remove(id);
}

void JsonTreeController::unregisterValueFocus(const QString& id, QWidget* node) {
    const auto it = m_valueFocusNodes.constFind(id);
    if (it != m_valueFocusNodes.cend() && (!node || it.value() == node))
        m_valueFocusNodes.remove(id);
}

QList<std::pair<bool, QString>> JsonTreeController::_editableFocusTargets() const {
    // (isKey, id) in display order.
    QList<std::pair<bool, QString>> targets;
    for (const FlatListItem& item : buildFlatList()) {
        const auto* row = std::get_if<NodeListItem>(&item);
        if (!row)
            continue;
        const JsonNode& node = row->row.node;
        if (m_keyFocusNodes.value(node.id) ||
            (m_focusSource && m_focusSource->hasKeyField(node.id)))
            targets.append({true, node.id});
        if (node.isLeaf() && (m_valueFocusNodes.value(node.id) ||
                              (m_focusSource && m_focusSource->hasValueField(node.id))))
            targets.append({false, node.id});
    }
    return targets;
}

void JsonTreeController::focusAdjacentEditableField(const QString& id, bool forward) {
    const auto targets = _editableFocusTargets();
    const qsizetype at = targets.indexOf(std::pair<bool, QString>{true, id});
    if (at < 0)
        return;
    const qsizetype n = targets.size();
    const auto& [isKey, targetId] = targets.at(forward ? (at + 1) % n : (at - 1 + n) % n);
    QWidget* widget = isKey ? _keyField(targetId) : _valueField(targetId);
    if (widget)
        widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void JsonTreeController::focusNextValue(const QString& id) {
    QStringList leaves;
    for (const FlatListItem& item : buildFlatList()) {
        if (const auto* row = std::get_if<NodeListItem>(&item); row && row->row.node.isLeaf())
            leaves.append(row->row.node.id);
    }
    const qsizetype at = leaves.indexOf(id);
    if (at < 0)
        return;
    _focusValue(leaves.at((at + 1) % leaves.size()));
}

void JsonTreeController::focusPreviousValue(const QString& id) {
    QStringList leaves;
    for (const FlatListItem& item : buildFlatList()) {
        if (const auto* row = std::get_if<NodeListItem>(&item); row && row->row.node.isLeaf())
            leaves.append(row->row.node.id);
    }
    const qsizetype at = leaves.indexOf(id);
    if (at < 0)
        return;
    _focusValue(leaves.at((at - 1 + leaves.size()) % leaves.size()));
}

QWidget* JsonTreeController::_keyField(const QString& id) const {
    if (QWidget* widget = m_keyFocusNodes.value(id))
        return widget;
    return m_focusSource ? m_focusSource->ensureKeyField(id) : nullptr;
}

QWidget* JsonTreeController::_valueField(const QString& id) const {
    if (QWidget* widget = m_valueFocusNodes.value(id))
        return widget;
    return m_focusSource ? m_focusSource->ensureValueField(id) : nullptr;
}

void JsonTreeController::_focusValue(const QString& id) {
    if (QWidget* widget = _valueField(id))
        widget->setFocus(Qt::TabFocusReason);
}

void JsonTreeController::focusValueField(const QString& id) {
    QTimer::singleShot(0, this, [this, id] {
        _focusValue(id);
        QTimer::singleShot(0, this, [this, id] { _focusValue(id); });
    });
}

void JsonTreeController::setEditSession(const JsonFormEditSession& session) {
    m_editSession = session;
    Q_EMIT editSessionChanged();
}

void JsonTreeController::clearEditSession(QWidget* focusNode) {
    if (!m_editSession || m_editSession->focusNode != focusNode)
        return;
    m_editSession.reset();
    Q_EMIT editSessionChanged();
}
