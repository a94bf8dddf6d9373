#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>

#include <optional>

// A placeholder mark in a text: "‹n›" or "‹n:default›", offsets of "‹" and just behind "›".
struct TemplateHole {
    int id = 0;
    int start = 0;
    int end = 0;
    bool hasDefault = false;
    bool operator==(const TemplateHole&) const = default;
};

struct ExpandedTemplate {
    QString text;
    QList<TemplateHole> holes;
};

// The marks of the note text and which one is current.
struct TemplateSessionState {
    QList<TemplateHole> holes;
    int currentIndex = -1;
    std::optional<int> anchoredId;

    bool isActive() const { return !holes.isEmpty(); }
    bool operator==(const TemplateSessionState&) const = default;
};

namespace template_placeholders {

// Every mark of `text` in text order; a number that does not fit an int is no mark.
QList<TemplateHole> scanTemplateHoles(const QString& text);
// The highest mark number of `text`, 0 without marks.
int maxPlaceholderId(const QString& text);
// Author holes "${n}" and "{$n:default}" of `source` become marks numbered above the marks of
// `documentText`, keeping the relative order of the author numbers.
ExpandedTemplate expandTemplate(const QString& source, const QString& documentText);
// Whether [start, end) of `text` is exactly one mark.
bool isCompletePlaceholderSpan(const QString& text, int start, int end);

} // namespace template_placeholders

// The style of marks in the editor: monospaced at 0.9 of the base size, in the given colours.
QTextCharFormat templatePlaceholderTextStyle(const QColor& background, const QFont& base,
                                             const QColor& foreground);
// Adds a format range for every mark that lies within `lineText` (later ranges win).
void appendPlaceholderFormats(const QString& lineText, const QTextCharFormat& style,
                              QList<QTextLayout::FormatRange>& formats);
