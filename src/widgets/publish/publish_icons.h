#pragma once

#include "theme/theme_color.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The glyphs of the publishing screens, painted on the 24-unit grid like the kit's icons.
enum class PublishIcon {
    notesOutlined,
    notesFilled,
    publicOutlined,
    publicFilled,
    edit,
    deleteOutline,
    restart,
    deleteSweep,
    download,
    cloudUpload,
    description,
    home,
    refresh,
    arrowForward,
    moreVert,
    wrapText,
    alignBottom,
    arrowUp,
    arrowDown,
    palette,
    openInNew,
    error,
    visibility,
    visibilityOff,
};

QPixmap publishIconPixmap(PublishIcon icon, int size, const QColor& color, qreal dpr = 2);
// In `color`, faded when disabled.
QIcon publishIcon(PublishIcon icon, const QColor& color);
// In a theme colour, following theme changes; faded when disabled.
QIcon publishIcon(PublishIcon icon, ThemeColor color);
