#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Command id → chord text, in file order. Setting an id that is present keeps its place; a new
// one goes to the end.
class OrderedChordMap {
public:
    using Entry = QPair<QString, QString>;

    OrderedChordMap() = default;
    OrderedChordMap(std::initializer_list<Entry> entries);

    bool contains(const QString& commandId) const;
    std::optional<QString> value(const QString& commandId) const;
    void set(const QString& commandId, const QString& chord);
    // Returns whether the id was present.
    bool remove(const QString& commandId);

    const QList<Entry>& entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // Same members, whatever their order.
    bool operator==(const OrderedChordMap& other) const;

private:
    QList<Entry> m_entries;
};

// The format of both shortcut files: one JSON object whose members map a command id to its
// chord text ({"editor.cmd.bold": "ctrl+b"}); no wrapper, no version.
class CommandShortcutsFile {
public:
    struct Decoded {
        OrderedChordMap bindings;
        // Empty when the text was a JSON object; else why it was refused.
        QString problem;
    };

    // Every member value becomes text: a string as it is, a number its digits, true/false and
    // null their words, an object or array its JSON text. A blank text is an empty map; text
    // that is not a JSON object is an empty map with a problem.
    static Decoded decode(const QByteArray& text);
    // The object with two blanks of indentation per level, members in map order, then "\n".
    static QByteArray encode(const OrderedChordMap& bindings);
};
