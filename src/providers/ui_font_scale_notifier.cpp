#include "providers/ui_font_scale_notifier.h"

#include "platform/logger.h"
#include "platform/preference_writer.h"

#include <QSettings>
#include <QTimer>

std::optional<int> UiFontScale::fromStorage(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int number = text->toInt(&ok, 10);
    if (ok)
        return clampFontSize(number);
    static const std::pair<const char*, int> words[] = {{"small", 12},    {"standard", 14},
                                                         {"comfortable", 16}, {"large", 18},
                                                         {"extraLarge", 20}, {"xl", 20}};
    for (const auto& [word, size] : words)
        if (*text == QLatin1String(word))
            return size;
    return std::nullopt;
}

UiFontScaleNotifier::UiFontScaleNotifier() : StateNotifier(14) {
    // After the holder is in place, so that listeners hear the stored value arrive.
    QTimer::singleShot(0, this, [this] { load(); });
}

void UiFontScaleNotifier::load() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(
            QStringLiteral("reading the interface text size failed: preferences unreadable"));
        return;
    }
    const QVariant stored = readPreference(settings, UiFontScale::kPreferenceKey);
    if (const auto size =
            UiFontScale::fromStorage(stored.isValid() ? std::optional(stored.toString()) : std::nullopt))
        setState(*size);
}

void UiFontScaleNotifier::setFontSize(int size) {
    const int clamped = UiFontScale::clampFontSize(size);
    setState(clamped);
    writePreferenceLater(UiFontScale::kPreferenceKey, QString::number(clamped),
                         QStringLiteral("saving the interface text size failed: "));
}
