#pragma once

#include "models/property_map.h"

#include <QString>

#include <optional>
#include <variant>

// Why YAML source text could not become a property map, in this order.
enum class MetaYamlParseErrorKind { syntax, rootNotObject, notJsonCompatible };

QString toString(MetaYamlParseErrorKind kind);
// The message shown under the source text, in the interface's language.
QString metaYamlParseErrorMessage(MetaYamlParseErrorKind kind);

struct MetaYamlParseOk {
    PropertyMap map;
    bool operator==(const MetaYamlParseOk&) const = default;
};

struct MetaYamlParseError {
    MetaYamlParseErrorKind kind = MetaYamlParseErrorKind::syntax;
    // The YAML reader's message for a syntax error; none for the other kinds.
    std::optional<QString> detail;
    bool operator==(const MetaYamlParseError&) const = default;
};

using MetaYamlParseResult = std::variant<MetaYamlParseOk, MetaYamlParseError>;

QString toString(const MetaYamlParseResult& result);

// The YAML source form of a property map. Key order is kept both ways, and what encode writes
// parse reads back as an equal map.
class MetaYamlSerializer {
public:
    // One YAML 1.2 document (core schema) whose root is a mapping; empty text, a comment or a
    // lone null give an empty map.
    static MetaYamlParseResult parse(const QString& text);

    // A block-style document, one entry per line; the empty text for an empty map.
    static QString encode(const PropertyMap& map);
};
