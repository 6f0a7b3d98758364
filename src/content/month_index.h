// A direct-addressed index from a month to one 32-bit entry. The key space is
// small (years 0..65535, months 1..12), so there is no hashing and no
// probing: a year leads through a table of 1,024 spans of 64 years to its
// span, and through the span to a block of twelve entries, so every lookup
// is three array reads whatever months a file holds. Spans and blocks are
// handed out in the order their years first appear, so a table's entries
// lie together however its years are spread.
//
// For walks, one bit per month says whether its entry is held, and a bit
// above every 32 of those says whether any of them is, four levels up to one
// word: the next month held after any other is found in at most four steps
// up and four down, whatever lies between, so a walk through every month
// held costs what the months cost, not what the years between them do. The
// bits are set from the entries by the first walk, and kept from then on,
// so that a table nobody walks pays nothing for them.
//
// All of it lies in one block of memory from the system (3.5 MB), zeroed,
// that costs memory only where written: 4 KB for the span table, 256 bytes
// for each span in use, 48 bytes for each year held, and once walked a 4 KB
// page of bits for each 2,730 years in which months are held.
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

    // Every indexable month in (year, month) order has a key, 0 for 0000-01
    // up to kMonths - 1 for 65535-12.
    static constexpr uint32_t kMonths = kStorableMonths;
    static uint32_t KeyOf(int32_t year, int32_t month) { return StorableMonthKey(year, month); }
    static int32_t YearOf(uint32_t key) { return static_cast<int32_t>(key / 12); }
    static int32_t MonthOf(uint32_t key) { return static_cast<int32_t>(key % 12) + 1; }

    // Makes the index, every entry kAbsent; largePages for a table of many
    // records. Throws std::bad_alloc and then changes nothing.
    void Create(bool largePages);
    bool Created() const { return memory_ != nullptr; }
    bool LargePages() const { return memory_.get_deleter().largePages; }
    void Clear() {
        memory_.reset();
        spansUsed_ = blocksUsed_ = 0;
        walked_ = false;
    }

    // The entry of an indexable month, once Created.
    uint32_t Find(int32_t year, int32_t month) const {
        const uint32_t* words = memory_.get();
        const uint32_t span = words[SpanOf(year)];
        if (span == 0) return kAbsent;
        const uint32_t block = words[YearIn(span, year)];
        return block == 0 ? kAbsent : words[MonthIn(block, month)];
    }

    // Replaces the entry of an indexable month with change(entry), once
    // Created, in one walk to it; a year's first entry gives it a block
    // (and its span one), for which room is always left.
    template <typename Change>
    void Update(int32_t year, int32_t month, Change change) {
        uint32_t* words = memory_.get();
        uint32_t& span = words[SpanOf(year)];
        if (span == 0) span = ++spansUsed_;
        uint32_t& block = words[YearIn(span, year)];
        if (block == 0) block = ++blocksUsed_;
        uint32_t& slot = words[MonthIn(block, month)];
        const uint32_t before = slot;
        slot = change(before);
        if (walked_ && (before == kAbsent) != (slot == kAbsent)) {
            if (slot != kAbsent) {
                Mark(KeyOf(year, month));
            } else {
                Unmark(KeyOf(year, month));
            }
        }
    }
    void Set(int32_t year, int32_t month, uint32_t entry) {
        Update(year, month, [entry](uint32_t) { return entry; });
    }

    // The first key from `from` on whose month is held, or kMonths when
    // none is; once Created. The first call sets the bits from the entries.
    uint32_t FirstHeldFrom(uint32_t from);

private:
    // Words of the block: the span table (each span's number, counted from
    // 1; 0 for none); the bits of held months by key, level 0, and each
    // level above with one bit for every word of the one below (99 KB, so
    // that they share the first large page with the span table); the spans
    // (each year's block number, counted from 1, 0 for none); then the
    // blocks of twelve entries.
    static constexpr size_t kSpanYears = 64;
    static constexpr size_t kSpans = 65536 / kSpanYears;
    static constexpr int kLevels = 4;
    static constexpr uint32_t kLevelBits[kLevels] = {kMonths, kMonths / 32, kMonths / 32 / 32,
                                                     kMonths / 32 / 32 / 32};
    static_assert(kMonths / 32 / 32 / 32 <= 32, "the top level is one word");
    static constexpr size_t kLevelAt[kLevels] = {
        kSpans, kSpans + kLevelBits[0] / 32, kSpans + kLevelBits[0] / 32 + kLevelBits[1] / 32,
        kSpans + kLevelBits[0] / 32 + kLevelBits[1] / 32 + kLevelBits[2] / 32};
    static constexpr size_t kSpansAt = kLevelAt[kLevels - 1] + 1;
    static constexpr size_t kBlocksAt = kSpansAt + kSpans * kSpanYears;
    static constexpr size_t kWords = kBlocksAt + 65536 * 12;

    static size_t SpanOf(int32_t year) { return static_cast<size_t>(year) / kSpanYears; }
    static size_t YearIn(uint32_t span, int32_t year) {
        return kSpansAt + (span - 1) * kSpanYears + static_cast<size_t>(year) % kSpanYears;
    }
    static size_t MonthIn(uint32_t block, int32_t month) {
        return kBlocksAt + (static_cast<size_t>(block) - 1) * 12 + static_cast<size_t>(month - 1);
    }

    // Sets the bit of every month held, for the first walk.
    void MarkHeld();
    // Sets the key's bit, and each bit above whose word was empty.
    void Mark(uint32_t key);
    // Clears the key's bit, and each bit above whose word it leaves empty.
    void Unmark(uint32_t key);

    std::unique_ptr<uint32_t, BlockRelease> memory_;
    uint32_t spansUsed_ = 0;
    uint32_t blocksUsed_ = 0;
    bool walked_ = false;  // the bits are set, and kept
};

}  // namespace veskdata
