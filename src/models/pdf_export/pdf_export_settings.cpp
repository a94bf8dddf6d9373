#include "models/pdf_export/pdf_export_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace PdfExportPagePresets {

QString jsonWord(PdfExportPagePreset preset) {
    switch (preset) {
    case PdfExportPagePreset::phonePortrait: return QStringLiteral("phone");
    case PdfExportPagePreset::a5: return QStringLiteral("a5");
    case PdfExportPagePreset::a4: return QStringLiteral("a4");
    case PdfExportPagePreset::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("a4");
}

PdfExportPagePreset parse(const QString& word) {
    if (word == QLatin1String("phone") || word == QLatin1String("phone_portrait") ||
        word == QLatin1String("phonePortrait"))
        return PdfExportPagePreset::phonePortrait;
    if (word == QLatin1String("a5"))
        return PdfExportPagePreset::a5;
    if (word == QLatin1String("custom"))
        return PdfExportPagePreset::custom;
    return PdfExportPagePreset::a4;
}

} // namespace PdfExportPagePresets

namespace {

struct PresetSize {
    int width;
    int height;
};

PresetSize presetSize(PdfExportPagePreset preset) {
    switch (preset) {
    case PdfExportPagePreset::phonePortrait: return {108, 192};
    case PdfExportPagePreset::a5: return {148, 210};
    default: return {210, 297};
    }
}

int clampMargin(int mm) {
    return std::clamp(mm, PdfExportSettings::kMinMarginMm, PdfExportSettings::kMaxMarginMm);
}

// Null or absent → none; integers as they are, other numbers truncated, anything else read as
// decimal text.
std::optional<int> readInt(const nlohmann::ordered_json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    // Out-of-range numbers stop at the ends of int, which the callers' limits then clamp: a
    // plain conversion would wrap, or for a double be undefined.
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    if (it->is_number_unsigned())
        return int(std::min<uint64_t>(it->get<uint64_t>(), uint64_t(highest)));
    if (it->is_number_integer())
        return int(std::clamp<int64_t>(it->get<int64_t>(), lowest, highest));
    if (it->is_number()) {
        const double v = it->get<double>();
        if (!std::isfinite(v))
            return std::nullopt;
        return int(std::clamp(std::trunc(v), double(lowest), double(highest)));
    }
    const QString text = it->is_string() ? QString::fromStdString(it->get<std::string>())
                                         : QString::fromStdString(it->dump());
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

bool readBool(const nlohmann::ordered_json& json, const char* key, bool fallback) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        throw std::runtime_error(std::string("\"") + key + "\" is not a boolean");
    return it->get<bool>();
}

nlohmann::ordered_json intOrNull(const std::optional<int>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

PdfExportSettings PdfExportSettings::copyWith(const Change& c) const {
    PdfExportSettings next = *this;
    if (c.pagePreset)
        next.pagePreset = *c.pagePreset;
    if (c.pageWidthMm)
        next.pageWidthMm = c.pageWidthMm;
    if (c.pageHeightMm)
        next.pageHeightMm = c.pageHeightMm;
    if (c.marginMm)
        next.marginMm = c.marginMm;
    if (c.marginFollowPage)
        next.marginFollowPage = *c.marginFollowPage;
    if (c.headingNumbering)
        next.headingNumbering = *c.headingNumbering;
    if (c.pageFooter)
        next.pageFooter = *c.pageFooter;
    if (c.codeLineNumbers)
        next.codeLineNumbers = *c.codeLineNumbers;
    if (c.clearPageWidthMm)
        next.pageWidthMm.reset();
    if (c.clearPageHeightMm)
        next.pageHeightMm.reset();
    if (c.clearMarginMm)
        next.marginMm.reset();
    return next;
}

int PdfExportSettings::effectivePageWidthMm() const {
    if (pagePreset == PdfExportPagePreset::custom)
        return pageWidthMm.value_or(210);
    return presetSize(pagePreset).width;
}

int PdfExportSettings::effectivePageHeightMm() const {
    if (pagePreset == PdfExportPagePreset::custom)
        return pageHeightMm.value_or(297);
    return presetSize(pagePreset).height;
}

int PdfExportSettings::resolveAutoMarginMm(int widthMm) {
    return clampMargin((widthMm + 5) / 10);
}

int PdfExportSettings::resolvedMarginMm() const {
    if (!marginFollowPage && marginMm)
        return clampMargin(*marginMm);
    return resolveAutoMarginMm(effectivePageWidthMm());
}

std::optional<QString> PdfExportSettings::validateCustomPage() const {
    if (pagePreset != PdfExportPagePreset::custom)
        return std::nullopt;
    if (!pageWidthMm || !pageHeightMm)
        return QStringLiteral("custom_page_size_required");
    const int w = *pageWidthMm;
    const int h = *pageHeightMm;
    if (w < kMinCustomMm || w > kMaxCustomWidthMm)
        return QStringLiteral("custom_page_out_of_range");
    if (h < kMinCustomMm || h > kMaxCustomHeightMm)
        return QStringLiteral("custom_page_out_of_range");
    const int aspect = (h * 10) / w;
    if (aspect < 5 || aspect > 30)
        return QStringLiteral("custom_page_bad_aspect");
    if (w < 2 * resolvedMarginMm() + 48)
        return QStringLiteral("custom_page_content_too_narrow");
    return std::nullopt;
}

nlohmann::ordered_json PdfExportSettings::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["page_preset"] = PdfExportPagePresets::jsonWord(pagePreset).toStdString();
    json["page_width_mm"] = intOrNull(pageWidthMm);
    json["page_height_mm"] = intOrNull(pageHeightMm);
    // A margin that follows the page is stored as none, forgetting an explicit one.
    json["margin_mm"] = marginFollowPage ? nlohmann::ordered_json(nullptr) : intOrNull(marginMm);
    json["margin_follow_page"] = marginFollowPage;
    json["heading_numbering"] = headingNumbering;
    json["page_footer"] = pageFooter;
    json["code_line_numbers"] = codeLineNumbers;
    return json;
}

PdfExportSettings PdfExportSettings::fromJson(const nlohmann::ordered_json& json) {
    PdfExportSettings s;
    const auto preset = json.find("page_preset");
    if (preset != json.end() && !preset->is_null() && !preset->is_string())
        throw std::runtime_error("\"page_preset\" is not a text");
    s.pagePreset = PdfExportPagePresets::parse(
        preset != json.end() && preset->is_string() ? QString::fromStdString(preset->get<std::string>())
                                                    : QString());
    s.pageWidthMm = readInt(json, "page_width_mm");
    s.pageHeightMm = readInt(json, "page_height_mm");
    s.marginMm = readInt(json, "margin_mm");
    s.marginFollowPage = readBool(json, "margin_follow_page", true);
    s.headingNumbering = readBool(json, "heading_numbering", true);
    s.pageFooter = readBool(json, "page_footer", false);
    s.codeLineNumbers = readBool(json, "code_line_numbers", true);
    return s;
}

PdfRenderOptions PdfExportSettings::toCoreRenderOptions(const QString& localeTag,
                                                       const std::optional<QString>& fontFamily) const {
    PdfRenderOptions o;
    o.pagePreset = static_cast<PdfPagePreset>(static_cast<int>(pagePreset));
    auto u16 = [](const std::optional<int>& v) -> std::optional<quint16> {
        if (!v)
            return std::nullopt;
        return quint16(std::clamp(*v, 0, 0xffff));
    };
    if (pagePreset == PdfExportPagePreset::custom) {
        o.pageWidthMm = u16(pageWidthMm);
        o.pageHeightMm = u16(pageHeightMm);
    }
    if (!marginFollowPage && marginMm)
        o.marginMm = quint16(clampMargin(*marginMm));
    o.headingNumbering = headingNumbering;
    o.pageFooter = pageFooter;
    o.codeLineNumbers = codeLineNumbers;
    o.locale = localeTag;
    o.fontFamily = fontFamily;
    o.fontDirs = {};
    o.embedImages = true;
    o.renderMath = true;
    o.assetScheme = QStringLiteral("quodo");
    return o;
}
