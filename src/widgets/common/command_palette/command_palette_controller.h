#pragma once

#include "models/command_palette/command_palette_entry.h"
#include "widgets/common/picker/picker_list_focus_controller.h"

#include <QList>
#include <QObject>
#include <QString>

// The palette's query and selected row. It outlives the overlay (the screen that hosts the
// palette owns it) and is reset on every opening. `changed` follows every change.
class CommandPaletteController final : public QObject {
    Q_OBJECT

public:
    using Rows = QList<CommandPaletteDisplayRow>;

    explicit CommandPaletteController(QObject* parent = nullptr) : QObject(parent) {}

    const QString& query() const { return m_query; }
    int selectedIndex() const { return m_selectedIndex; }
    ListKeyboardSelectionScrollGate& scrollGate() { return m_scrollGate; }

    void resetForOpen();
    // A new text selects the first row; the same text changes nothing.
    void setQuery(const QString& text);
    // The rows that match the trimmed, lower-cased query, in order.
    Rows filtered(const Rows& rows) const;
    void moveSelection(int delta, const Rows& filteredRows);
    void moveSelectionToStart(const Rows& filteredRows);
    void moveSelectionToEnd(const Rows& filteredRows);
    // A pointer choice: no scroll into view.
    void jumpToFilteredIndex(int index, const Rows& filteredRows);
    void clampSelectionToFilteredLength(int count);

signals:
    void changed();

private:
    QString m_query;
    int m_selectedIndex = 0;
    ListKeyboardSelectionScrollGate m_scrollGate;
};
