#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

// The privacy-policy consent dialog: a card over the window with the welcome (first launch) or
// "What's changed" text, links to the privacy policy and the terms of service, "Agree and
// continue" (closes its route with true) and "Not now (exit app)" (ends the application). Back
// and Escape do not close it. It fills its navigator and centres its own card.
class PolicyConsentDialog final : public QWidget {
    Q_OBJECT
public:
    explicit PolicyConsentDialog(bool firstLaunch, QWidget* parent = nullptr);

    QFrame* card() const { return m_card; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void restyle();
    void layoutCard();
    void openLegalPage(bool privacy);

    bool m_firstLaunch;
    QFrame* m_card;
    QScrollArea* m_scroll;
    QLabel* m_title;
    QLabel* m_body;
    QPushButton* m_privacyLink;
    QPushButton* m_termsLink;
    QPushButton* m_agree;
    QPushButton* m_notNow;
};
