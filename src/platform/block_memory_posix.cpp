#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/block_memory.h"

namespace veskdata {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

size_t PageSize() {
    static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

void* AllocateBlock(size_t bytes, bool largePages) {
    // Large pages only back whole 2 MB spans of a mapping, so such a block
    // ends on a 2 MB boundary too; what it holds beyond bytes is never touched.
    const size_t length = RoundUp(bytes == 0 ? 1 : bytes, largePages ? kLargePage : PageSize());
    // For large pages: one large page more than that, then the ends trimmed
    // so that the block starts on a 2 MB boundary.
    const size_t span = largePages ? length + kLargePage : length;
    if (length < bytes || span < length) return nullptr;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    if (!largePages) return mapped;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + kLargePage - 1) & ~static_cast<uintptr_t>(kLargePage - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const uintptr_t end = aligned + length;
    if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
#ifdef MADV_HUGEPAGE
    // A hint: refused where the system has no large pages, and then 4 KB
    // pages serve as before.
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void FreeBlock(void* block, size_t bytes, bool largePages) {
    if (block != nullptr) ::munmap(block, RoundUp(bytes == 0 ? 1 : bytes, largePages ? kLargePage : PageSize()));
}

}  // namespace veskdata
