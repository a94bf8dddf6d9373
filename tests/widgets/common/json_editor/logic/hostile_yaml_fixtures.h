#pragma once

// Property YAML that costs far more to read than its size says: shared by the serializer's
// tests and the hostile-input benchmark.

#include <QString>
#include <QStringList>

namespace hostile_yaml {

// "Billion laughs": each level is a list of nine aliases of the level before, so `levels`
// levels name 9^levels texts in a few hundred bytes.
inline QString nestedAliases(int levels)
{
    QString yaml = QStringLiteral("l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n");
    for (int level = 1; level < levels; ++level) {
        const QString previous = QStringLiteral("*l%1").arg(level - 1);
        QStringList items;
        for (int k = 0; k < 9; ++k)
            items << previous;
        yaml += QStringLiteral("l%1: &l%1 [%2]\n").arg(level).arg(items.join(QStringLiteral(", ")));
    }
    return yaml;
}

// `count` keys, one line each: "k0000001: 1".
inline QString manyKeys(int count)
{
    QString yaml;
    yaml.reserve(qsizetype(count) * 12);
    for (int k = 0; k < count; ++k)
        yaml += QStringLiteral("k%1: 1\n").arg(k, 7, 10, QLatin1Char('0'));
    return yaml;
}

// One key whose value is `length` letters.
inline QString longScalar(qsizetype length)
{
    return QStringLiteral("text: ") + QString(length, u'x') + u'\n';
}

// One flow list of `count` numbers.
inline QString longList(int count)
{
    QString yaml = QStringLiteral("list: [");
    yaml.reserve(qsizetype(count) * 2 + 16);
    for (int k = 0; k < count; ++k)
        yaml += k == 0 ? QStringLiteral("1") : QStringLiteral(",1");
    return yaml + QStringLiteral("]\n");
}

// A text of `length` letters named `copies` times through an alias.
inline QString repeatedText(qsizetype length, int copies)
{
    QString yaml = QStringLiteral("s: &s ") + QString(length, u'x') + QStringLiteral("\nl: [");
    for (int k = 0; k < copies; ++k)
        yaml += k == 0 ? QStringLiteral("*s") : QStringLiteral(", *s");
    return yaml + QStringLiteral("]\n");
}

} // namespace hostile_yaml
