#pragma once

#include "bridge/notes.h"

#include <QFont>
#include <QList>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

// Where the parts of one row go, worked out apart from painting so it can be checked.
struct NoteRowLayout {
    struct Chip {
        QRect rect;
        QString text; // already elided to fit
        bool isSpace = false;
    };
    QRect title;
    QRect pin; // empty when the note is not pinned
    QRect summary;
    QRect time;
    QString timeText;
    QList<Chip> chips;
};

inline constexpr int kNoteRowHeight = 104;
inline constexpr int kNoteRowMaxTagChips = 3;
inline constexpr int kNoteRowTagChipMaxWidth = 96;

NoteRowLayout layoutNoteRow(const QRect& rect, const NoteItem& note, const QFont& font,
                            const QDateTime& now);

// Paints a note row: title and pin, a two-line summary with search hits bold on yellow, the
// time, the space chip and up to three tag chips.
class NoteRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row the keyboard highlight is on, or -1.
    void setHighlightRow(int row) { m_highlightRow = row; }
    int highlightRow() const { return m_highlightRow; }
    // In selection mode each row shows a check box, ticked for the selected notes.
    void setSelectionMode(bool on) { m_selectionMode = on; }
    void setSelectedIds(const QStringList& ids) { m_selected = QSet<QString>(ids.begin(), ids.end()); }

    // The summary text colour behind a hit; fixed so hits read the same in both themes.
    static QColor hitBackground() { return QColor(0xff, 0xe5, 0x64); }

private:
    int m_highlightRow = -1;
    bool m_selectionMode = false;
    QSet<QString> m_selected;
};
