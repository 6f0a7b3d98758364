// A direct-addressed index from a month to one 32-bit entry. The key space is
// small (years 0..65535, months 1..12), so there is no hashing and no probing:
// a year leads through a page of 256 years to a block of twelve entries,
// blocks being allocated as years appear. Every lookup is three array reads
// whatever months a file holds; memory is bounded by the years seen (at most
// 65,536 blocks of 48 bytes and 256 pages of 1 KB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vesk {

class MonthIndex {
public:
    static constexpr uint32_t kAbsent = UINT32_MAX;

    // Months the index can hold: those a lookup through the interface can
    // ask for. A file may hold others; they are kept but never looked up.
    static bool Indexable(int32_t year, int32_t month) {
        return year >= 0 && year <= 65535 && month >= 1 && month <= 12;
    }

    // The entry of an indexable month, or kAbsent.
    uint32_t Find(int32_t year, int32_t month) const {
        if (!pages_) return kAbsent;
        const uint32_t* page = pages_[static_cast<uint32_t>(year) >> 8].get();
        if (page == nullptr) return kAbsent;
        const uint32_t block = page[year & 0xFF];
        return block == 0 ? kAbsent : blocks_[block - 1][static_cast<size_t>(month - 1)];
    }

    // The entry of an indexable month, for changing; its block is made if
    // the year is new. Valid until the next call. Throws std::bad_alloc and
    // then changes nothing.
    uint32_t& Slot(int32_t year, int32_t month);

    // The entry of an indexable month whose year has a block.
    uint32_t& Existing(int32_t year, int32_t month) {
        const uint32_t block = pages_[static_cast<uint32_t>(year) >> 8][year & 0xFF];
        return blocks_[block - 1][static_cast<size_t>(month - 1)];
    }

    void Clear();

private:
    using Block = std::array<uint32_t, 12>;
    using Page = std::unique_ptr<uint32_t[]>;
    // 256 pages, made with the first block; each holds the block number + 1
    // of 256 years, 0 for a year without a block.
    std::unique_ptr<Page[]> pages_;
    std::vector<Block> blocks_;
};

}  // namespace vesk
