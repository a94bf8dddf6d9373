#include "widgets/editor/engine/markdown_new_line.h"

#include <QRegularExpression>

#include <limits>

namespace markdown_new_line {
namespace {

enum class MarkdownType { None, TaskList, UnorderedList, OrderedList, Quote };

struct MarkdownContext {
    MarkdownType type = MarkdownType::None;
    QString nextPrefix;
    // Whether anything but whitespace follows the item's marker.
    bool hasContent = false;
};

bool hasNonSpace(QStringView text)
{
    for (QChar ch : text) {
        if (!ch.isSpace())
            return true;
    }
    return false;
}

MarkdownContext detect(const QString& text)
{
    if (!hasNonSpace(text))
        return {};
    static const QRegularExpression indentRe(QStringLiteral("^(\\s*)"));
    static const QRegularExpression taskRe(QStringLiteral("^([-*+])\\s+\\[([ xX])\\]\\s*"));
    static const QRegularExpression bulletRe(QStringLiteral("^([-*+])\\s+"));
    static const QRegularExpression orderedRe(QStringLiteral("^(\\d+)\\.\\s+"));
    static const QRegularExpression quoteRe(QStringLiteral("^>\\s*"));

    const QString indent = indentRe.match(text).captured(1);
    const QString rest = text.mid(indent.size());
    auto withRest = [&](MarkdownType type, const QString& prefix, qsizetype markerLength) {
        return MarkdownContext{type, indent + prefix, hasNonSpace(QStringView(rest).mid(markerLength))};
    };
    if (auto m = taskRe.match(rest); m.hasMatch())
        return withRest(MarkdownType::TaskList, m.captured(1) + QStringLiteral(" [ ] "), m.capturedLength());
    if (auto m = bulletRe.match(rest); m.hasMatch())
        return withRest(MarkdownType::UnorderedList, m.captured(1) + QStringLiteral(" "), m.capturedLength());
    if (auto m = orderedRe.match(rest); m.hasMatch()) {
        bool ok = false;
        const qulonglong n = m.captured(1).toULongLong(&ok);
        // The next number must stay representable; a longer run is plain text.
        if (ok && n < qulonglong(std::numeric_limits<qint64>::max()))
            return withRest(MarkdownType::OrderedList, QString::number(n + 1) + QStringLiteral(". "),
                            m.capturedLength());
    }
    if (auto m = quoteRe.match(rest); m.hasMatch())
        return withRest(MarkdownType::Quote, QStringLiteral("> "), m.capturedLength());
    return {};
}

QString codeIndent(const QString& beforeCaret, int indentSize)
{
    int spaces = 0;
    while (spaces < beforeCaret.size() && beforeCaret[spaces] == QLatin1Char(' '))
        ++spaces;
    if (beforeCaret.count(QLatin1Char('{')) > beforeCaret.count(QLatin1Char('}')))
        spaces += indentSize;
    return QString(spaces, QLatin1Char(' '));
}

} // namespace

QString leadingSpaces(const QString& text)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == QLatin1Char(' '))
        ++n;
    return text.left(n);
}

NewLineResult newLineResult(const QString& beforeCaret, const QString& spaces, int indentSize)
{
    const MarkdownContext context = detect(beforeCaret);
    if (context.type == MarkdownType::None)
        return {codeIndent(beforeCaret, indentSize), std::nullopt};
    if (context.hasContent)
        return {context.nextPrefix, std::nullopt};
    // An empty item: the marker goes and the list or quote is left.
    return {spaces, spaces};
}

} // namespace markdown_new_line

namespace markdown_fence {
namespace {

struct Fence {
    QString indent;
    QChar mark;
    qsizetype length = 0;
    // Only a backtick or tilde run follows, so it can close a block.
    bool bare = false;
};

std::optional<Fence> fenceOf(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    if (i == text.size() || (text[i] != QLatin1Char('`') && text[i] != QLatin1Char('~')))
        return std::nullopt;
    const QChar mark = text[i];
    qsizetype end = i;
    while (end < text.size() && text[end] == mark)
        ++end;
    if (end - i < 3)
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(end);
    // A backtick fence's info string holds no backtick.
    if (mark == QLatin1Char('`') && rest.contains(QLatin1Char('`')))
        return std::nullopt;
    return Fence{text.left(i), mark, end - i, rest.trimmed().isEmpty()};
}

// Columns of an indentation, tabs to the next multiple of 4.
int columns(const QString& indent)
{
    int n = 0;
    for (QChar ch : indent)
        n = ch == QLatin1Char('\t') ? (n / 4 + 1) * 4 : n + 1;
    return n;
}

} // namespace

std::optional<QString> closingFenceIndent(const std::function<QString(int)>& lineAt, int line)
{
    const std::optional<Fence> candidate = fenceOf(lineAt(line));
    if (!candidate || !candidate->bare)
        return std::nullopt;
    // Walk the blocks above: which fence, if any, is still open at `line`.
    std::optional<Fence> open;
    for (int i = 0; i < line; ++i) {
        const std::optional<Fence> fence = fenceOf(lineAt(i));
        if (!fence)
            continue;
        if (!open) {
            open = fence;
        } else if (fence->bare && fence->mark == open->mark && fence->length >= open->length &&
                   columns(fence->indent) < columns(open->indent) + 4) {
            open.reset();
        }
    }
    if (!open || candidate->mark != open->mark || candidate->length < open->length ||
        candidate->indent == open->indent)
        return std::nullopt;
    return open->indent;
}

} // namespace markdown_fence
