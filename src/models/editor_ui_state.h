#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QHash>
#include <QString>

#include <optional>

// Where one note's editor was: the top visible line and how far it is scrolled past the top,
// the cursor, and whether the on-screen keyboard was shown. Kept across launches with the
// recently opened notes.
struct EditorUiState {
    std::optional<int> topLineIndex;
    double topLinePixelOffset = 0;
    std::optional<int> cursorOffset;
    // Absent when the editor had no focus.
    std::optional<bool> isKeyboardVisible;

    // Numbers are truncated toward zero; absent or null gives absent (0 for the pixel offset).
    // A member of another type throws FormatError.
    static EditorUiState fromJson(const nlohmann::ordered_json& json);
    // All four members, in field order; absent values as null.
    nlohmann::ordered_json toJson() const;

    bool operator==(const EditorUiState&) const = default;
};

size_t qHash(const EditorUiState& state, size_t seed = 0);
QString toString(const EditorUiState& state);
