#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Names and addresses of the asset store, all pure.

// The lower-case extension after the last dot of the file name ("C:\pics\Photo.JPG" → "jpg",
// "a.tar.gz" → "gz"), reduced to its ASCII letters and digits ("a.M p\n3" → "mp3"); none when
// the name has no dot, only a dot in a folder name, or nothing of that kind after its last dot.
std::optional<QString> assetExtensionFromPath(const QString& path);

// Extensions stored as images (sent through the core's resize, linked as images).
bool isAssetImageExtension(const QString& extension);
// gif and svg get no thumbnails.
bool skipsAssetThumbnails(const QString& extension);

// The file name after the last "/" or "\"; the path itself when it ends in one.
QString assetBaseName(const QString& path);

// "uploads/<hh>/<hh>/<digest>.<ext>" below the documents folder.
QString assetStoreRelativePath(const QString& digestHex, const QString& extension);
// "quodo://assets/<first 12 digits>.<ext>".
QString assetUrl(const QString& digestHex, const QString& extension);

// The extension of the image format the bytes are in (png, jpg, gif, webp, bmp, tif, heic, avif,
// svg); none when they are in no format the store takes as an image.
std::optional<QString> sniffImageExtension(const QByteArray& head);
