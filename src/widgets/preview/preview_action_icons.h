#pragma once

#include "theme/theme_color.h"

#include <QColor>
#include <QIcon>

// The glyphs of the preview's more-actions menu and the PDF page's app bar, drawn in one colour
// on a 24-unit grid.
enum class PreviewActionIcon {
    moreVert,
    pdf,
    camera,
    share,
    openInBrowser,
    link,
    publish,
    remove,
    tune,
    save,
    print,
    refresh,
    verticalAlignTop,
};

QIcon previewActionIcon(PreviewActionIcon kind, const QColor& color, int size = 24);
// In a theme colour, following theme changes.
QIcon previewActionIcon(PreviewActionIcon kind, ThemeColor color, int size = 24);
