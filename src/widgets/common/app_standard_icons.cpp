/*
 * Goes through a fixed table of Qt standard pixmaps and gives AppStyle a 24-pixel icon drawn from
 * SVG for each of them.
 */
#include "widgets/common/app_standard_icons.h"

#include "theme/app_style.h"
#include "widgets/common/settings/settings_icons.h"
#include "widgets/common/svg_icon.h"

void installAppStandardIcons() {
    constexpr int kSize = 24;
    // The notes drawing serves both SP_FileIcon and SP_DesktopIcon. To cover another standard
    // icon, add a row; the loop takes its length from the table.
    const struct {
        QStyle::StandardPixmap pixmap;
        QString svg;
    } icons[] = {
        {QStyle::SP_FileIcon, SettingsIcons::notes()},
        {QStyle::SP_DriveHDIcon, SettingsIcons::inbox()},
        {QStyle::SP_TrashIcon, SettingsIcons::trash()},
        {QStyle::SP_DirIcon, SettingsIcons::folder()},
        {QStyle::SP_DesktopIcon, SettingsIcons::notes()},
        {QStyle::SP_BrowserReload, SettingsIcons::refresh()},
        {QStyle::SP_ArrowDown, SettingsIcons::download()},
        {QStyle::SP_FileDialogDetailedView, SettingsIcons::tune()},
        {QStyle::SP_FileDialogListView, SettingsIcons::listLines()},
        {QStyle::SP_MessageBoxCritical, SettingsIcons::errorOutline()},
    };
    for (const auto& entry : icons)
        AppStyle::setStandardIcon(entry.pixmap, SvgIcon::icon(entry.svg, kSize));
}
