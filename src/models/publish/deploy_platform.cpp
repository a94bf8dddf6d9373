#include "models/publish/deploy_platform.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>

QString deployPlatformWireValue(DeployPlatformKind kind) {
    switch (kind) {
    case DeployPlatformKind::vercel: return QStringLiteral("vercel");
    case DeployPlatformKind::netlify: return QStringLiteral("netlify");
    case DeployPlatformKind::edgeoneCn: return QStringLiteral("edgeone_cn");
    case DeployPlatformKind::edgeoneGlobal: return QStringLiteral("edgeone_global");
    }
    return {};
}

std::optional<DeployPlatformKind> tryParseDeployPlatform(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("edgeone"))
        return DeployPlatformKind::edgeoneCn;
    for (const DeployPlatformKind kind : kDeployPlatformKinds)
        if (word == deployPlatformWireValue(kind))
            return kind;
    return std::nullopt;
}

QString deployPlatformDisplayName(const AppLocalizations*, DeployPlatformKind kind) {
    switch (kind) {
    case DeployPlatformKind::vercel: return QStringLiteral("Vercel");
    case DeployPlatformKind::netlify: return QStringLiteral("Netlify");
    case DeployPlatformKind::edgeoneCn:
        return QCoreApplication::translate("DeployPlatform", "EdgeOne (China)");
    case DeployPlatformKind::edgeoneGlobal:
        return QCoreApplication::translate("DeployPlatform", "EdgeOne (Global)");
    }
    return {};
}

QString deployPlatformWireDisplayName(const AppLocalizations* l10n,
                                      const std::optional<QString>& wire) {
    if (const auto kind = tryParseDeployPlatform(wire.value_or(QString())))
        return deployPlatformDisplayName(l10n, *kind);
    return wire.value_or(QString());
}
