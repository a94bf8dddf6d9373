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
