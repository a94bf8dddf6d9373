#include "widgets/common/split_view/split_view_controller.h"

#include <utility>

SplitViewController::SplitViewController(QList<SplitArea*> areas, QObject* parent)
    : QObject(parent)
{
    for (SplitArea* area : areas) {
        if (area && !m_areas.contains(area)) {
            adopt(area);
            m_areas.append(area);
        }
    }
}

void SplitViewController::setAreas(QList<SplitArea*> areas)
{
    QList<SplitArea*> next;
    for (SplitArea* area : areas) {
        if (area && !next.contains(area))
            next.append(area);
    }
    const QList<SplitArea*> previous = std::exchange(m_areas, next);
    for (SplitArea* area : previous) {
        if (!next.contains(area)) {
            area->disconnect(this);
            area->deleteLater();
        }
    }
    for (SplitArea* area : next) {
        if (!previous.contains(area))
            adopt(area);
    }
    emit areasChanged();
}

SplitArea* SplitViewController::areaById(const QString& id) const
{
    for (SplitArea* area : m_areas) {
        if (area->id() == id)
            return area;
    }
    return nullptr;
}

QStringList SplitViewController::ids() const
{
    QStringList result;
    result.reserve(m_areas.size());
    for (const SplitArea* area : m_areas)
        result.append(area->id());
    return result;
}

void SplitViewController::adopt(SplitArea* area)
{
    area->setParent(this);
    connect(area, &SplitArea::changed, this, [this, area] { emit areaChanged(area); });
    // An area deleted by someone else must not stay in the list as a dangling pointer.
    connect(area, &QObject::destroyed, this, &SplitViewController::forget);
}

void SplitViewController::forget(QObject* area)
{
    // Compared as QObject: the SplitArea part is already gone.
    const auto removed = m_areas.removeIf([area](const SplitArea* candidate) {
        return static_cast<const QObject*>(candidate) == area;
    });
    if (removed > 0)
        emit areasChanged();
}
