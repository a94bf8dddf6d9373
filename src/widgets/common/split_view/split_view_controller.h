#pragma once

#include "widgets/common/split_view/split_area.h"

#include <QList>
#include <QObject>
#include <QStringList>

// The ordered areas of one split view. The controller owns its areas.
class SplitViewController final : public QObject {
    Q_OBJECT
public:
    explicit SplitViewController(QList<SplitArea*> areas = {}, QObject* parent = nullptr);

    QList<SplitArea*> areas() const { return m_areas; } // in order
    // Takes ownership of the new areas; the old ones not in the list are deleted (later, so an
    // area whose own signal led here is still alive while that signal returns).
    void setAreas(QList<SplitArea*> areas);
    SplitArea* areaById(const QString& id) const; // null when absent
    QStringList ids() const;

signals:
    void areasChanged();              // the list was replaced
    void areaChanged(SplitArea* area); // one area's limits or size changed

private:
    void adopt(SplitArea* area);
    void forget(QObject* area);

    QList<SplitArea*> m_areas;
};
