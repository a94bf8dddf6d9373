#pragma once

#include "platform/state_container.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <optional>

// The chosen interface font id, or none for the platform's interface font. A font id names an
// installed font of the font folder or a family installed on the system. Restored once from
// the preferences ("app_font_family": a font id or "system"), only when the font is still
// installed, healthy and registers.
class FontNotifier final : public StateNotifier<std::optional<QString>> {
public:
    static inline const QString kPreferenceKey = QStringLiteral("app_font_family");

    // Starts restoring the stored choice without waiting for it.
    FontNotifier();

    // Selects a font after making sure it is installed, healthy and registered; a font that is
    // not ready (or none) selects the platform font. The choice is stored.
    QCoro::Task<void> selectFont(std::optional<QString> fontId);
    // Sets the state without any check or storing (a font known to be registered).
    void setFont(std::optional<QString> fontId) { setState(std::move(fontId)); }
    // Follows the platform font when the selected font is not among `healthyIds`.
    QCoro::Task<void> clearIfUnavailable(QSet<QString> healthyIds);
    // Whether `fontId` is in the manifest, healthy and registered (registering it), or else a
    // family installed on the system.
    static QCoro::Task<bool> ensureFontReady(QString fontId);

private:
    QCoro::Task<void> loadFont();
    static void persist(const QString& value);
};

inline const NotifierProvider<FontNotifier> fontProvider;
