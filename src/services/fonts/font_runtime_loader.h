#pragma once

#include "models/fonts/font_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// Registers installed fonts with the text engine while the application runs, under the font
// id as family: every QFont naming the id draws in the font (the id is substituted by the real
// families the files declare). Each family loads once per process; concurrent requests share
// one load. Interface thread only.
class FontRuntimeLoader {
public:
    static QCoro::Task<void> ensureLoaded(QString documents, FontVariantFiles declared,
                                          QString family);
    static bool isLoaded(const QString& family);

    // The order in which the files of `family` are handed to the engine.
    static QStringList loadOrder(const FontVariantFiles& resolved, const QStringList& diskNames,
                                 const QString& family);
    // Font files of a folder, as named on disk, in listing order; empty on any error.
    static QStringList listFontFileNames(const QString& folder);
    static QString describeFontBytes(const QString& name, const QByteArray& bytes);
    // The real families registered for a font id.
    static QStringList realFamilies(const QString& family);

private:
    static QCoro::Task<void> loadImpl(QString documents, FontVariantFiles declared, QString family);
};
