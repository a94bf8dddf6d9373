#pragma once

#include <QString>

#include <array>
#include <optional>

class AppLocalizations;

// The hosting platforms a site deploys to. The order is the one the dialogs list them in.
enum class DeployPlatformKind { vercel, netlify, edgeoneCn, edgeoneGlobal };

inline constexpr std::array<DeployPlatformKind, 4> kDeployPlatformKinds{
    DeployPlatformKind::vercel, DeployPlatformKind::netlify, DeployPlatformKind::edgeoneCn,
    DeployPlatformKind::edgeoneGlobal};

// The word the core and the deploy history use: "vercel", "netlify", "edgeone_cn",
// "edgeone_global".
QString deployPlatformWireValue(DeployPlatformKind kind);
// Trimmed and case-insensitive; the older "edgeone" reads as the China platform.
std::optional<DeployPlatformKind> tryParseDeployPlatform(const QString& text);
QString deployPlatformDisplayName(const AppLocalizations* l10n, DeployPlatformKind kind);
// The display name of a stored wire word; an unknown word is shown as it is.
QString deployPlatformWireDisplayName(const AppLocalizations* l10n,
                                      const std::optional<QString>& wire);
