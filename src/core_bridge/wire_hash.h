/*
 * Folds the bridge's value types into one running seed, one wireHash() overload for each kind of
 * type. Containers, optionals and pairs call wireHash() again on their parts, and the simple kinds
 * end in wireHashCombine(), which takes the seed so far and returns the next.
 */
#pragma once

// Hashes used by the generated qHash() of the bridge's records and unions (declared in
// bridge/<module>_hash.h): each value is folded into `seed`, so equal records hash alike and
// the order of the fields counts.

#include "core_bridge/wire_codec.h"

#include <QHashFunctions>

#include <cstddef>

inline size_t wireHashCombine(size_t seed, size_t hash) {
    // The shifted seed makes the order count. The constant lets a zero hash still change a zero
    // seed: seed 0 with hash 1 gives 0x9e3779ba.
    return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}
inline size_t wireHash(size_t seed, const QString& v) {
    return wireHashCombine(seed, qHash(v));
}
inline size_t wireHash(size_t seed, const QByteArray& v) {
    return wireHashCombine(seed, qHash(v));
}
template <typename T>
requires std::is_arithmetic_v<T> size_t wireHash(size_t seed, T v) {
    if constexpr (std::is_same_v<T, bool>)
        return wireHashCombine(seed, v ? 1u : 0u);
    else
        return wireHashCombine(seed, qHash(v));
}
template <typename T>
requires std::is_enum_v<T> size_t wireHash(size_t seed, T v) {
    return wireHashCombine(seed, qHash(std::underlying_type_t<T>(v)));
}
template <typename T> size_t wireHash(size_t seed, const std::optional<T>& v) {
    // Presence goes in first, so an empty optional and one holding 0 feed different values.
    seed = wireHashCombine(seed, v ? 1u : 0u);
    return v ? wireHash(seed, *v) : seed;
}
template <typename T> size_t wireHash(size_t seed, const QList<T>& list) {
    // The length marks where a list ends: [a],[b, c] and [a, b],[c] feed different sequences.
    seed = wireHashCombine(seed, size_t(list.size()));
    for (const T& item : list)
        seed = wireHash(seed, item);
    return seed;
}
template <typename K, typename V> size_t wireHash(size_t seed, const OrderedMap<K, V>& m) {
    for (const auto& [key, value] : m)
        seed = wireHash(wireHash(seed, key), value);
    return seed;
}
template <typename A, typename B> size_t wireHash(size_t seed, const std::pair<A, B>& p) {
    return wireHash(wireHash(seed, p.first), p.second);
}
// Takes other types with a seeded qHash(). Numbers and enums are shut out because their own
// overloads would otherwise compete with this one.
template <typename T>
requires requires(const T& t) {
    qHash(t, size_t(0));
} &&(!std::is_arithmetic_v<T>)&&(!std::is_enum_v<T>)size_t wireHash(size_t seed, const T& v) {
    return wireHashCombine(seed, qHash(v, size_t(0)));
}
