#pragma once

#include <QString>
#include <QStringList>

// The font families installed on this computer, as the text engine's database lists them.
struct SystemFontFamilies {
    // Every public, scalable family that writes Latin text, once each by its name alone (a
    // family that two foundries make is listed once), in the database's order (by name). The
    // database also lists the fonts the application registered itself: withoutApplicationFonts
    // leaves them out. Any thread (the database locks itself); the first read of the database
    // scans every font of the system and can take a while.
    static QStringList list();
    // `families` without those the application registered itself: the fonts it ships for the
    // editor and the families of the font folder's fonts it loaded. Interface thread.
    static QStringList withoutApplicationFonts(QStringList families);
};
