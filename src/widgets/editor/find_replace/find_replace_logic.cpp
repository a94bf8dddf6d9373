#include "widgets/editor/find_replace/find_replace_logic.h"

#include <QRegularExpressionMatchIterator>

#include <algorithm>

namespace {

bool splitsPair(const QString& text, int at) {
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() &&
           text.at(at).isLowSurrogate();
}

QString trimmedStart(const QString& text) {
    qsizetype from = 0;
    while (from < text.size() && text.at(from).isSpace())
        ++from;
    return text.mid(from);
}

QString trimmedEnd(const QString& text) {
    qsizetype to = text.size();
    while (to > 0 && text.at(to - 1).isSpace())
        --to;
    return text.left(to);
}

} // namespace

QString FindReplaceLogic::escapeRegex(const QString& text) {
    static const QString special = QStringLiteral(".*+?^${}()|[]\\");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString FindReplaceLogic::buildRegexPattern(const FindReplaceSearchConfig& config) {
    if (config.useRegex)
        return config.query;
    const QString escaped = escapeRegex(config.query);
    if (config.matchWordBoundary)
        return QStringLiteral("\\b") + escaped + QStringLiteral("\\b");
    return escaped;
}

QRegularExpression FindReplaceLogic::createRegex(const QString& pattern, bool ignoreCase) {
    QRegularExpression::PatternOptions options = QRegularExpression::MultilineOption;
    if (ignoreCase)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

FindReplaceLogic::MatchContext FindReplaceLogic::extractMatchContext(const QString& text, int start,
                                                                     int end, int contextLength) {
    const int length = int(text.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    MatchContext context;

    int before = std::max(start - contextLength, 0);
    const int lineFeed = start > 0 ? int(text.lastIndexOf(QLatin1Char('\n'), start - 1)) : -1;
    if (lineFeed >= before)
        before = lineFeed + 1;
    // Half a surrogate pair is not a character.
    if (splitsPair(text, before) && before < start)
        ++before;
    context.isAtLineStart = before == 0 || text.at(before - 1) == QLatin1Char('\n');
    // Only the far ends are trimmed: the spaces next to the match belong to the snippet, or
    // "for the trip" reads "for thetrip".
    context.beforeText = trimmedStart(text.mid(before, start - before));

    int after = std::min(end + contextLength, length);
    const int nextLineFeed = int(text.indexOf(QLatin1Char('\n'), end));
    if (nextLineFeed >= 0 && nextLineFeed < after)
        after = nextLineFeed;
    if (splitsPair(text, after) && after > end)
        --after;
    context.isAtLineEnd = after == length || text.at(after) == QLatin1Char('\n');
    context.afterText = trimmedEnd(text.mid(end, after - end));
    return context;
}

FindSearchOutcome FindReplaceLogic::searchText(const QString& text,
                                               const FindReplaceSearchConfig& config,
                                               int maxMatches, const std::atomic_bool* cancel) {
    FindSearchOutcome outcome;
    if (config.query.isEmpty() || text.isEmpty())
        return outcome;
    QRegularExpression regex = createRegex(buildRegexPattern(config), config.ignoreCase);
    if (!regex.isValid())
        throw FindPatternError(QStringLiteral("invalid pattern at %1: %2")
                                   .arg(regex.patternErrorOffset())
                                   .arg(regex.errorString())
                                   .toStdString());
    regex.optimize();
    // Empty matches are kept; the iterator then moves on by one character.
    QRegularExpressionMatchIterator it = regex.globalMatch(text);
    while (it.hasNext()) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            outcome.cancelled = true;
            break;
        }
        if (outcome.matches.size() >= maxMatches) {
            outcome.truncated = true;
            break;
        }
        QRegularExpressionMatch found = it.next();
        MatchResult result;
        result.start = int(found.capturedStart(0));
        result.end = int(found.capturedEnd(0));
        result.matchedText = found.captured(0);
        const MatchContext context =
            extractMatchContext(text, result.start, result.end, config.contextLength);
        result.beforeText = context.beforeText;
        result.afterText = context.afterText;
        result.isAtLineStart = context.isAtLineStart;
        result.isAtLineEnd = context.isAtLineEnd;
        result.match = std::move(found);
        outcome.matches.append(std::move(result));
    }
    // An engine error ends the iteration like the last match would; only the iterator's
    // validity tells them apart.
    if (!outcome.cancelled && !outcome.truncated && !it.isValid())
        outcome.incomplete = true;
    return outcome;
}

QString FindReplaceLogic::unescapeReplaceText(const QString& replaceText) {
    QString out;
    out.reserve(replaceText.size());
    for (int i = 0; i < replaceText.size(); ++i) {
        const QChar c = replaceText.at(i);
        if (c == QLatin1Char('\\') && i + 1 < replaceText.size()) {
            const QChar next = replaceText.at(i + 1);
            if (next == QLatin1Char('n')) {
                out += QLatin1Char('\n');
                ++i;
                continue;
            }
            if (next == QLatin1Char('t')) {
                out += QLatin1Char('\t');
                ++i;
                continue;
            }
            if (next == QLatin1Char('r')) {
                out += QLatin1Char('\r');
                ++i;
                continue;
            }
            if (next == QLatin1Char('\\')) {
                out += QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString FindReplaceLogic::resolveReplaceText(const QString& replacement, const MatchResult& match) {
    if (replacement.isEmpty())
        return replacement;
    QString out;
    out.reserve(replacement.size());
    const bool hasMatch = match.match.hasMatch();
    for (int i = 0; i < replacement.size(); ++i) {
        const QChar c = replacement.at(i);
        if (c != QLatin1Char('$') || i + 1 >= replacement.size()) {
            out += c;
            continue;
        }
        const QChar next = replacement.at(i + 1);
        if (next == QLatin1Char('$')) {
            out += QLatin1Char('$');
            ++i;
            continue;
        }
        if (next == QLatin1Char('&')) {
            out += match.matchedText;
            ++i;
            continue;
        }
        if (!next.isDigit() || next.unicode() > '9') {
            out += c;
            continue;
        }
        int digitsEnd = i + 1;
        while (digitsEnd < replacement.size() && replacement.at(digitsEnd).unicode() >= '0' &&
               replacement.at(digitsEnd).unicode() <= '9')
            ++digitsEnd;
        const QStringView digits = QStringView(replacement).mid(i + 1, digitsEnd - i - 1);
        bool ok = false;
        const int group = digits.toInt(&ok);
        if (!ok) {
            // Too long to be a group number: the reference stays as written.
            out += replacement.mid(i, digitsEnd - i);
        } else if (group == 0) {
            out += match.matchedText;
        } else if (hasMatch && group <= match.match.lastCapturedIndex()) {
            out += match.match.captured(group);
        }
        i = digitsEnd - 1;
    }
    return out;
}

QString FindReplaceLogic::replacementFor(const MatchResult& match, const QString& replaceText,
                                         bool useRegex) {
    const QString unescaped = unescapeReplaceText(replaceText);
    return useRegex ? resolveReplaceText(unescaped, match) : unescaped;
}

std::optional<QString> FindReplaceLogic::performTextReplace(const QString& text,
                                                            const QList<MatchResult>& matches,
                                                            const QSet<int>& selectedIndices,
                                                            const QString& replaceText,
                                                            bool useRegex) {
    if (selectedIndices.isEmpty())
        return text;
    QList<int> order;
    for (const int index : selectedIndices)
        if (index >= 0 && index < matches.size())
            order.append(index);
    std::sort(order.begin(), order.end(), std::greater<int>());
    // Offsets from an older text would splice into the wrong place: every range must still
    // hold what was found there.
    const int length = int(text.size());
    for (const int index : order) {
        const MatchResult& match = matches[index];
        if (match.start < 0 || match.end < match.start || match.end > length ||
            QStringView(text).mid(match.start, match.end - match.start) != match.matchedText)
            return std::nullopt;
    }
    const QString unescaped = unescapeReplaceText(replaceText);
    QString out = text;
    for (const int index : order) {
        const MatchResult& match = matches[index];
        out.replace(match.start, match.end - match.start,
                    useRegex ? resolveReplaceText(unescaped, match) : unescaped);
    }
    return out;
}

QString FindReplaceLogic::cutWithoutSplittingPair(const QString& text, int maxUnits) {
    if (text.size() <= maxUnits)
        return text;
    int cut = std::max(maxUnits, 0);
    if (splitsPair(text, cut))
        --cut;
    return text.left(cut);
}
