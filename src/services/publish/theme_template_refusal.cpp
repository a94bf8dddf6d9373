#include "services/publish/theme_template_refusal.h"

#include "core_bridge/core_errors.h"

#include <QRegularExpression>

std::optional<QString> ThemeTemplateRefusal::describe(const std::exception& error) {
    const auto* core = dynamic_cast<const CoreCallError*>(&error);
    if (!core)
        return std::nullopt;
    // The core's wording, with or without the theme zip's "refused: " before it.
    static const QRegularExpression templateProblem(QStringLiteral(
        R"re(theme template "([^"]+)" (?:nests (sections|partials) more than (\d+) levels deep|)re"
        R"re(is larger than (\d+ MiB|\d+ bytes)|cannot be read(?:: (.*))?)$)re"));
    static const QRegularExpression totalProblem(
        QStringLiteral(R"re(the theme's templates are larger than (\d+ MiB|\d+ bytes) in all$)re"));
    static const QRegularExpression nameTooLong(QStringLiteral(
        R"re(^theme zip refused: entry "(.+)" has a name longer than the file system allows$)re"));
    const QString& message = core->message();
    if (const QRegularExpressionMatch m = nameTooLong.match(message); m.hasMatch()) {
        // A name a file system refuses can run to thousands of characters: its ends say which.
        constexpr qsizetype kShown = 48;
        QString entry = m.captured(1);
        if (entry.size() > 2 * kShown + 1) {
            const qsizetype head = entry.at(kShown - 1).isHighSurrogate() ? kShown - 1 : kShown;
            const qsizetype tail =
                entry.at(entry.size() - kShown).isLowSurrogate() ? kShown - 1 : kShown;
            entry = entry.left(head) + QChar(0x2026) + entry.right(tail);
        }
        return tr("The theme cannot be used: the name of its file \"%1\" is longer than the file "
                  "system allows.")
            .arg(entry);
    }
    if (const QRegularExpressionMatch m = totalProblem.match(message); m.hasMatch())
        return tr("The theme cannot be used: its templates are larger than %1 in all.")
            .arg(m.captured(1));
    const QRegularExpressionMatch m = templateProblem.match(message);
    if (!m.hasMatch())
        return std::nullopt;
    const QString file = m.captured(1);
    if (m.captured(2) == QLatin1String("sections"))
        return tr("The theme cannot be used: its template \"%1\" nests sections more than %2 "
                  "levels deep.")
            .arg(file, m.captured(3));
    if (m.captured(2) == QLatin1String("partials"))
        return tr("The theme cannot be used: its template \"%1\" includes templates more than %2 "
                  "levels deep, or includes itself.")
            .arg(file, m.captured(3));
    if (m.hasCaptured(4))
        return tr("The theme cannot be used: its template \"%1\" is larger than %2.")
            .arg(file, m.captured(4));
    if (m.hasCaptured(5))
        return tr("The theme cannot be used: its template \"%1\" cannot be read (%2).")
            .arg(file, m.captured(5));
    return tr("The theme cannot be used: its template \"%1\" cannot be read.").arg(file);
}
