#pragma once

#include "bridge/markdown.h"
#include "models/markdown_heading.h"

#include <QList>

#include <optional>

// The changes copyWith applies; a field left unset keeps its old value (so a copy never clears
// the cursor or the viewport offset once set).
struct EditorStateDataChanges {
    std::optional<QList<AstTag>> ancestorTags;
    std::optional<int> cursorOffset;
    std::optional<bool> dispatchScrollIntoView;
    std::optional<QList<MarkdownHeading>> headingItems;
    std::optional<bool> isPropertiesDrawerOpen;
    std::optional<int> viewportTopOffset;
};

// The view state of one editor screen.
struct EditorStateData {
    // One-shot request: scroll the cursor at `cursorOffset` into view.
    bool dispatchScrollIntoView = false;
    // The open note's headings, for the outline.
    QList<MarkdownHeading> headingItems;
    // The cursor position a scroll request targets.
    std::optional<int> cursorOffset;
    // UTF-16 offset of the text at the top of the editor viewport.
    std::optional<int> viewportTopOffset;
    // The syntax-tree nodes around the cursor, as the cursor-context parse reports them.
    QList<AstTag> ancestorTags;
    // The properties drawer of the narrow layout is open.
    bool isPropertiesDrawerOpen = false;

    EditorStateData copyWith(const EditorStateDataChanges& changes) const;

    bool operator==(const EditorStateData&) const = default;
};
