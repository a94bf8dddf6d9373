#pragma once

#include "bridge/notes.h"

#include <QAbstractListModel>
#include <QList>

// The loaded rows of the note list for a view. Rows are replaced in place: a new page is
// inserted after the old rows and edited rows are changed, so the view keeps its scroll
// position and current row; anything else resets.
class NoteListModel final : public QAbstractListModel {
public:
    enum Role { noteRole = Qt::UserRole + 1, idRole };

    explicit NoteListModel(QObject* parent = nullptr);

    void setRows(const QList<NoteItem>& rows, bool fromSearch);
    const QList<NoteItem>& rows() const { return m_rows; }
    bool fromSearch() const { return m_fromSearch; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<NoteItem> m_rows;
    bool m_fromSearch = false;
};

Q_DECLARE_METATYPE(NoteItem)
