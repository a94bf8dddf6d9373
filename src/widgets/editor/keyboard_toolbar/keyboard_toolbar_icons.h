#pragma once

#include <QString>

// Inline SVGs of the keyboard toolbars that have no editor command icon, drawn in currentColor.
namespace keyboard_toolbar_icons {
QString commandKey();
QString copy();
QString cut();
QString paste();
QString undo();
QString redo();
QString cursorPanel();
QString textCursor();
QString lineBoundPrev();
QString lineBoundNext();
QString selectParent();
QString deleteToLineStart();
QString checkedBox();
QString emptyBox();
// A short bold word ("H4", "$").
QString label(const QString& text);
} // namespace keyboard_toolbar_icons
