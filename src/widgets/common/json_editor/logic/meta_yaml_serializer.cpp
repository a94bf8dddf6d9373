#include "widgets/common/json_editor/logic/meta_yaml_serializer.h"

#include "models/json_tree_serializer.h"
#include "platform/logger.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

struct SyntaxFailure {
    QString detail;
};
struct IncompatibleFailure {};
struct TooLargeFailure {
    QString detail;
};

// ---- reading ------------------------------------------------------------------------------

bool matches(const QRegularExpression& pattern, const QString& text) {
    return pattern.match(text).hasMatch();
}

// The YAML 1.2 core schema's scalar forms.
struct CoreSchema {
    QRegularExpression null{QStringLiteral("^(?:~|null|Null|NULL)$")};
    QRegularExpression trueWord{QStringLiteral("^(?:true|True|TRUE)$")};
    QRegularExpression falseWord{QStringLiteral("^(?:false|False|FALSE)$")};
    QRegularExpression decimal{QStringLiteral("^[-+]?[0-9]+$")};
    QRegularExpression octal{QStringLiteral("^0o[0-7]+$")};
    QRegularExpression hex{QStringLiteral("^0x[0-9a-fA-F]+$")};
    QRegularExpression floating{
        QStringLiteral("^[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?$")};
    QRegularExpression infinity{QStringLiteral("^[-+]?\\.(?:inf|Inf|INF)$")};
    QRegularExpression notANumber{QStringLiteral("^\\.(?:nan|NaN|NAN)$")};
    // What a reader of another language could take for a number.
    QRegularExpression numberLike{
        QStringLiteral("^[-+]?(?:NaN|Infinity|0[xX][0-9a-fA-F]+|"
                       "(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?)$")};

    // One per thread: the editor parses on a worker while the window may parse too.
    static const CoreSchema& get() {
        static thread_local const CoreSchema schema;
        return schema;
    }
};

std::optional<double> parseDouble(QString text) {
    if (text.startsWith(u'+'))
        text.remove(0, 1);
    const std::string utf8 = text.toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    if (error != std::errc() || end != utf8.data() + utf8.size())
        return std::nullopt;
    return value;
}

// A plain scalar as the YAML 1.2 core schema reads it.
Json resolvePlain(const QString& text) {
    const CoreSchema& schema = CoreSchema::get();
    if (text.isEmpty() || matches(schema.null, text))
        return nullptr;
    if (matches(schema.trueWord, text))
        return true;
    if (matches(schema.falseWord, text))
        return false;
    if (matches(schema.decimal, text)) {
        const std::string utf8 = (text.startsWith(u'+') ? text.mid(1) : text).toStdString();
        const char* first = utf8.data();
        const char* last = first + utf8.size();
        qint64 value = 0;
        if (std::from_chars(first, last, value).ec == std::errc())
            return value;
        quint64 big = 0;
        if (std::from_chars(first, last, big).ec == std::errc())
            return big;
        if (const auto number = parseDouble(text))
            return *number;
        return text.toStdString();
    }
    if (matches(schema.octal, text) || matches(schema.hex, text)) {
        const std::string digits = text.mid(2).toStdString();
        quint64 value = 0;
        const int base = text.at(1) == u'o' ? 8 : 16;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (error != std::errc())
            return text.toStdString();
        if (value <= quint64(std::numeric_limits<qint64>::max()))
            return qint64(value);
        return value;
    }
    if (matches(schema.floating, text)) {
        if (const auto number = parseDouble(text))
            return *number;
        return text.toStdString();
    }
    if (matches(schema.infinity, text))
        return text.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    if (matches(schema.notANumber, text))
        return std::numeric_limits<double>::quiet_NaN();
    return text.toStdString();
}

Json resolveScalar(const YAML::Node& node) {
    const QString text = QString::fromStdString(node.Scalar());
    const std::string& tag = node.Tag();
    // Quoted and block scalars are texts; so is anything tagged as one.
    if (tag == "!" || tag == "tag:yaml.org,2002:str")
        return text.toStdString();
    return resolvePlain(text);
}

// The text a key becomes: a text stays as it is, other scalars take their printed form.
QString keyText(const Json& key) {
    if (key.is_string())
        return QString::fromStdString(key.get<std::string>());
    if (key.is_null())
        return QStringLiteral("null");
    if (key.is_number_float()) {
        const double number = key.get<double>();
        if (std::isnan(number))
            return QStringLiteral("NaN");
        if (std::isinf(number))
            return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    return QString::fromStdString(key.dump(-1, ' ', false, Json::error_handler_t::replace));
}

class YamlReader {
public:
    Json convert(const YAML::Node& node) {
        // Deeper nesting than any property map needs; also keeps a hostile document off the
        // stack.
        if (int(m_path.size()) >= kMaxPropertyDepth)
            throw SyntaxFailure{QStringLiteral("Nesting too deep.")};
        // Aliases share nodes: a few hundred bytes can name billions of values. Every value
        // read counts, expanded or not.
        if (++m_values > kMaxMetaYamlValues)
            throw TooLargeFailure{QStringLiteral("More than %1 values.").arg(kMaxMetaYamlValues)};
        for (const YAML::Node& ancestor : m_path) {
            if (ancestor.is(node))
                throw SyntaxFailure{QStringLiteral("Recursive alias.")};
        }
        switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Scalar:
            m_textBytes += qsizetype(node.Scalar().size());
            if (m_textBytes > kMaxMetaYamlTextBytes)
                throw TooLargeFailure{QStringLiteral("More than %1 MB of text.")
                                          .arg(kMaxMetaYamlTextBytes >> 20)};
            return resolveScalar(node);
        case YAML::NodeType::Sequence: {
            m_path.push_back(node);
            Json list = Json::array();
            for (const YAML::Node& item : node)
                list.push_back(convert(item));
            m_path.pop_back();
            return list;
        }
        case YAML::NodeType::Map: {
            m_path.push_back(node);
            Json map = Json::object();
            // Insertion by hand: the ordered map finds a key by scanning, which made 200,000
            // keys take over a minute.
            auto& entries = map.get_ref<Json::object_t&>();
            std::unordered_set<Json> seenKeys;
            std::unordered_map<std::string, size_t> slotOf;
            for (auto it = node.begin(); it != node.end(); ++it) {
                Json key = convert(it->first);
                if (!seenKeys.insert(key).second)
                    throw SyntaxFailure{QStringLiteral("Duplicate mapping key.")};
                std::string text = keyText(key).toStdString();
                Json value = convert(it->second);
                // Two keys with one text (1 and "1"): the later value wins, in the first place.
                if (const auto slot = slotOf.find(text); slot != slotOf.end()) {
                    (entries.begin() + std::ptrdiff_t(slot->second))->second = std::move(value);
                } else {
                    slotOf.emplace(text, entries.size());
                    entries.emplace_back(std::move(text), std::move(value));
                }
            }
            m_path.pop_back();
            return map;
        }
        }
        throw IncompatibleFailure{};
    }

private:
    std::vector<YAML::Node> m_path;
    qsizetype m_values = 0;
    qsizetype m_textBytes = 0;
};

// ---- writing ------------------------------------------------------------------------------

QString spaces(int count) {
    return QString(count, u' ');
}

bool isControl(char16_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
           c == 0xFEFF;
}

bool startsOrEndsWithBlank(const QString& text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    return blank(text.front()) || blank(text.back());
}

// Whether the text can stand unquoted in block context and still read back as a text.
bool isBlockPlainSafe(const QString& text) {
    if (text.isEmpty() || startsOrEndsWithBlank(text))
        return false;
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            return false;
    }
    static const QString indicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`");
    if (indicators.contains(text.front()) || text.startsWith(QStringLiteral("...")))
        return false;
    if (text.contains(QStringLiteral(": ")) || text.contains(QStringLiteral(" #")) ||
        text.endsWith(u':'))
        return false;
    return true;
}

bool isPlainValueSafe(const QString& text) {
    if (!isBlockPlainSafe(text) || !resolvePlain(text).is_string() ||
        matches(CoreSchema::get().numberLike, text.trimmed()))
        return false;
    static const QStringList markers = {
        QStringLiteral(": "), QStringLiteral("["), QStringLiteral("]"), QStringLiteral("{"),
        QStringLiteral("}"),  QStringLiteral(">"), QStringLiteral("!"), QStringLiteral("*"),
        QStringLiteral("&"),  QStringLiteral("|"), QStringLiteral("%"), QStringLiteral(" #"),
        QStringLiteral("`"),  QStringLiteral("@"), QStringLiteral(","), QStringLiteral("?")};
    for (const QString& marker : markers) {
        if (text.contains(marker))
            return false;
    }
    return true;
}

QString doubleQuoted(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        switch (c) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (isControl(c))
                out += QStringLiteral("\\u") +
                       QString::number(int(c), 16).rightJustified(4, u'0').toUpper();
            else
                out += qc;
        }
    }
    out += u'"';
    return out;
}

// The lines of a literal block for a multi-line text, or none when a literal block would not
// read back as the same text (blank lines, trailing blanks, CR, a blank-led first line, more
// than one final line break).
std::optional<std::pair<QString, QStringList>> literalBlock(const QString& text) {
    const qsizetype firstBreak = text.indexOf(u'\n');
    if (firstBreak < 0)
        return std::nullopt;
    // Only texts with a line break between non-blank characters are written as blocks.
    const QString trimmed = text.trimmed();
    if (!trimmed.contains(u'\n'))
        return std::nullopt;
    for (const QChar c : text) {
        if (c != u'\n' && c != u'\t' && isControl(c.unicode()))
            return std::nullopt;
    }
    const bool endsWithBreak = text.endsWith(u'\n');
    const QString body = endsWithBreak ? text.chopped(1) : text;
    const QStringList lines = body.split(u'\n');
    for (const QString& line : lines) {
        if (line.isEmpty() || line.back() == u' ' || line.back() == u'\t')
            return std::nullopt;
    }
    if (lines.front().front() == u' ' || lines.front().front() == u'\t')
        return std::nullopt;
    return std::make_pair(endsWithBreak ? QStringLiteral("|") : QStringLiteral("|-"), lines);
}

QString scalarText(const Json& value) {
    if (value.is_null())
        return QStringLiteral("null");
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return QStringLiteral(".nan");
        if (std::isinf(number))
            return number > 0 ? QStringLiteral(".inf") : QStringLiteral("-.inf");
    }
    if (value.is_number())
        return QString::fromStdString(value.dump());
    const QString text = QString::fromStdString(value.get<std::string>());
    return isPlainValueSafe(text) ? text : doubleQuoted(text);
}

QString keyForm(const QString& key) {
    if (isBlockPlainSafe(key) && keyText(resolvePlain(key)) == key)
        return key;
    return doubleQuoted(key);
}

class YamlWriter {
public:
    QStringList lines;

    void writeEntries(const Json& object, int indent) {
        for (const auto& [key, value] : object.items())
            writeEntry(QString::fromStdString(key), value, indent);
    }

private:
    void writeEntry(const QString& key, const Json& value, int indent) {
        const QString head = spaces(indent) + keyForm(key) + u':';
        if (value.is_object()) {
            if (value.empty()) {
                lines.append(head + QStringLiteral(" {}"));
            } else {
                lines.append(head);
                writeEntries(value, indent + 2);
            }
        } else if (value.is_array()) {
            if (value.empty()) {
                lines.append(head + QStringLiteral(" []"));
            } else {
                lines.append(head);
                for (const Json& item : value)
                    writeItem(item, indent + 2);
            }
        } else if (!writeBlock(head, value, indent)) {
            lines.append(head + u' ' + scalarText(value));
        }
    }

    void writeItem(const Json& item, int indent) {
        const QString dash = spaces(indent) + u'-';
        if (item.is_object() && !item.empty()) {
            // The first entry shares the "- " line; the others align under its key.
            const qsizetype first = lines.size();
            writeEntries(item, indent + 2);
            lines[first].replace(0, indent + 2, spaces(indent) + QStringLiteral("- "));
        } else if (item.is_object()) {
            lines.append(dash + QStringLiteral(" {}"));
        } else if (item.is_array() && !item.empty()) {
            lines.append(dash);
            for (const Json& inner : item)
                writeItem(inner, indent + 2);
        } else if (item.is_array()) {
            lines.append(dash + QStringLiteral(" []"));
        } else if (!writeBlock(dash, item, indent)) {
            lines.append(dash + u' ' + scalarText(item));
        }
    }

    bool writeBlock(const QString& head, const Json& value, int indent) {
        if (!value.is_string())
            return false;
        const auto block = literalBlock(QString::fromStdString(value.get<std::string>()));
        if (!block)
            return false;
        lines.append(head + u' ' + block->first);
        for (const QString& line : block->second)
            lines.append(spaces(indent + 2) + line);
        return true;
    }
};

// The map's text form in messages: {a: 1, b: [x, y]}.
QString describe(const Json& value) {
    if (value.is_object()) {
        QStringList parts;
        for (const auto& [key, item] : value.items())
            parts.append(QString::fromStdString(key) + QStringLiteral(": ") + describe(item));
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    if (value.is_array()) {
        QStringList parts;
        for (const Json& item : value)
            parts.append(describe(item));
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return keyText(value);
}

} // namespace

QString toString(MetaYamlParseErrorKind kind) {
    switch (kind) {
    case MetaYamlParseErrorKind::syntax:
        return QStringLiteral("MetaYamlParseErrorKind.syntax");
    case MetaYamlParseErrorKind::rootNotObject:
        return QStringLiteral("MetaYamlParseErrorKind.rootNotObject");
    case MetaYamlParseErrorKind::notJsonCompatible:
        return QStringLiteral("MetaYamlParseErrorKind.notJsonCompatible");
    case MetaYamlParseErrorKind::tooLarge:
        return QStringLiteral("MetaYamlParseErrorKind.tooLarge");
    }
    return QString();
}

QString metaYamlParseErrorMessage(MetaYamlParseErrorKind kind) {
    switch (kind) {
    case MetaYamlParseErrorKind::syntax:
        return QCoreApplication::translate(
            "MetaYamlSerializer", "Invalid YAML syntax. Fix errors before switching or saving.");
    case MetaYamlParseErrorKind::rootNotObject:
        return QCoreApplication::translate("MetaYamlSerializer",
                                           "Root must be a mapping (object).");
    case MetaYamlParseErrorKind::notJsonCompatible:
        return QCoreApplication::translate(
            "MetaYamlSerializer", "Content includes values that cannot be converted to JSON.");
    case MetaYamlParseErrorKind::tooLarge:
        return QCoreApplication::translate(
            "MetaYamlSerializer",
            "Properties are too large (at most 1 MB of YAML, 100,000 values and 10 MB of text once "
            "aliases are expanded). Shorten them before switching or saving.");
    }
    return QString();
}

QString toString(const MetaYamlParseResult& result) {
    if (const auto* ok = std::get_if<MetaYamlParseOk>(&result))
        return QStringLiteral("MetaYamlParseResult.ok(map: ") + describe(ok->map.json()) + u')';
    const auto& error = std::get<MetaYamlParseError>(result);
    return QStringLiteral("MetaYamlParseResult.error(kind: ") + toString(error.kind) +
           QStringLiteral(", detail: ") + error.detail.value_or(QStringLiteral("null")) + u')';
}

MetaYamlParseResult MetaYamlSerializer::parse(const QString& text) {
    // Refused before reading: a 50 MB scalar took seconds and most of a gigabyte.
    if (text.size() > kMaxMetaYamlChars)
        return MetaYamlParseError{MetaYamlParseErrorKind::tooLarge,
                                  QStringLiteral("More than %1 characters.").arg(kMaxMetaYamlChars)};
    QString source = text.trimmed();
    if (source.isEmpty())
        return MetaYamlParseOk{};
    // Keep one final line break: without it a literal block at the end of the document would
    // lose its own last line break.
    if (text.sliced(text.lastIndexOf(source.back())).contains(u'\n'))
        source += u'\n';

    Json root;
    try {
        const std::vector<YAML::Node> documents = YAML::LoadAll(source.toStdString());
        if (documents.size() > 1)
            throw SyntaxFailure{QStringLiteral("Only expected one document.")};
        if (documents.empty())
            return MetaYamlParseOk{};
        if (documents.front().IsNull())
            return MetaYamlParseOk{};
        if (!documents.front().IsMap())
            return MetaYamlParseError{MetaYamlParseErrorKind::rootNotObject, std::nullopt};
        YamlReader reader;
        root = reader.convert(documents.front());
    } catch (const YAML::Exception& e) {
        const QString detail = QString::fromStdString(e.what());
        appLog().warning(QStringLiteral("YAML parsing failed: ") + detail);
        return MetaYamlParseError{MetaYamlParseErrorKind::syntax, detail};
    } catch (const SyntaxFailure& failure) {
        appLog().warning(QStringLiteral("YAML parsing failed: ") + failure.detail);
        return MetaYamlParseError{MetaYamlParseErrorKind::syntax, failure.detail};
    } catch (const IncompatibleFailure&) {
        return MetaYamlParseError{MetaYamlParseErrorKind::notJsonCompatible, std::nullopt};
    } catch (const TooLargeFailure& failure) {
        appLog().warning(QStringLiteral("YAML content too large: ") + failure.detail);
        return MetaYamlParseError{MetaYamlParseErrorKind::tooLarge, failure.detail};
    }

    PropertyMap map = PropertyMap::fromJson(std::move(root));
    try {
        JsonTreeSerializer::encodeMetaMap(map);
    } catch (const std::exception& e) {
        appLog().warning(QStringLiteral("YAML content cannot become JSON: "), e);
        return MetaYamlParseError{MetaYamlParseErrorKind::notJsonCompatible, std::nullopt};
    }
    return MetaYamlParseOk{std::move(map)};
}

QString MetaYamlSerializer::encode(const PropertyMap& map) {
    if (map.isEmpty())
        return QString();
    YamlWriter writer;
    writer.writeEntries(map.json(), 0);
    return writer.lines.join(u'\n') + u'\n';
}
