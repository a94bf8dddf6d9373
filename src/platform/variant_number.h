#pragma once

#include <QVariant>

#include <cmath>

// Whether a value handed over from a page's script is a number, of any width, and finite.
inline bool isFiniteNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    default:
        return false;
    }
}
