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
