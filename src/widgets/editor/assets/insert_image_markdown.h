#pragma once

#include <QString>

#include <optional>

namespace insert_image_markdown {

// The image the insert dialog hands to the editor's template insertion: placeholder 1 is the
// description, placeholder 2 the address.
inline const QString kTemplate = QStringLiteral("![{$1:alt}]({$2:url})");

// Backslash-escapes what would end or restyle the description, and what the template insertion
// would read as a placeholder ("${1}", "{$1:x}", the editor's own marks), so it stays text.
QString escapeDescription(const QString& text);
// Percent-encodes what would end the link target or start a placeholder, so it stays the
// address ("a)b", "${1}", spaces).
QString escapeUrl(const QString& url);

// The template with the typed description and address filled in, both escaped; a description
// that is none or empty keeps placeholder 1 for the user to fill.
QString buildInsertImageMarkdownTemplate(const std::optional<QString>& description,
                                         const QString& url);

} // namespace insert_image_markdown
