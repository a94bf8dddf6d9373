/*
 * Turns the YAML text of a theme into a HighlightTextStyleConfig. parseFromFile reads the file and
 * hands its text to parseFromString, which loads the YAML tree and passes it to parseDocument;
 * that one walks the "highlights" mapping and has parseEntry build an entry per node type. The
 * small readers at the top return nullopt for a value of the wrong kind, so one bad value is
 * skipped while the rest of the theme still loads. A missing file, broken YAML or a root that is
 * no mapping throws instead.
 */
#include "markdown_highlight/highlight_text_style_parser.h"

#include "platform/app_error.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>

namespace {

// yaml-cpp leaves scalars untyped; these follow the YAML 1.2 core schema, where only plain
// (unquoted) scalars can be booleans, numbers or null. A missing key reads as an invalid node,
// which throws on every question but IsDefined().
bool isScalar(const YAML::Node& node) {
    return node.IsDefined() && node.IsScalar();
}

// yaml-cpp tags an untagged plain scalar "?" and a quoted one "!". A scalar with an explicit tag
// is therefore not plain either.
bool isPlainScalar(const YAML::Node& node) {
    return isScalar(node) && node.Tag() == "?";
}

// A missing key counts as null. The quoted texts "null" and "" do not, because they fail the plain
// test.
bool isNullNode(const YAML::Node& node) {
    if (!node.IsDefined() || node.IsNull())
        return true;
    if (!isPlainScalar(node))
        return false;
    const std::string& text = node.Scalar();
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Words such as yes, no, on and off are no booleans here and read as text.
std::optional<bool> boolValue(const YAML::Node& node) {
    if (!isPlainScalar(node))
        return std::nullopt;
    const std::string& text = node.Scalar();
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    return std::nullopt;
}

// Leading zeros do not make a number octal: 017 is 17, while 0o17 is 15. A decimal too large for
// 64 bits gives nullopt.
std::optional<qint64> intValue(const YAML::Node& node) {
    if (!isPlainScalar(node))
        return std::nullopt;
    const QString text = QString::fromStdString(node.Scalar());
    static const QRegularExpression decimal(QStringLiteral("^[-+]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^0x[0-9a-fA-F]+$"));
    static const QRegularExpression octal(QStringLiteral("^0o[0-7]+$"));
    bool ok = false;
    qint64 value = 0;
    // Hex is read as unsigned and then cast, so sixteen digits fit: 0xFFFFFFFFFFFFFFFF becomes -1.
    // The two-character prefix is cut off before the hex and octal conversions.
    if (decimal.match(text).hasMatch())
        value = text.toLongLong(&ok, 10);
    else if (hex.match(text).hasMatch())
        value = qint64(text.mid(2).toULongLong(&ok, 16));
    else if (octal.match(text).hasMatch())
        value = text.mid(2).toLongLong(&ok, 8);
    if (!ok)
        return std::nullopt;
    return value;
}

// Integers are tried first, which lets hex and octal count as numbers. A decimal too large for
// intValue still matches the pattern below and becomes a double; .inf and .nan do not match, and
// 1e999 fails the finite check.
std::optional<double> numberValue(const YAML::Node& node) {
    if (const auto integer = intValue(node))
        return double(*integer);
    if (!isPlainScalar(node))
        return std::nullopt;
    const QString text = QString::fromStdString(node.Scalar());
    static const QRegularExpression real(
        QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
    if (!real.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A text value: a quoted scalar, or a plain one that is no null, boolean or number.
std::optional<QString> stringValue(const YAML::Node& node) {
    if (!isScalar(node) || isNullNode(node))
        return std::nullopt;
    // Tests whether a value was read, not what it is, so a plain false is refused as text too. A
    // font family named 123 must be quoted.
    if (isPlainScalar(node) && (boolValue(node) || numberValue(node)))
        return std::nullopt;
    return QString::fromStdString(node.Scalar());
}

// An integer is taken as AARRGGBB from its low 32 bits, so it must carry its alpha: 0xFF112233 is
// opaque, 0x112233 has alpha 0. Unquoted digits such as 112233 are a decimal number, not hex text.
// A # colour needs quotes, because YAML reads # after a space as a comment and the value is then
// null.
std::optional<QColor> colourValue(const YAML::Node& node) {
    if (const auto integer = intValue(node))
        return QColor::fromRgba(QRgb(quint32(quint64(*integer) & 0xFFFFFFFFu)));
    if (const auto text = stringValue(node))
        return HighlightTextStyleParser::parseColourText(*text);
    return std::nullopt;
}

// An empty list is returned as a list, not as nullopt, and so still replaces the inherited
// fallbacks. A single name outside a list is not accepted. Numbers and booleans inside the list
// are taken as text.
std::optional<QStringList> fallbackValue(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsSequence())
        return std::nullopt;
    QStringList names;
    for (const YAML::Node& element : node) {
        if (!isScalar(element) || isNullNode(element))
            continue;
        const QString name = QString::fromStdString(element.Scalar());
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// Lets keys differ in case and underscores: "code_block" and "codeBlock" both become "codeblock".
QString normalisedName(QString name) {
    return name.remove(QLatin1Char('_')).toLower();
}

std::optional<MdNodeType> nodeTypeNamed(const QString& key) {
    // Built on the first call and then shared; C++ makes this initialisation thread-safe, which
    // matters as themes are parsed on pool threads.
    static const QHash<QString, MdNodeType> byName = [] {
        QHash<QString, MdNodeType> names;
        const QString prefix = QStringLiteral("MdNodeType.");
        for (int value = 0; value < kMdNodeTypeCount; ++value) {
            QString name = toString(MdNodeType(value));
            if (name.startsWith(prefix))
                name = name.mid(prefix.size());
            names.insert(normalisedName(name), MdNodeType(value));
        }
        return names;
    }();
    const auto found = byName.constFind(normalisedName(key));
    if (found == byName.cend())
        return std::nullopt;
    return *found;
}

// Fields are read independently, and an absent or unreadable one leaves its property unset, so the
// inherited value shows through when the entry is merged.
std::optional<HighlightThemeEntry> parseEntry(const YAML::Node& node) {
    if (!node.IsDefined() || !node.IsMap())
        return std::nullopt;
    HighlightThemeEntry entry;
    if (const auto colour = colourValue(node["color"]))
        entry.style.setForeground(*colour);
    if (const auto colour = colourValue(node["backgroundColor"]))
        entry.style.setBackground(*colour);
    // Out-of-range values are pulled in rather than refused: 1.5 becomes 1.
    if (const auto alpha = numberValue(node["alpha"]))
        entry.alpha = std::clamp(*alpha, 0.0, 1.0);
    // An explicit false is stored as Normal weight and so undoes an inherited bold; leaving the
    // key out keeps it.
    if (const auto bold = boolValue(node["bold"]))
        entry.style.setFontWeight(*bold ? QFont::Bold : QFont::Normal);
    if (const auto italic = boolValue(node["italic"]))
        entry.style.setFontItalic(*italic);
    if (const auto decoration = stringValue(node["decoration"])) {
        const QString value = decoration->trimmed().toLower();
        // A decoration replaces the inherited one, as one value would.
        if (value == QLatin1String("underline")) {
            // Both flags are set, since a merge overrides only properties that are present:
            // without the false, an inherited strike-out would stay beside the underline.
            entry.style.setFontUnderline(true);
            entry.style.setFontStrikeOut(false);
        } else if (value == QLatin1String("linethrough") ||
                   value == QLatin1String("line_through") ||
                   value == QLatin1String("line-through")) {
            entry.style.setFontStrikeOut(true);
            entry.style.setFontUnderline(false);
        }
    }
    entry.fontFamily = stringValue(node["fontFamily"]);
    entry.fontFamilyFallback = fallbackValue(node["fontFamilyFallback"]);
    // An entry with nothing readable is dropped, so the node type counts as having none.
    if (entry.isEmpty())
        return std::nullopt;
    return entry;
}

// Reads through a const node: indexing a mutable one would add the missing keys.
HighlightTextStyleConfig parseDocument(const YAML::Node& root) {
    HighlightTextStyleConfig config;
    // An empty document is no error at this level; readTheme decides afterwards whether the file
    // was blank.
    if (isNullNode(root))
        return config;
    if (!root.IsMap())
        throw FormatError(QStringLiteral("the Markdown theme is not a YAML mapping"));

    config.fontSize = numberValue(root["fontSize"]);
    config.lineHeight = numberValue(root["lineHeight"]);
    const YAML::Node highlights = root["highlights"];
    if (!highlights.IsDefined() || !highlights.IsMap())
        return config;
    // Unknown names are skipped without a message. If two keys normalise to the same type, the
    // later usable entry replaces the earlier one.
    for (const auto& item : highlights) {
        if (!isScalar(item.first))
            continue;
        const auto type = nodeTypeNamed(QString::fromStdString(item.first.Scalar()));
        if (!type)
            continue;
        if (auto entry = parseEntry(item.second))
            config.setEntry(*type, std::move(*entry));
    }
    return config;
}

} // namespace

// Accepts RGB, RRGGBB and AARRGGBB, with or without one leading #. "#1af" is doubled to "11aaff"
// and prefixed to "FF11aaff", which is opaque with red 17, green 170 and blue 255. Other lengths
// give nullopt.
std::optional<QColor> HighlightTextStyleParser::parseColourText(const QString& text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() == 3) {
        QString doubled;
        for (const QChar digit : digits)
            doubled += QString(2, digit);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    if (digits.size() != 8)
        return std::nullopt;
    // The digits are checked first because toUInt is called without an ok flag and returns 0 on
    // failure, which would pass for a fully transparent black.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{8}$"));
    if (!hex.match(digits).hasMatch())
        return std::nullopt;
    return QColor::fromRgba(QRgb(digits.toUInt(nullptr, 16)));
}

HighlightTextStyleConfig HighlightTextStyleParser::parseFromFile(const QString& path) {
    QFile file(path);
    // Also false for a directory, which is thus reported as missing before an open is tried.
    if (!QFileInfo(path).isFile())
        throw GenericError(QStringLiteral("file missing: ") + path);
    if (!file.open(QIODevice::ReadOnly))
        throw GenericError(path + QStringLiteral(": ") + file.errorString());
    return parseFromString(QString::fromUtf8(file.readAll()));
}

// yaml-cpp can throw both while loading and while nodes are questioned, so both steps turn its
// exceptions into FormatError. The FormatError that parseDocument throws itself passes through
// unchanged.
HighlightTextStyleConfig HighlightTextStyleParser::parseFromString(const QString& yaml) {
    YAML::Node loaded;
    try {
        loaded = YAML::Load(yaml.toStdString());
    } catch (const YAML::Exception& error) {
        throw FormatError(QStringLiteral("YAML parsing failed: ") +
                          QString::fromStdString(error.what()));
    }
    try {
        return parseDocument(loaded);
    } catch (const YAML::Exception& error) {
        throw FormatError(QStringLiteral("YAML parsing failed: ") +
                          QString::fromStdString(error.what()));
    }
}
