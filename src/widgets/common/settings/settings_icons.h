#pragma once

#include <QString>

// The 24 by 24 drawings of the settings pages, as SVG text in "currentColor" (the row's icon
// colour replaces it when drawn).
namespace SettingsIcons {

QString globe();
QString palette();
QString font();
QString download();
QString upload();
QString cloudUpload();
QString help();
QString envelope();
QString searchIndex();
QString updateTray();
QString chevronRight();
QString copy();
QString infoOutline();
QString calendar();
QString clear();
QString refresh();
QString checkCircleOutline();
QString errorOutline();
QString expandMore();
QString expandLess();
// The places and tools of the sidebar, and the settings gear.
QString gear();
QString notes();
QString inbox();
QString trash();
QString folder();
QString tune();
QString listLines();

} // namespace SettingsIcons
