/*
 * Stores each option as given, without clamping it or checking it against the others, and emits
 * changed() only once the new value is in place, so a receiver that reads the area back sees it.
 */
#include "widgets/common/split_view/split_area.h"

#include <utility>

SplitArea::SplitArea(QString id, Options options, QObject* parent)
    : QObject(parent), m_id(std::move(id)), m_options(std::move(options))
{
}

void SplitArea::setMin(double min)
{
    if (m_options.min == min)
        return;
    m_options.min = min;
    emit changed();
}

void SplitArea::setMax(std::optional<double> max)
{
    if (m_options.max == max)
        return;
    m_options.max = max;
    emit changed();
}

void SplitArea::setSize(std::optional<double> size)
{
    if (m_options.size == size)
        return;
    m_options.size = size;
    emit changed();
}

void SplitArea::setFlex(std::optional<double> flex)
{
    if (m_options.flex == flex)
        return;
    m_options.flex = flex;
    emit changed();
}
