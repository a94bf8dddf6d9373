#pragma once

#include <QWidget>

class ProviderContainer;
class QLabel;
class QToolButton;

// A one-line strip under a divider that announces an optional update: a tap opens the update
// dialog, the close button snoozes it for today. Hidden unless the update flow announces one.
class OptionalDiscoveryBanner final : public QWidget {
    Q_OBJECT
public:
    explicit OptionalDiscoveryBanner(ProviderContainer& container, QWidget* parent = nullptr);

    QWidget* tapArea() const { return m_tapArea; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* textLabel() const { return m_text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void restyle();
    void elideText();

    ProviderContainer& m_container;
    QWidget* m_line;
    QWidget* m_tapArea;
    QLabel* m_icon;
    QLabel* m_text;
    QToolButton* m_close;
    QString m_fullText;
};
