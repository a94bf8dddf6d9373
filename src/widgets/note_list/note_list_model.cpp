#include "widgets/note_list/note_list_model.h"

#include "models/note_list_state.h"

NoteListModel::NoteListModel(QObject* parent) : QAbstractListModel(parent) {}

static bool sameIds(const QList<NoteItem>& a, const QList<NoteItem>& b, qsizetype count) {
    for (qsizetype i = 0; i < count; ++i) {
        if (a[i].id != b[i].id)
            return false;
    }
    return true;
}

// Whether `next` is `previous` with some rows taken out, the rest in the same order.
static bool isRemovalOf(const QList<NoteItem>& previous, const QList<NoteItem>& next) {
    if (next.size() >= previous.size())
        return false;
    qsizetype j = 0;
    for (qsizetype i = 0; i < previous.size() && j < next.size(); ++i) {
        if (previous[i].id == next[j].id)
            ++j;
    }
    return j == next.size();
}

void NoteListModel::setRows(const QList<NoteItem>& rows, bool fromSearch) {
    if (fromSearch == m_fromSearch && isRemovalOf(m_rows, rows)) {
        // Deleted notes leave in place, so the rows around them keep their position.
        qsizetype j = 0;
        for (qsizetype i = 0; i < m_rows.size();) {
            if (j < rows.size() && m_rows[i].id == rows[j].id) {
                if (!(m_rows[i] == rows[j])) {
                    m_rows[i] = rows[j];
                    emit dataChanged(index(int(i)), index(int(i)));
                }
                ++i;
                ++j;
                continue;
            }
            beginRemoveRows({}, int(i), int(i));
            m_rows.removeAt(i);
            endRemoveRows();
        }
        return;
    }
    const qsizetype old = m_rows.size();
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
        return shownNoteTitle(row.title);
    case idRole:
        return row.id;
    case noteRole:
        return QVariant::fromValue(row);
    default:
        return {};
    }
}
