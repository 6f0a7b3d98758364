// A direct-addressed index from a month to one 32-bit entry. The key space is
// small (years 0..65535, months 1..12), so there is no hashing and no
// probing: a year leads through a table of every year to a block of twelve
// entries, and every lookup is two array reads whatever months a file holds.
// Blocks are handed out in the order their years first appear, so a table's
// entries lie together however its years are spread. Table and blocks lie
// in one block of memory from the system (3.25 MB), zeroed, that costs
// memory only where written: at most 256 KB for the table and 48 bytes for
// each year held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/block_memory.h"

namespace vesk {

class MonthIndex {
public:
    // The entry of a month not held.
    static constexpr uint32_t kAbsent = 0;

    // Months the index can hold: those a lookup through the interface can
    // ask for. A file may hold others; they are kept but never looked up.
    static bool Indexable(int32_t year, int32_t month) {
        return year >= 0 && year <= 65535 && month >= 1 && month <= 12;
    }

    // Makes the index, every entry kAbsent; largePages for a table of many
    // records. Throws std::bad_alloc and then changes nothing.
    void Create(bool largePages);
    bool Created() const { return memory_ != nullptr; }
    bool LargePages() const { return memory_.get_deleter().largePages; }
    void Clear() {
        memory_.reset();
        blocksUsed_ = 0;
    }

    // The entry of an indexable month, once Created.
    uint32_t Find(int32_t year, int32_t month) const {
        const uint32_t block = memory_.get()[year];
        return block == 0 ? kAbsent : Blocks()[Key(block, month)];
    }

    // The entry of an indexable month, for changing; a year's first entry
    // gives it a block, for which room is always left.
    uint32_t& Entry(int32_t year, int32_t month) {
        uint32_t& block = memory_.get()[year];
        if (block == 0) block = ++blocksUsed_;
        return Blocks()[Key(block, month)];
    }

private:
    static constexpr size_t kYears = 65536;
    // The year table (each year's block number, counted from 1; 0 for a
    // year without a block), then the blocks.
    static constexpr size_t kWords = kYears + kYears * 12;

    static size_t Key(uint32_t block, int32_t month) {
        return (static_cast<size_t>(block) - 1) * 12 + static_cast<size_t>(month - 1);
    }
    uint32_t* Blocks() const { return memory_.get() + kYears; }

    std::unique_ptr<uint32_t, BlockRelease> memory_;
    uint32_t blocksUsed_ = 0;
};

}  // namespace vesk
