#pragma once

#include "bridge/pdf.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

// The page presets, in the order the options page lists their values.
enum class PdfExportPagePreset { phonePortrait = 0, a5 = 1, a4 = 2, custom = 3 };

namespace PdfExportPagePresets {
// The stored word: "phone", "a5", "a4", "custom".
QString jsonWord(PdfExportPagePreset preset);
// "phone", "phone_portrait" and "phonePortrait" → phone, "a5", "custom"; anything else a4.
PdfExportPagePreset parse(const QString& word);
} // namespace PdfExportPagePresets

// The PDF export's options: page size, margin and three content switches. Immutable; every
// change makes a new value.
struct PdfExportSettings {
    PdfExportPagePreset pagePreset = PdfExportPagePreset::a4;
    // Custom sizes, meaningful only for the custom preset.
    std::optional<int> pageWidthMm;
    std::optional<int> pageHeightMm;
    // An explicit margin, used only while the margin does not follow the page.
    std::optional<int> marginMm;
    bool marginFollowPage = true;
    bool headingNumbering = true;
    bool pageFooter = false;
    bool codeLineNumbers = true;

    static constexpr int kMinMarginMm = 8;
    static constexpr int kMaxMarginMm = 25;
    static constexpr int kMinCustomMm = 80;
    static constexpr int kMaxCustomWidthMm = 420;
    static constexpr int kMaxCustomHeightMm = 594;

    struct Change {
        std::optional<PdfExportPagePreset> pagePreset;
        std::optional<int> pageWidthMm;
        std::optional<int> pageHeightMm;
        std::optional<int> marginMm;
        std::optional<bool> marginFollowPage;
        std::optional<bool> headingNumbering;
        std::optional<bool> pageFooter;
        std::optional<bool> codeLineNumbers;
        // A clear flag wins over a value given for the same field.
        bool clearPageWidthMm = false;
        bool clearPageHeightMm = false;
        bool clearMarginMm = false;
    };
    PdfExportSettings copyWith(const Change& change) const;

    int effectivePageWidthMm() const;
    int effectivePageHeightMm() const;
    // (width + 5) / 10, clamped to 8..25: 11 for phone, 15 for A5, 21 for A4.
    static int resolveAutoMarginMm(int widthMm);
    // The margin the options page shows and the custom-page check uses.
    int resolvedMarginMm() const;

    // A code for the first failed check of a custom page ("custom_page_size_required",
    // "custom_page_out_of_range", "custom_page_bad_aspect", "custom_page_content_too_narrow"),
    // or none.
    std::optional<QString> validateCustomPage() const;

    // The stored member: eight keys in order, absent values as null.
    nlohmann::ordered_json toJson() const;
    // Reads the stored member leniently (sizes as numbers or digit texts); a value of the wrong
    // kind (a flag that is no boolean, a preset that is no text) throws std::runtime_error.
    static PdfExportSettings fromJson(const nlohmann::ordered_json& json);

    // The core call's options for the interface language tag and the chosen font.
    PdfRenderOptions toCoreRenderOptions(const QString& localeTag,
                                         const std::optional<QString>& fontFamily) const;

    bool operator==(const PdfExportSettings&) const = default;
};
