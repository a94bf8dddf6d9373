/*
 * Turns a typed description and address into one Markdown image that is safe to pass through the
 * editor's template insertion. The description is escaped with backslashes and entities, the
 * address with percent codes, because each part has its own way of ending early.
 */
#include "widgets/editor/assets/insert_image_markdown.h"

namespace insert_image_markdown {

namespace {
bool isTemplateMark(QChar c) {
    return c == QChar(0x2039) || c == QChar(0x203A);
}
} // namespace

QString escapeDescription(const QString& text) {
    // The ampersand is in the list so that a typed "&lt;" stays those four characters; "a*b"
    // becomes "a\*b".
    static const QString special = QStringLiteral("\\`*_{}[]()<>!|~$&");
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        // Checked first and added straight to the result, so the entity's own ampersand gets no
        // backslash: U+2039 becomes "&#8249;".
        if (isTemplateMark(c)) {
            // Written as an entity: shown the same, never taken for a mark.
            out += QStringLiteral("&#%1;").arg(c.unicode());
            continue;
        }
        // Keeps the description on one line; a CR LF pair becomes two spaces.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            out += QLatin1Char(' ');
            continue;
        }
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString escapeUrl(const QString& url) {
    QString out;
    out.reserve(url.size() + 8);
    for (const QChar c : url) {
        const char16_t u = c.unicode();
        // The percent sign is left alone, so an address that is already encoded, such as "a%20b",
        // is not encoded twice.
        const bool encode = u <= 0x20 || u == 0x7f || u == '(' || u == ')' || u == '<' ||
                            u == '>' || u == '{' || u == '}' || u == '\\' || isTemplateMark(c);
        if (!encode) {
            out += c;
            continue;
        }
        // Encoded per UTF-8 byte: ")" becomes "%29" and U+2039 becomes "%E2%80%B9".
        for (const char byte : QString(c).toUtf8())
            out += QLatin1Char('%') + QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString buildInsertImageMarkdownTemplate(const std::optional<QString>& description,
                                         const QString& url) {
    // Filled in one pass, so text typed into one field never meets the other's placeholder.
    const QString alt = description && !description->isEmpty() ? escapeDescription(*description)
                                                               : QStringLiteral("{$1:alt}");
    return QStringLiteral("![") + alt + QStringLiteral("](") + escapeUrl(url) + QLatin1Char(')');
}

} // namespace insert_image_markdown
