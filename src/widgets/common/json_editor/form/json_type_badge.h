#pragma once

#include "models/json_node.h"

#include <QLabel>

// The summary of a collapsed container: "3 items", "2 keys".
class JsonTypeBadge final : public QLabel {
    Q_OBJECT
public:
    JsonTypeBadge(JsonContainerKind kind, int count, QWidget* parent = nullptr);
    void setSummary(JsonContainerKind kind, int count);

protected:
    void changeEvent(QEvent* event) override;

private:
    JsonContainerKind m_kind = JsonContainerKind::object;
    int m_count = 0;
};
