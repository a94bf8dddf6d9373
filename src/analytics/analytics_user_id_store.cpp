/*
 * Gives out one identifier per settings store: the first call creates and saves it, later calls
 * read it back.
 */
#include "analytics/analytics_user_id_store.h"

#include <QRandomGenerator>
#include <QSettings>

#include <array>

QString AnalyticsUserIdStore::loadOrCreate() {
    QSettings settings;
    const QString stored = settings.value(QLatin1String(kKey)).toString().trimmed();
    if (!stored.isEmpty())
        return stored;
    const QString id = _generateUuidV4();
    settings.setValue(QLatin1String(kKey), id);
    return id;
}

QString AnalyticsUserIdStore::_generateUuidV4() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<unsigned char, 16> bytes{};
    // Each word yields four bytes, lowest first: byte 5 is words[1] shifted right by 8.
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(words[i / 4] >> ((i % 4) * 8));
    // Keeps the low four bits and puts 4 above them: 0xAB becomes 0x4B.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    QString text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return text;
}
