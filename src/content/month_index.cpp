#include "content/month_index.h"

#include <new>

namespace veskdata {

void MonthIndex::Create(bool largePages) {
    const size_t bytes = kWords * sizeof(uint32_t);
    void* block = AllocateBlock(bytes, largePages);
    if (block == nullptr) throw std::bad_alloc();
    memory_ = std::unique_ptr<uint32_t, BlockRelease>(static_cast<uint32_t*>(block), BlockRelease{bytes, largePages});
    spansUsed_ = blocksUsed_ = 0;
}

}  // namespace veskdata
