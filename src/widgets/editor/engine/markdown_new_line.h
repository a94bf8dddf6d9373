#pragma once

#include <QString>

#include <functional>
#include <optional>

// What Enter writes: the prefix of the new line and, for an emptied item, the text that
// replaces the text before the caret.
struct NewLineResult {
    QString prefix;
    std::optional<QString> replacement;
    bool operator==(const NewLineResult&) const = default;
};

namespace markdown_new_line {

constexpr int kIndentSize = 2;

// `beforeCaret`: the first selected line up to the selection start; `leadingSpaces`: its
// run of leading space characters.
NewLineResult newLineResult(const QString& beforeCaret, const QString& leadingSpaces,
                            int indentSize = kIndentSize);

// The leading run of space characters (a tab ends it).
QString leadingSpaces(const QString& text);

} // namespace markdown_new_line

namespace markdown_fence {

// When line `line` (read through `lineAt`, `lineCount` lines) is a closing fence of the fenced
// code block it sits in but is indented differently from the block's opening fence, the
// opening fence's indentation; nullopt otherwise. Auto-indent inside code can leave 4 spaces
// before a typed closing fence, which would make it content and leave the block open.
std::optional<QString> closingFenceIndent(const std::function<QString(int)>& lineAt, int line);

} // namespace markdown_fence
