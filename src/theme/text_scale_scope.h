#pragma once

#include "theme/app_theme.h"

#include <QWidget>

// Applies a text scale factor to everything inside it: the pages of the application sit in
// one, so that the interface text size scales their text while the hosts around them (the
// fatal start-up screen among them) keep the unscaled size.
class TextScaleScope final : public QWidget {
public:
    explicit TextScaleScope(QWidget* child = nullptr, QWidget* parent = nullptr);

    double factor() const { return m_factor; }
    void setFactor(double factor);

    // The factor of the nearest scope around `widget`; 1 outside any scope.
    static double factorOf(const QWidget* widget);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyFont();

    double m_factor = 1.0;
};

// Gives `widget` the font of `role` in the theme in use, scaled by the scope it sits in, and
// keeps it so when the theme, the scale or the widget's parent changes.
void applyTextRole(QWidget* widget, TextRole role);
