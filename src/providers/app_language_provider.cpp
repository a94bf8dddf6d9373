#include "providers/app_language_provider.h"

#include "l10n/app_translations.h"
#include "providers/locale_notifier.h"

const DerivedProvider<AppLocale> appLanguageProvider{[](Ref& ref) {
    const AppLocale resolved =
        AppLocalizationsDelegate::resolve(ref.watch(localeProvider).value_or(AppLocale::system()));
    AppTranslations::install(resolved);
    return resolved;
}};
