#pragma once

class CoreLibApi;

// Tells the core the interface's language, in which it writes the pages of a site whose
// configuration names no language (the footer of the bundled themes, for one). Called before
// each preview start and export, so a language chosen meanwhile applies to them. A core that
// cannot take it keeps the language it had; the preview or export goes on.
void sendInterfaceLanguageForSites(CoreLibApi& core);
