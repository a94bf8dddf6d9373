#include "providers/note_editor_font_size_notifier.h"

#include "platform/logger.h"
#include "platform/preference_writer.h"
#include "providers/ui_font_scale_notifier.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <limits>

int NoteEditorFontSize::clamp(qint64 size) {
    // The interface text size shares the clamp; bring the value into int range first.
    return UiFontScale::clampFontSize(int(std::clamp<qint64>(size, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max())));
}

std::optional<int> NoteEditorFontSize::fromStorage(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    if (!ok) // too many digits for any size: as far out of range as it gets
        return trimmed.startsWith(u'-') ? kMin : kMax;
    return clamp(value);
}

NoteEditorFontSizeNotifier::NoteEditorFontSizeNotifier()
    : StateNotifier(NoteEditorFontSize::kDefault) {
    // After the holder is in place, so that listeners hear the stored value arrive.
    QTimer::singleShot(0, this, [this] { load(); });
}

void NoteEditorFontSizeNotifier::load() {
    QSettings settings;
    if (settings.status() != QSettings::NoError) {
        appLog().error(
            QStringLiteral("reading the editor text size failed: preferences unreadable"));
        return;
    }
    const QVariant stored = readPreference(settings, NoteEditorFontSize::kPreferenceKey);
    if (!stored.isValid())
        return;
    if (const auto size = NoteEditorFontSize::fromStorage(stored.toString()))
        setState(*size);
}

void NoteEditorFontSizeNotifier::setFontSize(int size) {
    const int clamped = NoteEditorFontSize::clamp(size);
    setState(clamped);
    writePreferenceLater(NoteEditorFontSize::kPreferenceKey, QString::number(clamped),
                         QStringLiteral("saving the editor text size failed: "));
}
