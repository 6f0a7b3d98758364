// Large blocks of memory straight from the system, for a table of many
// records and for the month index. They come zeroed and cost memory only
// where they are written, so the index can be one array over every month
// there is. Asked for large pages, a block lies on a 2 MB boundary and is
// offered to the system for 2 MB pages where it has them: a table that
// fills a fresh process then takes a handful of page faults instead of one
// per 4 KB written, and a lookup misses the TLB less.
#pragma once

#include <cstddef>

namespace veskdata {

// bytes zeroed bytes, or nullptr when the system has no room.
void* AllocateBlock(size_t bytes, bool largePages);

// Gives back a block AllocateBlock made with the same arguments; null is
// ignored.
void FreeBlock(void* block, size_t bytes, bool largePages);

// Frees a block through a unique_ptr; holds what the block was made with.
struct BlockRelease {
    size_t bytes = 0;
    bool largePages = false;
    void operator()(void* block) const { FreeBlock(block, bytes, largePages); }
};

}  // namespace veskdata
