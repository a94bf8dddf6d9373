#pragma once

// The interface's texts: tr("English") in the code, Chinese in the Qt Linguist catalogues
// translations/<library>_zh_CN.ts (and English plural forms in <library>_en.ts), compiled by
// lrelease at build time and embedded under ":/i18n". Installing a language replaces the
// translators of the previous one; Qt then sends QEvent::LanguageChange to every window and
// each widget sets its texts again (retranslateUi()).

#include "l10n/app_localizations.h"

#include <QStringList>

// A text kept untranslated and translated each time it is shown, for tables and for widgets that
// set their texts again on a language change:
//   TrText{"AppRoutes", QT_TRANSLATE_NOOP("AppRoutes", "No preview data")}
struct TrText {
    const char* context = nullptr;
    const char* source = nullptr;

    // The text in the installed language; empty for none.
    QString text() const;
};

namespace AppTranslations {

// Installs the catalogues of `locale`'s language (Chinese for "zh" whatever the country,
// English otherwise), Qt's own Chinese texts with them, makes the matching AppLocalizations
// current and sets the default QLocale. Installing the language already in place does nothing.
void install(const AppLocale& locale);

// The language of the catalogues installed last: "zh_CN", "en", or empty before any install.
QString installedLanguage();

// The names of the embedded catalogues for a suffix ("zh_CN", "en"): "editor_zh_CN.qm", ...
QStringList embeddedCatalogues(const QString& suffix);

} // namespace AppTranslations
