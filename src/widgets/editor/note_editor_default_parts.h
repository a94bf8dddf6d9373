#pragma once

#include "widgets/editor/note_editor_content_parts.h"

class NoteEditorCursorTouchpadAdapter;

// Fills each slot the host left empty with the part an editor makes for itself: the keyboard
// toolbar state, the touchpad caret, asset insertion, view-state persistence, the preview's
// scroll sync and the view-state restore.
void fillDefaultEditorParts(NoteEditorContentPartFactories& parts);

// The touchpad caret of a part made here; null for any other part.
NoteEditorCursorTouchpadAdapter* touchpadAdapterOf(NoteEditorContentPart* part);
