#pragma once

#include <csetjmp>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

struct cmark_mem;

namespace corelib::md {

// The memory of one parse and of its tree, for the parser's allocator: taken from the system in
// large blocks and given back whole when the arena goes, which a tree of millions of nodes
// freed one by one never is. The parser and the tree must not outlive it.
//
// It is also how a parse stops half way: the parser runs for seconds on a large note and has no
// way out of its inline pass, but it allocates all along. Every few thousand allocations the
// arena calls its checkpoint; when that throws, the arena leaves the parser's call (a long jump
// back to run()) and run() throws the exception. Nothing the parser held is touched again: it
// all lies in the arena.
//
// The allocator finds its arena through the thread: the arena made last on a thread and not gone
// yet serves it, so the parse and the use of its tree stay on the thread that made the arena.
class ParseArena {
public:
    explicit ParseArena(std::function<void()> checkpoint = {});
    ~ParseArena();
    ParseArena(const ParseArena&) = delete;
    ParseArena& operator=(const ParseArena&) = delete;

    // The allocator to hand the parser.
    static cmark_mem* allocator();

    // Calls `call` (a call into the parser); throws what the checkpoint threw when it stopped
    // the call.
    template <class Call>
    void run(Call&& call) {
        m_inCall = true;
        // Nothing here has a destructor to skip: the jump lands with only `call` on the way.
        if (setjmp(m_jump) != 0)
            rethrowStop();
        call();
        m_inCall = false;
    }

    size_t bytesTaken() const { return m_taken; }

private:
    friend struct ParseArenaAccess;

    void* allocate(size_t bytes);
    void* reallocate(void* old, size_t bytes);
    void release(void* pointer);
    void checkpoint();
    [[noreturn]] void rethrowStop();

    std::function<void()> m_checkpoint;
    ParseArena* m_previous;
    std::vector<std::pair<char*, size_t>> m_blocks;
    char* m_top = nullptr;  // where the next allocation goes
    char* m_end = nullptr;  // the end of the current block
    char* m_last = nullptr; // the newest allocation, which can grow or go in place
    size_t m_taken = 0;
    size_t m_allocations = 0;
    bool m_inCall = false;
    std::exception_ptr m_stop;
    std::jmp_buf m_jump;
};

} // namespace corelib::md
