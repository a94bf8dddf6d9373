#pragma once

#include "theme/theme_color.h"

#include <QObject>
#include <QPalette>

#include <functional>

class QWidget;

// Tells when AppTheme::applyToApplication has made another theme the one in use. A widget that
// takes a colour, a style sheet or an icon from the theme when it is built uses follow(), so
// that it restyles with the rest of the window instead of keeping the old theme's values.
class ThemeChanges : public QObject {
    Q_OBJECT
public:
    static ThemeChanges& instance();

    // Runs `apply` now and after every theme change, for as long as `owner` lives.
    static void follow(QObject* owner, std::function<void()> apply);

signals:
    void changed();

private:
    ThemeChanges() = default;
};

// `widget`'s palette `role` in `color`, kept in the theme in use; setting the role again
// replaces the colour.
void setThemeColor(QWidget* widget, QPalette::ColorRole role, ThemeColor color);
// `widget`'s style sheet made by `css`, made again after every theme change; setting it again
// replaces `css`.
void setThemeStyleSheet(QWidget* widget, std::function<QString()> css);
