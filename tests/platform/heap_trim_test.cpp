// Memory the allocator holds free goes back to the system; large blocks (the whole-text copies of a
// long note among them) leave the process when they are freed, also after blocks as large were
// freed before them.
#include "platform/heap_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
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

// Whether large blocks, each larger than all the free space the heaps hold (so none can come from
// there), are each served by a mapping of their own and leave the process when freed.
bool largeBlocksLeaveWhenFreed() {
    for (int round = 0; round < 4; ++round) {
        const size_t size = mallinfo2().fordblks + (size_t(2) << 20);
        const size_t before = mappedBytes();
        void* volatile block = touched(size);
        const bool mapped = mappedBytes() >= before + size;
        std::free(block);
        if (!mapped || mappedBytes() != before)
            return false;
    }
    return true;
}

TEST(KeepLargeBlocksMapped, ALargeBlockLeavesTheProcessWhenFreedEveryTime) {
    // In a process of its own: the blocks this test program freed before would decide where
    // glibc's bound stands, and with it the outcome.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            keepLargeBlocksMapped();
            std::_Exit(largeBlocksLeaveWhenFreed() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << "a freed block raised the bound: later ones came from a heap and stayed there";
    GTEST_FLAG_SET(death_test_style, style);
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
