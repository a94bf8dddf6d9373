#pragma once

class QWidget;

// Where the focus is, as the window's command shortcuts see it. The editor and the note list
// mark their own widget; the shortcut handling, which belongs to neither, asks whether the
// focused widget lies inside one.
enum class ShortcutFocusArea { editor, noteList };

void markShortcutFocusArea(QWidget* widget, ShortcutFocusArea area);
// Whether `widget` or one of its ancestors is marked with `area`.
bool isInShortcutFocusArea(const QWidget* widget, ShortcutFocusArea area);
