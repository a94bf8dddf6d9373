#pragma once

#include "bridge/notes.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QStyledItemDelegate>

class QTextLayout;

#include <memory>
#include <optional>

// What a row shows besides its note, from the list around it.
struct NoteRowContext {
    bool trashView = false;
    bool searchActive = false;
    bool selectionMode = false;
    // The filter's tag path; a chip of the same path shows active.
    std::optional<QString> activeTagPath;
};

// Where the parts of one row go, worked out apart from painting so it can be checked and so a
// click can find the chip under it.
struct NoteRowLayout {
    struct Chip {
        QRect rect;
        QString text;      // the tag or the space name, as stored
        bool isSpace = false;
        bool active = false;
        bool clipped = false; // wider than the chip: the text runs out under a fade
    };
    QRect title;
    QString titleText; // elided to fit
    QRect pin;         // right after the title; empty when the note is not pinned
    bool hasSummary = false;
    QRect summary;
    QRect binIcon; // before the time of a note in the trash
    QRect time;
    QString timeText;
    QList<QRect> separators; // the "•" before the space and before the tags
    QRect folderIcon;        // inside the space chip
    QList<Chip> chips;
    QRect more; // "..." after the third tag chip; empty when there is none
    QRect checkBox; // selection mode only
};

inline constexpr int kNoteRowHeight = 104;
inline constexpr int kNoteRowMaxTagChips = 3;
inline constexpr int kNoteRowTagChipMaxWidth = 96;
inline constexpr int kNoteRowPinSize = 16;
inline constexpr int kNoteRowPinGap = 8;

// `rect` is the whole row; in selection mode the check box takes its right end.
NoteRowLayout layoutNoteRow(const QRect& rect, const NoteItem& note, const QFont& font,
                            const QDateTime& now, const NoteRowContext& context = {});

// Paints a note row: title and pin, a two-line summary with search hits bold on yellow, then the
// time, the space and up to three tag chips on one line, and a check box in selection mode.
class NoteRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The layout `paint` uses for the row at `rect` (in the view's viewport).
    NoteRowLayout layoutFor(const QRect& rect, const NoteItem& note, const QFont& font) const;
    // The part of a row's rectangle the view's viewport shows: a row laid out wider than the
    // viewport is cut at its right edge, where a scroll bar may stand.
    static QRect visibleRowRect(const QRect& rect, const QWidget* view);

    // The row the keyboard highlight is on, or -1.
    void setHighlightRow(int row) { m_highlightRow = row; }
    int highlightRow() const { return m_highlightRow; }
    // In selection mode each row shows a check box, ticked for the selected notes.
    void setSelectionMode(bool on) { m_context.selectionMode = on; }
    void setSelectedIds(const QStringList& ids) { m_selected = QSet<QString>(ids.begin(), ids.end()); }
    void setOpenedId(const QString& id) { m_openedId = id; }
    // The row a context menu is open for, outlined until the menu closes; empty for none.
    void setContextId(const QString& id) { m_contextId = id; }
    const QString& contextId() const { return m_contextId; }
    static constexpr qreal kContextOutline = 1.5;
    void setTrashView(bool trash) { m_context.trashView = trash; }
    void setActiveTagPath(const std::optional<QString>& path) { m_context.activeTagPath = path; }
    const NoteRowContext& context() const { return m_context; }

    // Behind a search hit; fixed so hits read the same in both themes.
    static QColor hitBackground() { return QColor(0xff, 0xe5, 0x64); }

    // One row laid out and shaped, kept while its note, size, font, context and the title it
    // shows stay the same.
    struct CachedRow {
        NoteItem note;
        // The untitled name reads in the interface's language, which may change meanwhile.
        QString shownTitle;
        QSize size;
        QString fontKey;
        NoteRowContext context;
        bool fromSearch = false;
        qint64 minute = 0;
        NoteRowLayout layout; // from the row's top left corner
        std::shared_ptr<QTextLayout> summary;
        // The second line again, elided, when the summary goes on past two lines.
        std::shared_ptr<QTextLayout> lastLine;
    };
    static constexpr int kCachedRows = 200;

private:
    const CachedRow& cachedRow(const NoteItem& note, const QSize& size, const QFont& font,
                               bool fromSearch) const;

    int m_highlightRow = -1;
    NoteRowContext m_context;
    QSet<QString> m_selected;
    QString m_openedId;
    QString m_contextId;
    mutable QHash<QString, CachedRow> m_rows;
};
