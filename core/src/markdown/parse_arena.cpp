#include "markdown/parse_arena.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace corelib::md {

namespace {

// Blocks filled in at once (touching fresh pages one fault at a time is much of what a cold
// parse of a large note costs), from 256 KiB, each as large as all before it, up to 8 MiB.
constexpr size_t kFirstBlock = size_t(256) << 10;
constexpr size_t kBlock = size_t(8) << 20;
// Larger allocations get a mapping of their own.
constexpr size_t kOwnMapping = kBlock / 4;
// Every allocation is 8-aligned behind an 8-byte header: its size, and in the top bits a mark
// that a heap chunk's size word never has, so a pointer from elsewhere is told apart.
constexpr size_t kHeader = 8;
constexpr uint64_t kMark = uint64_t(0xA7E) << 48;
constexpr uint64_t kSizeMask = (uint64_t(1) << 48) - 1;
// How many allocations pass between two calls of the checkpoint.
constexpr size_t kCheckEvery = 4096;

thread_local ParseArena* t_current = nullptr;

uint64_t& headerOf(void* pointer) {
    return *reinterpret_cast<uint64_t*>(static_cast<char*>(pointer) - kHeader);
}

bool isArenaPointer(void* pointer) {
    return (headerOf(pointer) & ~kSizeMask) == kMark;
}

size_t roundUp(size_t bytes) {
    return (bytes + 7) & ~size_t(7);
}

} // namespace

struct ParseArenaAccess {
    static void* calloc(size_t count, size_t size) {
        if (size && count > SIZE_MAX / size)
            return nullptr;
        if (!t_current)
            return std::calloc(count, size);
        return t_current->allocate(count * size);
    }
    static void* realloc(void* pointer, size_t size) {
        if (!pointer)
            return calloc(1, size);
        if (!isArenaPointer(pointer))
            return std::realloc(pointer, size);
        return t_current->reallocate(pointer, size);
    }
    static void free(void* pointer) {
        if (!pointer)
            return;
        if (!isArenaPointer(pointer)) {
            std::free(pointer);
            return;
        }
        if (t_current)
            t_current->release(pointer);
    }
};

namespace {

cmark_mem g_allocator = {&ParseArenaAccess::calloc, &ParseArenaAccess::realloc,
                         &ParseArenaAccess::free};

} // namespace

ParseArena::ParseArena(std::function<void()> checkpoint)
    : m_checkpoint(std::move(checkpoint)), m_previous(t_current) {
    t_current = this;
}

ParseArena::~ParseArena() {
    for (const auto& [block, size] : m_blocks)
        ::munmap(block, size);
    t_current = m_previous;
}

cmark_mem* ParseArena::allocator() {
    return &g_allocator;
}

void* ParseArena::allocate(size_t bytes) {
    if (m_inCall && m_checkpoint && ++m_allocations % kCheckEvery == 0) {
        checkpoint();
        if (m_stop)
            std::longjmp(m_jump, 1);
    }
    const size_t needed = kHeader + roundUp(std::max<size_t>(bytes, 1));
    if (needed > kSizeMask)
        return nullptr;
    char* at = nullptr;
    if (needed >= kOwnMapping || size_t(m_end - m_top) < needed) {
        const size_t size =
            needed >= kOwnMapping ? needed : std::clamp(m_taken, std::max(kFirstBlock, needed), kBlock);
        void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        m_blocks.emplace_back(static_cast<char*>(block), size);
        m_taken += size;
        at = static_cast<char*>(block);
        if (needed < kOwnMapping) {
            m_top = at + needed;
            m_end = at + size;
            m_last = at + kHeader;
        }
    } else {
        at = m_top;
        m_top += needed;
        m_last = at + kHeader;
    }
    // Fresh and given-back memory is zero already.
    *reinterpret_cast<uint64_t*>(at) = kMark | uint64_t(bytes);
    return at + kHeader;
}

void* ParseArena::reallocate(void* old, size_t bytes) {
    const size_t oldBytes = size_t(headerOf(old) & kSizeMask);
    char* const start = static_cast<char*>(old);
    // The newest allocation grows or shrinks where it is.
    if (start == m_last && size_t(m_end - start) >= roundUp(std::max<size_t>(bytes, 1))) {
        char* const newTop = start + roundUp(std::max<size_t>(bytes, 1));
        if (newTop < m_top)
            std::memset(newTop, 0, size_t(m_top - newTop));
        m_top = newTop;
        headerOf(old) = kMark | uint64_t(bytes);
        return old;
    }
    void* moved = allocate(bytes);
    if (moved)
        std::memcpy(moved, old, std::min(oldBytes, bytes));
    return moved;
}

void ParseArena::release(void* pointer) {
    // Only the newest allocation goes back at once (kept zero for the next); the rest goes with
    // the arena.
    char* const start = static_cast<char*>(pointer);
    if (start != m_last)
        return;
    std::memset(start - kHeader, 0, size_t(m_top - (start - kHeader)));
    m_top = start - kHeader;
    m_last = nullptr;
}

void ParseArena::checkpoint() {
    try {
        m_checkpoint();
    } catch (...) {
        m_stop = std::current_exception();
    }
}

void ParseArena::rethrowStop() {
    m_inCall = false;
    std::rethrow_exception(m_stop);
}

} // namespace corelib::md
