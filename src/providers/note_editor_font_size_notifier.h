#pragma once

#include "platform/state_container.h"

#include <QCoroTask>
#include <QString>

#include <optional>

// The editor body's font size and how it is stored.
struct NoteEditorFontSize {
    static constexpr int kDefault = 15;
    static constexpr int kMin = 12;
    static constexpr int kMax = 20;
    static inline const QString kPreferenceKey = QStringLiteral("app_note_editor_font_size");

    // The size into 12..20.
    static int clamp(qint64 size);
    // The stored text as a clamped size; none unless it is a decimal integer.
    static std::optional<int> fromStorage(const QString& text);
};

// The editor font size: 15 until the stored value has been read, then always within 12..20.
class NoteEditorFontSizeNotifier final : public StateNotifier<int> {
public:
    // Starts reading the stored value without waiting for it.
    NoteEditorFontSizeNotifier();

    // Applies the clamped size at once, then stores it; a failed write is only logged.
    void setFontSize(int size);

private:
    void load();
};

inline const NotifierProvider<NoteEditorFontSizeNotifier> noteEditorFontSizeProvider;
