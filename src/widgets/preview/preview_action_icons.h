#pragma once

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
};

QIcon previewActionIcon(PreviewActionIcon kind, const QColor& color, int size = 24);
