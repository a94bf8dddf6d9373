#pragma once

#include "models/json_node.h"
#include "widgets/common/json_editor/form/json_node_list.h"
#include "widgets/common/json_editor/form/json_tree_guide.h"
#include "widgets/common/json_editor/form/json_type_badge.h"

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class JsonTreeController;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVariantAnimation;

// One node of the form: expand toggle or type dot, key, colon, value editor, delete action.
// Owns the texts while they are edited and commits them to the controller when a field loses
// focus; a commit does not rebuild the list.
class JsonNodeRow final : public QWidget {
    Q_OBJECT

public:
    JsonNodeRow(const JsonNode& node, int depth, JsonTreeController* controller,
                JsonNodeRowContext rowContext, bool enabled, QWidget* parent = nullptr);
    ~JsonNodeRow() override;

    // The list was rebuilt: texts change only where the node's key or value changed, so an
    // unchanged node never overwrites what the user is typing.
    void setConfiguration(const JsonNode& node, int depth, JsonNodeRowContext rowContext,
                          bool enabled);

    // Leaves the list: hidden now, deleted after the current event; a field being edited is
    // not committed.
    void retire();

    const JsonNode& node() const { return m_node; }
    int depth() const { return m_depth; }

    // The editors, for hosts and tests; null where the row has none.
    QLineEdit* keyField() const { return m_keyEdit; }
    QLabel* keyLabel() const { return m_keyLabel; }
    QWidget* valueField() const;
    QPushButton* boolButton() const { return m_boolButton; }
    QToolButton* expandToggle() const { return m_toggle; }
    QToolButton* deleteButton() const { return m_deleteButton; }
    JsonTypeBadge* badge() const { return m_badge; }
    // The message shown when a number cannot be stored.
    QLabel* errorLabel() const { return m_errorLabel; }

    QString valueText() const;

    // The height of a one-line row, for rows not built yet.
    static int estimatedRowHeight();
    // The look of the rows' line edits, set once on the list that holds the rows.
    static QString fieldStyleSheet();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _isBranch() const { return !m_node.isLeaf(); }
    bool _isKeyEditable() const { return !m_context.parentIsArray && m_enabled; }
    bool _isEditing() const;
    bool _canDeleteFromToolbar() const;
    bool _canModNInsertArraySibling() const;
    bool _shouldShowDeleteButton() const;

    void _build();
    void _applyState();
    void _register();
    void _updateDeleteVisibility();
    void _updateKeyWidth();
    void _setValueText(const QString& text);

    bool _handleKeyKeyEvent(QKeyEvent* event);
    bool _handleValueKeyEvent(QKeyEvent* event);
    void _onKeyFocusIn();
    void _onKeyFocusOut();
    void _onValueFocusIn();
    void _onValueFocusOut();
    void _cancelKeyEdit();
    void _cancelValueEdit();
    void _onKeyCommitted();
    bool _onValueCommitted();
    void _onBoolToggle();
    void _focusNextFromKey();
    void _focusPreviousFromKey();
    void _afterFrame(std::function<void()> action);

    static QString _formatValue(const JsonNode& node);

    JsonNode m_node;
    int m_depth = 0;
    QPointer<JsonTreeController> m_controller;
    JsonNodeRowContext m_context;
    bool m_enabled = true;
    bool m_hovered = false;
    bool m_dying = false;

    std::optional<QString> m_keyAtFocus;
    std::optional<QString> m_valueAtFocus;
    bool m_keyEditCancelled = false;
    bool m_valueEditCancelled = false;

    QHBoxLayout* m_layout = nullptr;
    QToolButton* m_toggle = nullptr;
    QWidget* m_dot = nullptr;
    QLineEdit* m_keyEdit = nullptr;
    QLabel* m_keyLabel = nullptr;
    QLabel* m_colon = nullptr;
    QLineEdit* m_numberEdit = nullptr;
    QPlainTextEdit* m_textEdit = nullptr;
    QPushButton* m_boolButton = nullptr;
    JsonTypeBadge* m_badge = nullptr;
    QWidget* m_valueSpacer = nullptr;
    QLabel* m_errorLabel = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QVariantAnimation* m_deleteFade = nullptr;
    bool m_deleteShown = false;
    // The value focus node of a container: skipped by traversal, used by no field.
    QWidget* m_containerValueFocus = nullptr;
};
