#pragma once

#include "l10n/app_translations.h"

#include <QString>
#include <QWidget>

class QLabel;

// A plain page whose body is one text, centred: the page a route shows when it was opened
// without what it needs ("No preview data"), in the interface's language.
class RoutePlaceholderPage final : public QWidget {
public:
    explicit RoutePlaceholderPage(TrText text, QWidget* parent = nullptr);

    QString text() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    TrText m_text;
    QLabel* m_label;
};
