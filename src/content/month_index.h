// A direct-addressed index from a month to one 32-bit entry. The key space is
// small (years 0..65535, months 1..12), so there is no hashing and no
// probing: a year leads through a table of 1,024 spans of 64 years to its
// span, and through the span to a block of twelve entries, so every lookup
// is three array reads whatever months a file holds. Spans and blocks are
// handed out in the order their years first appear, so a table's entries
// lie together however its years are spread. All of it lies in one block of
// memory from the system (3.4 MB), zeroed, that costs memory only where
// written: 4 KB for the span table, 256 bytes for each span in use and 48
// bytes for each year held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "format/layout.h"
#include "platform/block_memory.h"

namespace veskdata {

class MonthIndex {
public:
    // The entry of a month not held.
    static constexpr uint32_t kAbsent = 0;

    // Months the index can hold: those a lookup through the interface can
    // ask for. A file may hold others; they are kept but never looked up.
    static bool Indexable(int32_t year, int32_t month) { return IsStorableMonth(year, month); }

    // Makes the index, every entry kAbsent; largePages for a table of many
    // records. Throws std::bad_alloc and then changes nothing.
    void Create(bool largePages);
    bool Created() const { return memory_ != nullptr; }
    bool LargePages() const { return memory_.get_deleter().largePages; }
    void Clear() {
        memory_.reset();
        spansUsed_ = blocksUsed_ = 0;
    }

    // The entry of an indexable month, once Created.
    uint32_t Find(int32_t year, int32_t month) const {
        const uint32_t* words = memory_.get();
        const uint32_t span = words[SpanOf(year)];
        if (span == 0) return kAbsent;
        const uint32_t block = words[YearIn(span, year)];
        return block == 0 ? kAbsent : words[MonthIn(block, month)];
    }

    // The entry of an indexable month, for changing; a year's first entry
    // gives it a block (and its span one), for which room is always left.
    uint32_t& Entry(int32_t year, int32_t month) {
        uint32_t* words = memory_.get();
        uint32_t& span = words[SpanOf(year)];
        if (span == 0) span = ++spansUsed_;
        uint32_t& block = words[YearIn(span, year)];
        if (block == 0) block = ++blocksUsed_;
        return words[MonthIn(block, month)];
    }

private:
    // Words of the block: the span table (each span's number, counted from
    // 1; 0 for none), the spans (each year's block number, likewise), then
    // the blocks of twelve entries.
    static constexpr size_t kSpanYears = 64;
    static constexpr size_t kSpans = 65536 / kSpanYears;
    static constexpr size_t kSpansAt = kSpans;
    static constexpr size_t kBlocksAt = kSpansAt + kSpans * kSpanYears;
    static constexpr size_t kWords = kBlocksAt + 65536 * 12;

    static size_t SpanOf(int32_t year) { return static_cast<size_t>(year) / kSpanYears; }
    static size_t YearIn(uint32_t span, int32_t year) {
        return kSpansAt + (span - 1) * kSpanYears + static_cast<size_t>(year) % kSpanYears;
    }
    static size_t MonthIn(uint32_t block, int32_t month) {
        return kBlocksAt + (static_cast<size_t>(block) - 1) * 12 + static_cast<size_t>(month - 1);
    }

    std::unique_ptr<uint32_t, BlockRelease> memory_;
    uint32_t spansUsed_ = 0;
    uint32_t blocksUsed_ = 0;
};

}  // namespace veskdata
