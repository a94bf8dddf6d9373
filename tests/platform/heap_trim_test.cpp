// Memory the allocator holds free goes back to the system.
#include "platform/heap_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

void* touched(size_t size) {
    void* block = std::malloc(size);
    std::memset(block, 0x5a, size); // resident, and kept: the block is used
    return block;
}

// Resident bytes of this process.
size_t residentBytes() {
    size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * size_t(::sysconf(_SC_PAGESIZE));
}

TEST(ReleaseFreeHeapMemory, FreedSmallBlocksInsideTheHeapLeaveTheProcess) {
    // 64 MiB of small blocks, all freed but the last, which holds the heap's top in place: the
    // freed pages lie inside the heap, where only a trim finds them.
    std::vector<void*> blocks;
    for (int i = 0; i < 16384; ++i)
        blocks.push_back(touched(4000));
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        std::free(blocks[i]);
    const size_t before = residentBytes();
    releaseFreeHeapMemory();
    EXPECT_LE(residentBytes() + (size_t(32) << 20), before);
    std::free(blocks.back());
}

#endif

} // namespace
