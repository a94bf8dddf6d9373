#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

namespace font_fixtures {

inline QByteArray dejaVu(const char* name) {
    QFile file(QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A "ttcf" collection of `faces` faces that all point at one copy of `font`: as many faces as a
// hostile file wants, for the size of one.
inline QByteArray sharedFaceCollection(const QByteArray& font, quint32 faces) {
    const quint32 header = 12 + 4 * faces;
    QByteArray out(qsizetype(header), '\0');
    out.replace(0, 4, "ttcf");
    qToBigEndian<quint32>(0x00010000, out.data() + 4);
    qToBigEndian<quint32>(faces, out.data() + 8);
    for (quint32 i = 0; i < faces; ++i)
        qToBigEndian<quint32>(header, out.data() + 12 + 4 * i);
    QByteArray shifted = font;
    const quint16 tables = qFromBigEndian<quint16>(shifted.constData() + 4);
    for (quint16 t = 0; t < tables; ++t) {
        char* record = shifted.data() + 12 + 16 * t;
        qToBigEndian<quint32>(qFromBigEndian<quint32>(record + 8) + header, record + 8);
    }
    return out + shifted;
}

} // namespace font_fixtures
