/*
 * Finds numbered marks such as "‹2›" in plain text, turns a template's author holes into such
 * marks, and builds the character format that shows them. The session code and the line styling
 * both scan with scanTemplateHoles, so they agree on what a mark is. Nothing but compiled patterns
 * is kept between calls, so the offsets in a result hold just for the text that was passed in.
 */
#include "widgets/editor/engine/template_placeholders.h"

#include "markdown_highlight/highlight_fonts.h"

#include <QRegularExpression>

#include <algorithm>

#include <map>
#include <set>

namespace template_placeholders {
namespace {

// Group 1 is the number, group 2 the default. The default excludes both brackets, so marks never
// nest: in "‹1:a‹2›" just "‹2›" matches.
const QRegularExpression& placeholderRe()
{
    static const QRegularExpression re(QStringLiteral("‹(\\d+)(?::([^‹›]*))?›"));
    return re;
}

// Group 1 is set for "${n}", groups 2 and 3 for "{$n:default}". The number is a single digit, so
// "${10}" is no hole; the lazy default ends at the first "}" but may cross line breaks.
const QRegularExpression& authorHoleRe()
{
    static const QRegularExpression re(
        QStringLiteral("\\$\\{([1-9])\\}|\\{\\$([1-9]):([\\s\\S]*?)\\}"));
    return re;
}

} // namespace

QList<TemplateHole> scanTemplateHoles(const QString& text)
{
    QList<TemplateHole> holes;
    if (!text.contains(QChar(0x2039)))
        return holes;
    auto it = placeholderRe().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        bool ok = false;
        const int id = m.captured(1).toInt(&ok);
        if (!ok)
            continue;
        // An unmatched group starts at -1, which tells "‹1›" from "‹1:›", a mark with an empty
        // default.
        holes.append({id, int(m.capturedStart()), int(m.capturedEnd()), m.capturedStart(2) >= 0});
    }
    return holes;
}

int maxPlaceholderId(const QString& text)
{
    int best = 0;
    for (const TemplateHole& hole : scanTemplateHoles(text))
        best = std::max(best, hole.id);
    return best;
}

// Takes two passes, because an id depends on all the author numbers in use. With "‹4›" in the
// document, "${3} ${1}" has the sorted numbers 1 and 3, which become 5 and 6, giving "‹6› ‹5›". A
// repeated number shares one id. Hole offsets count from the start of the returned text.
ExpandedTemplate expandTemplate(const QString& source, const QString& documentText)
{
    const int baseId = maxPlaceholderId(documentText);
    std::set<int> numbers;
    auto it = authorHoleRe().globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        numbers.insert((m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2)).toInt());
    }
    std::map<int, int> newId;
    int k = 0;
    for (int n : numbers)
        newId[n] = baseId + ++k;

    ExpandedTemplate out;
    qsizetype copied = 0;
    it = authorHoleRe().globalMatch(source);
    while (it.hasNext()) {
        const auto m = it.next();
        out.text += QStringView(source).mid(copied, m.capturedStart() - copied);
        copied = m.capturedEnd();
        const bool plain = m.capturedStart(1) >= 0;
        const int id = newId[(plain ? m.captured(1) : m.captured(2)).toInt()];
        const int start = int(out.text.size());
        if (plain) {
            out.text += QChar(0x2039) + QString::number(id) + QChar(0x203A);
        } else {
            QString fallback = m.captured(3);
            // A bracket inside the default would keep placeholderRe from matching the finished
            // mark.
            fallback.remove(QChar(0x2039));
            fallback.remove(QChar(0x203A));
            out.text += QChar(0x2039) + QString::number(id) + QLatin1Char(':') + fallback
                        + QChar(0x203A);
        }
        out.holes.append({id, start, int(out.text.size()), !plain});
    }
    out.text += QStringView(source).mid(copied);
    return out;
}

bool isCompletePlaceholderSpan(const QString& text, int start, int end)
{
    if (start < 0 || end > text.size() || start >= end)
        return false;
    static const QRegularExpression whole(QStringLiteral("^‹\\d+(?::[^‹›]*)?›$"));
    return whole.match(text.mid(start, end - start)).hasMatch();
}

} // namespace template_placeholders

QTextCharFormat templatePlaceholderTextStyle(const QColor& background, const QFont& base,
                                             const QColor& foreground)
{
    highlight_fonts::ensureBundledEditorFonts();
    QTextCharFormat style;
    // Other monospaced fonts stand in where Iosevka cannot be loaded.
    style.setFontFamilies({QStringLiteral("Iosevka"), QStringLiteral("Source Code Pro"),
                           QStringLiteral("monospace")});
    // Marks are a little smaller than the body, whichever unit the body's size is given in.
    if (base.pointSizeF() > 0)
        style.setFontPointSize(base.pointSizeF() * 0.9);
    else if (base.pixelSize() > 0)
        style.setProperty(QTextFormat::FontPixelSize, std::max(1, qRound(base.pixelSize() * 0.9)));
    style.setForeground(foreground);
    style.setBackground(background);
    return style;
}

// Hole offsets count from the start of `lineText`, as a block's layout formats do, so the text
// passed must be the block's own.
void appendPlaceholderFormats(const QString& lineText, const QTextCharFormat& style,
                              QList<QTextLayout::FormatRange>& formats)
{
    // A mark whose default spans a line break is never within one line.
    for (const TemplateHole& hole : template_placeholders::scanTemplateHoles(lineText))
        formats.append({hole.start, hole.end - hole.start, style});
}
