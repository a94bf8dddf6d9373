#include "services/fonts/font_store_writer.h"

#include "platform/app_error.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

std::recursive_mutex& FontStoreWriter::mutex() {
    static std::recursive_mutex instance;
    return instance;
}

void FontStoreWriter::writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw StateError(QStringLiteral("cannot create ") + folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StateError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                         file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw StateError(QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                         file.errorString());
}
