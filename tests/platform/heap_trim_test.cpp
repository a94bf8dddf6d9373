// Large blocks, the whole-text copies of a long note among them, go back to the system when they
// are freed, also after blocks as large were freed before them.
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

// Bytes the allocator holds in mappings of their own (one per large block).
size_t mappedBytes() {
    return mallinfo2().hblkhd;
}

void* touched(size_t size) {
    void* block = std::malloc(size);
    std::memset(block, 0x5a, size); // resident, and kept: the block is used
    return block;
}

TEST(KeepLargeBlocksMapped, AFreedLargeBlockLeavesTheProcessEveryTime) {
    keepLargeBlocksMapped();
    // A save of a 1 MiB note copies its text (2 MiB as UTF-16, 1 MiB as UTF-8) again and again.
    for (const size_t size : {size_t(256) << 10, size_t(1) << 20, size_t(2) << 20,
                              size_t(16) << 20}) {
        SCOPED_TRACE(size);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const size_t before = mappedBytes();
            void* volatile block = touched(size);
            EXPECT_GE(mappedBytes(), before + size) << "served from a heap, kept once freed";
            std::free(block);
            EXPECT_EQ(mappedBytes(), before);
        }
    }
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
