#pragma once

class QWidget;

// Whether the widget is one the user types into or moves through with the keys (a field, a
// text, a list): a focus there is the user's own and is not taken from it.
bool takesTypedText(const QWidget* widget);
