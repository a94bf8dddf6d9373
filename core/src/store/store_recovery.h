#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corelib {

struct StoreRecovery {
    // Where the damaged store (and its write-ahead log) was kept.
    std::filesystem::path keptAs;
    int64_t rowsCopied = 0;
    // Rows seen but not copied (their parent was lost); rows on unreadable pages are not counted.
    int64_t rowsSkipped = 0;
    int64_t notes = 0;
};

// Copies every row that can still be read from the damaged store below `documentsDir` into a
// new store, which then takes the damaged one's place; the damaged file is kept beside it under a
// dated name, byte for byte. Nothing may have the store open meanwhile.
StoreRecovery recoverStore(const std::filesystem::path& documentsDir);

} // namespace corelib
