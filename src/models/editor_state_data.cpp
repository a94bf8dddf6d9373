#include "models/editor_state_data.h"

EditorStateData EditorStateData::copyWith(const EditorStateDataChanges& changes) const {
    EditorStateData next = *this;
    if (changes.ancestorTags)
        next.ancestorTags = *changes.ancestorTags;
    if (changes.cursorOffset)
        next.cursorOffset = changes.cursorOffset;
    if (changes.dispatchScrollIntoView)
        next.dispatchScrollIntoView = *changes.dispatchScrollIntoView;
    if (changes.headingItems)
        next.headingItems = *changes.headingItems;
    if (changes.isPropertiesDrawerOpen)
        next.isPropertiesDrawerOpen = *changes.isPropertiesDrawerOpen;
    if (changes.viewportTopOffset)
        next.viewportTopOffset = changes.viewportTopOffset;
    return next;
}
