#pragma once

#include "models/property_map.h"

#include <QString>

#include <optional>
#include <variant>

// Why YAML source text could not become a property map, in this order; tooLarge when the text
// or what its aliases expand to is over the limits below.
enum class MetaYamlParseErrorKind { syntax, rootNotObject, notJsonCompatible, tooLarge };

// What a note's properties may be: the YAML text, the values it reads as (aliases expanded) and
// the text of all its keys and scalars together.
inline constexpr qsizetype kMaxMetaYamlChars = 1 << 20;
inline constexpr qsizetype kMaxMetaYamlValues = kMaxPropertyValues;
inline constexpr qsizetype kMaxMetaYamlTextBytes = 10 << 20;

QString toString(MetaYamlParseErrorKind kind);
// The message shown under the source text, in the interface's language.
QString metaYamlParseErrorMessage(MetaYamlParseErrorKind kind);

struct MetaYamlParseOk {
    PropertyMap map;
    bool operator==(const MetaYamlParseOk&) const = default;
};

struct MetaYamlParseError {
    MetaYamlParseErrorKind kind = MetaYamlParseErrorKind::syntax;
    // The YAML reader's message for a syntax error, the limit passed when too large; none for
    // the other kinds.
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
    // lone null give an empty map. Time and memory stay linear in the text: keys are checked
    // through a hash, and alias expansion stops at the limits above.
    static MetaYamlParseResult parse(const QString& text);

    // A block-style document, one entry per line; the empty text for an empty map.
    static QString encode(const PropertyMap& map);
};
