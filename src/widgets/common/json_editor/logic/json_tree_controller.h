#pragma once

#include "models/json_node.h"
#include "models/property_map.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The field being edited in the form, published by its row for the keyboard toolbar.
struct JsonFormEditSession {
    QPointer<QWidget> focusNode;
    std::function<void()> onDone;
    std::function<void()> onCancel;
    std::function<void()> onDelete;
    std::function<void()> onNext;
    std::function<void()> onPrevious;
    bool canDelete = true;
};

// Lets a form that creates its rows lazily take part in focus moves: it answers for fields of
// rows it has not built yet, and builds a row when focus must go there.
class JsonFocusFieldSource {
public:
    virtual ~JsonFocusFieldSource() = default;
    // Whether the node's row has an editable key field / a value field, without building it.
    virtual bool hasKeyField(const QString& id) const = 0;
    virtual bool hasValueField(const QString& id) const = 0;
    // The field, building the node's row first when needed; null when there is none.
    virtual QWidget* ensureKeyField(const QString& id) = 0;
    virtual QWidget* ensureValueField(const QString& id) = 0;
};

// The model behind the property form: the current tree, the add-field picker, the latest
// exported map and the focus fields the rows register.
//
// Two kinds of change: commits of a key or a value (`commitKey`, `commitValue`) export the map
// but do not emit `changed`, so the form is not rebuilt while the user types; structural
// changes (expand, add, delete, picker, new roots) emit `changed` and the form rebuilds.
class JsonTreeController final : public QObject {
    Q_OBJECT

public:
    explicit JsonTreeController(QList<JsonNode> roots, QObject* parent = nullptr);
    ~JsonTreeController() override;

    const QList<JsonNode>& roots() const { return m_roots; }
    const std::optional<JsonEditorPickerState>& picker() const { return m_picker; }
    // The value of the export notifier: the map after the latest export.
    const PropertyMap& exportedMap() const { return m_exported; }
    const std::optional<JsonFormEditSession>& editSession() const { return m_editSession; }

    // A fresh map of the current tree.
    PropertyMap exportJson() const;
    QList<FlatListItem> buildFlatList() const;

    // New roots from `map`, every id new; closes the picker.
    void replaceRootsFromJson(const PropertyMap& map);
    void toggleExpanded(const QString& id);
    // Renames to the trimmed text; false (nothing changes) for a blank name, a missing node or
    // a name a sibling already has.
    bool commitKey(const QString& id, const QString& text);
    // Sets a leaf's value (none included). False for a missing node and for an infinite or
    // not-a-number value, which has no JSON form and would make the save fail.
    bool commitValue(const QString& id, const JsonScalar& value);
    void deleteNode(const QString& id);

    void openPicker(const QString& parentId, int depth);
    void closePicker();
    void pickerSetType(JsonFieldType type);
    void pickerSetKey(const QString& text);
    void pickerToggleArray();
    bool pickerShowKeyInput() const;
    bool canConfirmPicker(bool showKey) const;
    // Adds the picker's node and answers its id, or sets the picker's error and answers none.
    std::optional<QString> confirmAdd(bool showKey);
    // Appends a blank copy of the first item; an empty array only opens the picker.
    void addArrayItem(const QString& arrayId);
    // Inserts a blank item after `itemId`; the id of the field to focus next, if any.
    std::optional<QString> insertArrayItemAfterDirectChild(const QString& itemId);

    void registerKeyFocus(const QString& id, QWidget* node);
    void registerValueFocus(const QString& id, QWidget* node);
    // With `node`, forgets the registration only when it is still that node, so a row that
    // goes away late cannot remove its successor's.
    void unregisterKeyFocus(const QString& id, QWidget* node = nullptr);
    void unregisterValueFocus(const QString& id, QWidget* node = nullptr);

    // From the node's key field to the next or previous editable field, wrapping.
    void focusAdjacentEditableField(const QString& id, bool forward);
    // To the value field of the next or previous leaf, wrapping.
    void focusNextValue(const QString& id);
    void focusPreviousValue(const QString& id);
    // Focuses the value field after the next event-loop turn, and once more after that, so a
    // row created by the same change gets it.
    void focusValueField(const QString& id);

    // The form that builds rows lazily, or none; registered fields are used first.
    void setFocusFieldSource(JsonFocusFieldSource* source) { m_focusSource = source; }
    JsonFocusFieldSource* focusFieldSource() const { return m_focusSource; }

    void setEditSession(const JsonFormEditSession& session);
    // Clears the record only when it belongs to `focusNode`.
    void clearEditSession(QWidget* focusNode);

Q_SIGNALS:
    // Something structural changed; listeners re-read what they show.
    void changed();
    // The export notifier: a new map after every export, equal or not.
    void exportChanged(const PropertyMap& map);
    void editSessionChanged();

private:
    void _export();
    void _focusValue(const QString& id);
    QList<std::pair<bool, QString>> _editableFocusTargets() const;
    QWidget* _keyField(const QString& id) const;
    QWidget* _valueField(const QString& id) const;

    QList<JsonNode> m_roots;
    std::optional<JsonEditorPickerState> m_picker;
    PropertyMap m_exported;
    QHash<QString, QPointer<QWidget>> m_keyFocusNodes;
    QHash<QString, QPointer<QWidget>> m_valueFocusNodes;
    std::optional<JsonFormEditSession> m_editSession;
    JsonFocusFieldSource* m_focusSource = nullptr;
};
