#include "services/fonts/font_manifest_service.h"

#include "platform/app_error.h"
#include "platform/logger.h"
#include "services/fonts/font_paths.h"
#include "services/fonts/font_store_writer.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent>

FontManifest FontManifestService::read(const QString& documents) const {
    const QString path = FontPaths::manifestFile(documents);
    QFile file(path);
    if (!file.exists())
        return {};
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") +
                             file.errorString());
        const QByteArray text = file.readAll().trimmed();
        if (text.isEmpty())
            return {};
        const auto json = font_records::parseJson(text);
        if (!json.is_object())
            throw FormatError(QStringLiteral("manifest.json's root is not a JSON object"));
        QStringList skipped;
        FontManifest manifest = FontManifest::fromJson(json, &skipped);
        for (const QString& entry : skipped)
            appLog().warning(QStringLiteral("Font manifest entry left out: ") + entry);
        return manifest;
    } catch (const std::exception& error) {
        appLog().error(QStringLiteral("reading the font manifest failed: "), error);
        return {};
    }
}

QByteArray FontManifestService::encode(const FontManifest& manifest) {
    return QByteArray::fromStdString(manifest.toJson().dump());
}

void FontManifestService::write(const QString& documents, const FontManifest& manifest) const {
    update(documents, [&](FontManifest) { return manifest; });
}

FontManifest FontManifestService::update(const QString& documents, const Change& change) const {
    return FontStoreWriter::locked([&] {
        const FontManifest current = read(documents);
        FontManifest next = change(current);
        // An unreadable file reads as empty and equal to an empty change: write it anyway so
        // the next reader finds a valid document.
        if (next == current && QFile::exists(FontPaths::manifestFile(documents)))
            return next;
        try {
            FontStoreWriter::writeFileAtomically(FontPaths::manifestFile(documents),
                                                 encode(next));
        } catch (const std::exception& error) {
            appLog().error(QStringLiteral("writing the font manifest failed: "), error);
            throw;
        }
        return next;
    });
}

QCoro::Task<FontManifest> FontManifestService::readAsync(QString documents) const {
    auto job = [this, documents] { return read(documents); };
    co_return co_await QtConcurrent::run(job);
}

QCoro::Task<FontManifest> FontManifestService::updateAsync(QString documents, Change change) const {
    auto job = [this, documents, change] { return update(documents, change); };
    co_return co_await QtConcurrent::run(job);
}

FontManifest FontManifestService::upsertInstalled(FontManifest manifest, const QString& fontId,
                                                  InstalledFontEntry entry) {
    manifest.installed.set(fontId, std::move(entry));
    return manifest;
}

FontManifest FontManifestService::removeInstalled(FontManifest manifest, const QString& fontId) {
    manifest.installed.remove(fontId);
    return manifest;
}
