#include "platform/heap_trim.h"

// Any C library header says which library this is (__GLIBC__); without one the check below
// depends on whether a precompiled header came first.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreeHeapMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    // Setting the bound at all stops glibc from moving it (and the heap's trim bound with it).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
