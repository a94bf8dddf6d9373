#include "providers/editor_state_notifier.h"

void EditorStateNotifier::setCursorAndScroll(int offset) {
    setState(state().copyWith({.cursorOffset = offset, .dispatchScrollIntoView = true}));
    setState(state().copyWith({.dispatchScrollIntoView = false}));
}

void EditorStateNotifier::updateViewportTopOffset(int offset) {
    setState(state().copyWith({.viewportTopOffset = offset}));
}

void EditorStateNotifier::updateHeadingItems(QList<MarkdownHeading> headings) {
    setState(state().copyWith({.headingItems = std::move(headings)}));
}

void EditorStateNotifier::updateAncestorAstTags(QList<AstTag> tags) {
    setState(state().copyWith({.ancestorTags = std::move(tags)}));
}

void EditorStateNotifier::setPropertiesDrawerOpen(bool open) {
    setState(state().copyWith({.isPropertiesDrawerOpen = open}));
}
