#pragma once

#include "models/json_node.h"
#include "models/property_map.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>

#include <optional>

// Conversions between a property map and its JSON text, as the core library stores it.
class JsonTreeSerializer {
public:
    // A stored property text as the editor can take it.
    struct MetaRead {
        PropertyMap map;
        // Set when the text holds properties the editor cannot show: not JSON, not an object,
        // nested deeper than kMaxPropertyDepth or holding more than kMaxPropertyValues keys and
        // values. The map is then empty; reading stops at the first value past a limit.
        std::optional<QString> unshown;
    };
    static MetaRead readMetaMap(const QString& text);

    // Blank text, JSON that is not an object, text that is not JSON and a map past the limits
    // above all give an empty map and one error line in the log. Never throws.
    static PropertyMap parseMetaMap(const QString& text);

    // Compact JSON text, keys in map order; "{}" for an empty map. Throws FormatError for a map
    // holding an infinite or not-a-number value, which has no JSON form.
    static QString encodeMetaMap(const PropertyMap& map);

    // One root node per entry, in map order, every node new and expanded. Integers stay
    // integers; none becomes an empty text leaf.
    static QList<JsonNode> importFromJson(const PropertyMap& map);
    // The map of the roots in order; a later root with the same key wins.
    static PropertyMap exportJson(const QList<JsonNode>& roots);
    static nlohmann::ordered_json nodeToJsonValue(const JsonNode& node);
};

// The value for a leaf of `type` from what was typed in its field. A number is an integer when
// the text is a 64-bit integer, else a floating-point number when it is one, else the text
// itself; a number too large for a double (1e999) also stays text, since it has no JSON form.
JsonScalar parseLeafInputValue(JsonFieldType type, const QString& text);

// Whether a number field may hold `text` while it is typed: every prefix of a decimal number
// with an optional exponent, and nothing with other letters.
bool isValidNumberEditingText(const QString& text);

// Whether a number field's text reads as a number beyond the range of a double ("1e999"),
// which the form refuses instead of storing.
bool isNumberInputOutOfRange(const QString& text);
