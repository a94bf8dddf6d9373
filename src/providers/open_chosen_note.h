#pragma once

#include <QString>

class ProviderContainer;

// Opens a stored note the user chose (in the recent-notes switcher). A wide window shows it in
// the editor beside the list, and a page covering that editor (the PDF page) leaves first. A
// narrow window shows it on its own page in place of the pages above the list: those pages share
// one editor, so a note page left beneath would show the chosen note as well.
void openChosenNote(ProviderContainer& container, const QString& noteId, bool wideWindow);
