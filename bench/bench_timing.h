#pragma once

// Helpers of the benchmarks that drive the core's services directly.

#include <cstddef>
#include <string>
#include <vector>

// Eight versions of `text` with a different letter typed at `middle`. Each differs from the one
// before it in one character and is none of the texts the core keeps analysed (a text it still
// holds would be answered without analysing it).
inline std::vector<std::u16string> typedVersions(const std::u16string& text, size_t middle)
{
    std::vector<std::u16string> versions;
    for (char16_t c = u'p'; c < u'p' + 8; ++c)
        versions.push_back(text.substr(0, middle) + c + text.substr(middle));
    return versions;
}
