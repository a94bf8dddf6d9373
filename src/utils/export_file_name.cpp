#include "utils/export_file_name.h"

namespace ExportFileName {

QString fromTitle(const QString& title) {
    QString name = title.trimmed();
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    // Not inside a surrogate pair.
    qsizetype length = std::min<qsizetype>(name.size(), 80);
    if (length > 0 && length < name.size() && name.at(length - 1).isHighSurrogate())
        --length;
    return name.left(length);
}

QString pdf(const QString& title, const QDateTime& localTime) {
    const QString base = fromTitle(title);
    if (!base.isEmpty())
        return base + QStringLiteral(".pdf");
    return QStringLiteral("TulmNote_") + localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
           QStringLiteral(".pdf");
}

} // namespace ExportFileName
