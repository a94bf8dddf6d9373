#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <chrono>

class QAbstractButton;

// Turns a button's icon about its centre while something runs (a refresh icon while a list
// loads); stopping puts the icon back upright. The button keeps its text and stays usable.
class TurningIcon final : public QObject {
public:
    TurningIcon(QAbstractButton* button, std::chrono::milliseconds perTurn);

    // The upright icon; the button shows it at the current angle.
    void setIcon(const QIcon& icon);
    void start();
    void stop();
    bool isTurning() const;
    // Degrees clockwise, 0 when stopped.
    int angle() const { return m_angle; }

private:
    void apply();

    QPointer<QAbstractButton> m_button;
    QIcon m_icon;
    QVariantAnimation m_turn;
    int m_angle = 0;
};
