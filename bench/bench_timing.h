#pragma once

// Timing helpers shared by the benchmarks (free of Qt, so the core's own benchmarks use them too).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// Milliseconds from `begin` until now.
inline double msSince(BenchClock::time_point begin) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - begin).count();
}

// The median of per-iteration times (0 for none): on a loaded machine outliers move the mean.
inline double medianMs(std::vector<double> times) {
    if (times.empty())
        return 0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The value below which `fraction` of the per-iteration times lie (0 for none).
inline double percentileMs(std::vector<double> times, double fraction) {
    if (times.empty())
        return 0;
    const size_t at = std::min(times.size() - 1, size_t(double(times.size()) * fraction));
    std::nth_element(times.begin(), times.begin() + at, times.end());
    return times[at];
}

// Eight versions of `text` with a different letter typed at `middle`. Each differs from the one
// before it in one character and is none of the texts the core keeps analysed (a text it still
// holds would be answered without analysing it).
inline std::vector<std::u16string> typedVersions(const std::u16string& text, size_t middle) {
    std::vector<std::u16string> versions;
    for (char16_t c = u'p'; c < u'p' + 8; ++c)
        versions.push_back(text.substr(0, middle) + c + text.substr(middle));
    return versions;
}
