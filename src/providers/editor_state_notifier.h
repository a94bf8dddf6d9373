#pragma once

#include "models/editor_state_data.h"
#include "platform/state_container.h"

// The view state of one editor screen. Each host (the wide editor, the narrow note page) owns
// its own provider, so holders are never shared between screens:
//
//   NotifierProvider<EditorStateNotifier> m_editorStateProvider;   // a member of the host
//   container.read(m_editorStateProvider).setCursorAndScroll(offset);
class EditorStateNotifier final : public StateNotifier<EditorStateData> {
public:
    EditorStateNotifier() = default;

    // Two states in a row: the request with the offset, then the request cleared (offset kept).
    // A listener acts on the first; each call makes one request, also for the same offset.
    void setCursorAndScroll(int offset);
    void updateViewportTopOffset(int offset);
    void updateHeadingItems(QList<MarkdownHeading> headings);
    void updateAncestorAstTags(QList<AstTag> tags);
    void setPropertiesDrawerOpen(bool open);
};
