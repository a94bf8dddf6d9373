#pragma once

#include "widgets/common/json_editor/form/json_node_list.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class JsonTreeController;
class QHBoxLayout;
class QPushButton;

// Adds a field to an object or the root (through the add-field dialog), or an item to a
// non-empty array at once.
class JsonAddFieldRow final : public QWidget {
    Q_OBJECT

public:
    JsonAddFieldRow(JsonTreeController* controller, const AddFieldListItem& item, bool enabled,
                    QWidget* parent = nullptr);
    void setConfiguration(const AddFieldListItem& item, bool enabled);

    const AddFieldListItem& item() const { return m_item; }
    QPushButton* button() const { return m_button; }

Q_SIGNALS:
    // An add row that opens the add-field dialog was pressed.
    void addFieldRequested(const QString& parentId, int depth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _apply();
    void _onPressed();

    QPointer<JsonTreeController> m_controller;
    AddFieldListItem m_item;
    bool m_enabled = true;
    QHBoxLayout* m_layout = nullptr;
    QPushButton* m_button = nullptr;
};
