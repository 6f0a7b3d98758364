#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/block_memory.h"

namespace veskdata {

// Committed pages are zeroed by the system on first touch. Large pages need
// a privilege hosts rarely hold, so 4 KB pages serve here.
void* AllocateBlock(size_t bytes, bool /*largePages*/) {
    return ::VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeBlock(void* block, size_t /*bytes*/, bool /*largePages*/) {
    if (block != nullptr) ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace veskdata
