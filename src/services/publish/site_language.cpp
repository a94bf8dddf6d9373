#include "services/publish/site_language.h"

#include "core_bridge_generated.h"
#include "l10n/app_localizations.h"
#include "platform/logger.h"

void sendInterfaceLanguageForSites(CoreLibApi& core) {
    const std::shared_ptr<const AppLocalizations> texts = AppLocalizations::current();
    if (!texts)
        return;
    try {
        core.publishSetInterfaceLanguage(texts->locale().toLanguageTag());
    } catch (const std::exception& error) {
        appLog().warning(QStringLiteral("[Publish] the core keeps its site language: "), error);
    }
}
