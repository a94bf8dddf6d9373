#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A plain page whose body is one text, centred: the page a route shows when it was opened
// without what it needs ("No preview data"). The English text is used unless the current
// localisations are Chinese.
class RoutePlaceholderPage final : public QWidget {
public:
    RoutePlaceholderPage(QString english, QString chinese, QWidget* parent = nullptr);

    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_english;
    QString m_chinese;
    QLabel* m_label;
};
