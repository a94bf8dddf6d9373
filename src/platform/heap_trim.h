#pragma once

// Hands the pages the allocator holds free back to the system. Start-up allocates and frees far
// more than it keeps (the store's first pages, parsed fonts, the first layout), and glibc keeps
// freed memory inside its heap: given back once start-up is over, about 8 MiB leave the resident
// memory of an idle window, in about 2 ms. Does nothing with another C library.
void releaseFreeHeapMemory();

// Keeps every block of 128 KiB or more in a mapping of its own, given back to the system when it
// is freed. glibc starts so, but the first time such a block is freed it raises that bound to the
// block's size (up to 32 MiB): from then on the whole-text copies a long note goes through (its
// text, its UTF-8 form and the core's copy on every save and analysis) come from the heap of
// whichever thread makes them, and stay resident there after they are freed. Call it first thing,
// before any thread starts. Does nothing with another C library.
void keepLargeBlocksMapped();
