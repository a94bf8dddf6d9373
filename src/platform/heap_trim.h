#pragma once

// Hands the pages the allocator holds free back to the system. Start-up allocates and frees far
// more than it keeps (the store's first pages, parsed fonts, the first layout), and glibc keeps
// freed memory inside its heap: given back once start-up is over, about 8 MiB leave the resident
// memory of an idle window, in about 2 ms. Does nothing with another C library.
void releaseFreeHeapMemory();
