#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

// The page of a location that matches no route: a title, the location, and a button back to
// the home page of the router that shows it. Its texts follow the current localisations.
class UnknownLocationPage final : public QWidget {
    Q_OBJECT
public:
    explicit UnknownLocationPage(QString location, QWidget* parent = nullptr);

    QString title() const;
    QString detail() const;
    QPushButton* homeButton() const { return m_home; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void goHome();

    QString m_location;
    QLabel* m_title;
    QLabel* m_detail;
    QPushButton* m_home;
};
