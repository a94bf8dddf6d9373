#include "markdown_highlight/heading_plain_text.h"

namespace {

bool isWordChar(QChar c) {
    return c.isLetterOrNumber();
}

// Where the part opened at `open` by `opening` closes with `closing`, nesting allowed and
// escaped characters skipped; -1 when it does not close.
qsizetype closingOf(const QString& s, qsizetype open, QChar opening, QChar closing) {
    int depth = 0;
    for (qsizetype i = open; i < s.size(); ++i) {
        if (s[i] == u'\\') {
            ++i;
            continue;
        }
        if (s[i] == opening)
            ++depth;
        else if (s[i] == closing && --depth == 0)
            return i;
    }
    return -1;
}

qsizetype closingBracket(const QString& s, qsizetype open) {
    return closingOf(s, open, u'[', u']');
}

} // namespace

QString headingPlainText(const QString& source) {
    QString out;
    out.reserve(source.size());
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = source[i];
        if (c == u'\\' && i + 1 < n && source[i + 1].isPunct()) {
            out += source[++i];
            continue;
        }
        if (c == u'`') {
            // A code span keeps its text as it is, marks inside included.
            qsizetype run = 1;
            while (i + run < n && source[i + run] == u'`')
                ++run;
            const QString fence(run, u'`');
            const qsizetype close = source.indexOf(fence, i + run);
            if (close < 0) {
                out += source.mid(i, run);
                i += run - 1;
                continue;
            }
            out += source.mid(i + run, close - i - run).trimmed();
            i = close + run - 1;
            continue;
        }
        const bool image = c == u'!' && i + 1 < n && source[i + 1] == u'[';
        if (c == u'[' || image) {
            const qsizetype open = image ? i + 1 : i;
            const qsizetype close = closingBracket(source, open);
            if (close > open) {
                qsizetype end = close;
                if (close + 1 < n && source[close + 1] == u'(') {
                    const qsizetype paren = closingOf(source, close + 1, u'(', u')');
                    if (paren > 0)
                        end = paren;
                } else if (close + 1 < n && source[close + 1] == u'[') {
                    const qsizetype ref = closingBracket(source, close + 1);
                    if (ref > 0)
                        end = ref;
                }
                if (end != close) {
                    out += headingPlainText(source.mid(open + 1, close - open - 1));
                    i = end;
                    continue;
                }
            }
        }
        if (c == u'*' || c == u'_' || c == u'~' || c == u'=') {
            qsizetype run = 1;
            while (i + run < n && source[i + run] == c)
                ++run;
            const QChar before = i > 0 ? source[i - 1] : QChar(u' ');
            const QChar after = i + run < n ? source[i + run] : QChar(u' ');
            // "~~" and "==" mark in pairs only; "_" never inside a word; a mark between two
            // spaces marks nothing.
            const bool pairOnly = c == u'~' || c == u'=';
            const bool spaced = before.isSpace() && after.isSpace();
            const bool intraword = c == u'_' && isWordChar(before) && isWordChar(after);
            if ((pairOnly && run < 2) || spaced || intraword) {
                out += source.mid(i, run);
            }
            i += run - 1;
            continue;
        }
        out += c;
    }
    return out.simplified();
}
