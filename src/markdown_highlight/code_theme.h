#pragma once

#include <QHash>
#include <QString>
#include <QTextCharFormat>

#include <memory>

// Which of the two theme sets paints the editor.
enum class Brightness { Light, Dark };

// A code theme: highlighter class name ("root", "comment", "keyword", …) → text style. The
// editor hands over one light and one dark map; caches compare maps by identity, so a theme is
// shared and never changed once handed over.
using CodeTheme = QHash<QString, QTextCharFormat>;
using CodeThemePtr = std::shared_ptr<const CodeTheme>;
