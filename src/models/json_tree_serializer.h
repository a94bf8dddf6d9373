#pragma once

#include "models/property_map.h"

#include <QString>

// Conversions between a property map and its JSON text, as the core library stores it.
class JsonTreeSerializer {
public:
    // Blank text, JSON that is not an object, and text that is not JSON all give an empty map
    // and one error line in the log. Never throws.
    static PropertyMap parseMetaMap(const QString& text);

    // Compact JSON text, keys in map order; "{}" for an empty map. Throws FormatError for a map
    // holding an infinite or not-a-number value, which has no JSON form.
    static QString encodeMetaMap(const PropertyMap& map);
};
