#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringList>

#include <memory>

// How deep a property map may nest: no key or value inside this many arrays and objects, the
// map itself counting. Maps read from text (the core's JSON, the YAML source form) are refused
// past it, so the recursive walks over maps and their property trees stay this shallow.
inline constexpr int kMaxPropertyDepth = 256;
// How many keys and values (each counted once) a property map the editor shows may hold.
inline constexpr qsizetype kMaxPropertyValues = 100'000;

// A string-keyed map of JSON values that keeps its keys in insertion order: a note's properties
// or a publish site's configuration. Immutable and cheap to copy. Code that builds or walks the
// values includes <nlohmann/json.hpp>; everyone else only passes maps along.
class PropertyMap {
public:
    // The empty map.
    PropertyMap();
    // Takes a JSON object; anything else throws ArgumentError.
    static PropertyMap fromJson(nlohmann::ordered_json object);

    // The entries as one ordered JSON object.
    const nlohmann::ordered_json& json() const;

    bool isEmpty() const;
    qsizetype size() const;
    QStringList keys() const;

    // Same keys in the same order with equal values. Numbers compare by value (1 equals 1.0);
    // compare encoded texts where the number's form matters.
    bool operator==(const PropertyMap& other) const;

private:
    explicit PropertyMap(std::shared_ptr<const nlohmann::ordered_json> object);

    std::shared_ptr<const nlohmann::ordered_json> m_object;
};

// Compact JSON text of the map (non-finite numbers print as null here; use
// JsonTreeSerializer::encodeMetaMap where that must fail).
QString toString(const PropertyMap& map);
