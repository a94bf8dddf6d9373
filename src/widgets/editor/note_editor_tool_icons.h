#pragma once

#include "theme/theme_color.h"

#include <QColor>
#include <QIcon>

// Glyphs of the editor's tool buttons, painted in one colour like the application's icons.
enum class NoteEditorToolIcon {
    infoFilled,
    infoOutlined,
    previewFilled,
    previewOutlined,
    paletteList,
    moreVertical,
    saveOutlined,
    hourglassEmpty
};

QIcon noteEditorToolIcon(NoteEditorToolIcon kind, int size, const QColor& color);
// In a theme colour, following theme changes.
QIcon noteEditorToolIcon(NoteEditorToolIcon kind, int size, ThemeColor color);
