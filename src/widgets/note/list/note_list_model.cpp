/*
 * Holds the rows a list view shows and turns each complete new list into model signals. While the
 * old ids are still a prefix of the new list, only changed and appended rows are announced, which
 * lets the view keep its selection and scroll position; anything else resets the model.
 */
#include "widgets/note/list/note_list_model.h"

NoteListModel::NoteListModel(QObject* parent) : QAbstractListModel(parent) {}

// Both lists must hold at least `count` items.
static bool sameIds(const QList<NoteItem>& a, const QList<NoteItem>& b, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].id != b[i].id)
            return false;
    }
    return true;
}

void NoteListModel::setRows(const QList<NoteItem>& rows, bool fromSearch) {
    const qsizetype old = m_rows.size();
    // The size test stands before sameIds(), which reads `old` items from both lists.
    if (fromSearch != m_fromSearch || rows.size() < old || !sameIds(m_rows, rows, old)) {
        beginResetModel();
        m_rows = rows;
        m_fromSearch = fromSearch;
        endResetModel();
        return;
    }
    qsizetype firstChanged = -1;
    qsizetype lastChanged = -1;
    for (qsizetype i = 0; i < old; ++i) {
        if (!(m_rows[i] == rows[i])) {
            m_rows[i] = rows[i];
            if (firstChanged < 0)
                firstChanged = i;
            lastChanged = i;
        }
    }
    // One range spans all changes: changed rows 2 and 5 announce 2 to 5, unchanged 3 and 4
    // included.
    if (firstChanged >= 0)
        emit dataChanged(index(int(firstChanged)), index(int(lastChanged)));
    if (rows.size() > old) {
        beginInsertRows({}, int(old), int(rows.size() - 1));
        m_rows.append(rows.mid(old));
        endInsertRows();
    }
}

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const NoteItem& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case idRole:
        return row.id;
    case noteRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}
