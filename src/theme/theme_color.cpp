#include "theme/theme_color.h"

#include "theme/app_theme.h"

QColor ThemeColor::resolve() const {
    const QColor color = AppTheme::current().colors.*role;
    return opacity < 1.0 ? withOpacity(color, color.alphaF() * opacity) : color;
}
