#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// Stands in, inside a panel, for a component whose subsystem is not built yet: its name,
// quietly centred, and an optional second line.
class ComponentPlaceholder : public QWidget {
public:
    explicit ComponentPlaceholder(const QString& componentName, QWidget* parent = nullptr);

    QString componentName() const { return m_name; }
    void setDetail(const QString& detail);
    QString detail() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QString m_name;
    QLabel* m_title;
    QLabel* m_detail;
};
