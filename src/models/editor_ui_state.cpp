#include "models/editor_ui_state.h"

#include "platform/app_error.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it == json.end() || it->is_null() ? nullptr : &*it;
}

FormatError typeError(const char* key, const Json& value) {
    return FormatError(QStringLiteral("EditorUiState.%1: unexpected %2")
                           .arg(QLatin1String(key), QString::fromUtf8(value.type_name())));
}

std::optional<int> integerMember(const Json& json, const char* key) {
    const Json* value = member(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw typeError(key, *value);
    const double number = std::trunc(value->get<double>());
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()))
        throw FormatError(QStringLiteral("EditorUiState.%1: out of range").arg(QLatin1String(key)));
    return int(number);
}

} // namespace

EditorUiState EditorUiState::fromJson(const Json& json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("EditorUiState: not an object"));
    EditorUiState state;
    state.topLineIndex = integerMember(json, "topLineIndex");
    if (const Json* offset = member(json, "topLinePixelOffset")) {
        if (!offset->is_number())
            throw typeError("topLinePixelOffset", *offset);
        state.topLinePixelOffset = offset->get<double>();
    }
    state.cursorOffset = integerMember(json, "cursorOffset");
    if (const Json* visible = member(json, "isKeyboardVisible")) {
        if (!visible->is_boolean())
            throw typeError("isKeyboardVisible", *visible);
        state.isKeyboardVisible = visible->get<bool>();
    }
    return state;
}

Json EditorUiState::toJson() const {
    Json json = Json::object();
    json["topLineIndex"] = topLineIndex ? Json(*topLineIndex) : Json(nullptr);
    json["topLinePixelOffset"] = topLinePixelOffset;
    json["cursorOffset"] = cursorOffset ? Json(*cursorOffset) : Json(nullptr);
    json["isKeyboardVisible"] = isKeyboardVisible ? Json(*isKeyboardVisible) : Json(nullptr);
    return json;
}

size_t qHash(const EditorUiState& state, size_t seed) {
    return qHashMulti(seed, QStringLiteral("EditorUiState"), state.topLineIndex.value_or(-1),
                      state.topLineIndex.has_value(), state.topLinePixelOffset,
                      state.cursorOffset.value_or(-1), state.cursorOffset.has_value(),
                      int(state.isKeyboardVisible.has_value() ? *state.isKeyboardVisible : 2));
}

// A real number as the log and test texts show it: 0.0, 12.5.
static QString realText(double value) {
    QString text = QString::number(value, 'g', 17);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString toString(const EditorUiState& state) {
    const auto text = [](const auto& value) -> QString {
        if (!value)
            return QStringLiteral("null");
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>)
            return *value ? QStringLiteral("true") : QStringLiteral("false");
        else
            return QString::number(*value);
    };
    return QStringLiteral("EditorUiState(topLineIndex: %1, topLinePixelOffset: %2, "
                          "cursorOffset: %3, isKeyboardVisible: %4)")
        .arg(text(state.topLineIndex), realText(state.topLinePixelOffset), text(state.cursorOffset),
             text(state.isKeyboardVisible));
}
