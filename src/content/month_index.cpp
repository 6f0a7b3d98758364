#include "content/month_index.h"

namespace vesk {

uint32_t& MonthIndex::Slot(int32_t year, int32_t month) {
    if (!pages_) pages_.reset(new Page[256]());
    Page& page = pages_[static_cast<uint32_t>(year) >> 8];
    if (!page) page.reset(new uint32_t[256]());
    uint32_t& block = page[year & 0xFF];
    if (block == 0) {
        Block empty;
        empty.fill(kAbsent);
        blocks_.push_back(empty);
        block = static_cast<uint32_t>(blocks_.size());
    }
    return blocks_[block - 1][static_cast<size_t>(month - 1)];
}

void MonthIndex::Clear() {
    pages_.reset();
    std::vector<Block>().swap(blocks_);
}

}  // namespace vesk
