#pragma once

#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <optional>

// Font helpers of the highlighters. A format keeps its family and fallbacks as one family list
// (first = family, the rest = fallbacks), which is what Qt resolves.
namespace highlight_fonts {

// The current family followed by the current fallbacks, each trimmed, leaving out empty names,
// the overriding family and repeats; nullopt when nothing remains.
std::optional<QStringList> fallbackAfterOverride(const QString& overriding,
                                                 const std::optional<QString>& family,
                                                 const std::optional<QStringList>& fallback);

// The family of a format (its family list's head, or the single-family property), if set.
std::optional<QString> family(const QTextCharFormat& format);
// The fallbacks of a format (its family list's tail), if it has a family list of two or more.
std::optional<QStringList> fallback(const QTextCharFormat& format);

// Sets the family and the fallbacks (none = no fallbacks).
void setFonts(QTextCharFormat& format, const QString& family,
              const std::optional<QStringList>& fallback);

// `format` switched to `overriding`, its former family and fallbacks becoming the fallbacks.
void applyFontOverride(QTextCharFormat& format, const QString& overriding);

// Makes the fonts the application ships for the editor (Iosevka for template placeholders,
// Source Code Pro for code) known to Qt, once; later calls do nothing. Returns the families that
// could be registered.
QStringList ensureBundledEditorFonts();

} // namespace highlight_fonts
