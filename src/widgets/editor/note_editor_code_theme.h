#pragma once

#include "markdown_highlight/code_theme.h"

// The highlight styles of fenced code in the note editor: the Atom One Light and Atom One Dark
// palettes, plus "code_block" with the style of "root".
CodeTheme buildNoteEditorCodeThemeMap(Brightness brightness);
// Built once and shared for the application's life: the highlighter compares themes by
// identity, so every editor must hand over the same map for a brightness.
CodeThemePtr cachedNoteEditorCodeThemeLight();
CodeThemePtr cachedNoteEditorCodeThemeDark();
