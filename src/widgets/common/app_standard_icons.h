#pragma once

// Makes the application's style answer the standard icons it is asked for (files, folders, the
// bin, reload, …) with the interface's monochrome line icons in the theme's icon colour, instead
// of the platform's coloured pictures. Safe to call more than once.
void installAppStandardIcons();
