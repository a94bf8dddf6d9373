#pragma once

#include <QString>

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
