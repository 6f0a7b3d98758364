// The monthly records held in memory, in table order: load order, then
// insertion order, disturbed by deletions (the last record moves into the
// hole). Each record is kept as the body a file stores, 4 + 4 x colours
// bytes (big-endian year, month and values), so that an open keeps the
// bytes it read instead of copying them, and a save writes bodies as they
// are. Records a load brought stay in the loaded bytes until they change;
// changed and added records live in a store of the library's own.
//
// A lookup finds the first record in table order with the given year and
// month through a direct-addressed index (built on the first lookup after a
// load), also when a loaded file holds the same month more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "content/month_index.h"
#include "content/repeated_months.h"
#include "format/byte_order.h"
#include "format/layout.h"

namespace vesk {

class RecordTable {
public:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    RecordTable() = default;
    RecordTable(RecordTable&& other) noexcept { Swap(other); }
    RecordTable& operator=(RecordTable&& other) noexcept {
        RecordTable gone;
        gone.Swap(*this);
        Swap(other);
        return *this;
    }
    RecordTable(const RecordTable&) = delete;
    RecordTable& operator=(const RecordTable&) = delete;
    ~RecordTable() { ReleaseStore(); }

    size_t size() const { return refs_.size(); }
    int colorCount() const { return colorCount_; }
    size_t bodySize() const { return RecordBodySize(colorCount_); }

    // Takes over the bytes of a loaded file whose records are the bodies at
    // offsets, in table order; the loader has checked that every body of
    // colorCount values lies inside the size bytes.
    void Adopt(std::unique_ptr<uint8_t[]> bytes, std::vector<uint32_t> offsets, int colorCount);

    // A table with no records and colorCount values per record.
    void Reset(int colorCount);

    const uint8_t* Body(size_t position) const {
        const uint32_t ref = refs_[position];
        return (ref & kOwn) ? own_ + (ref & ~kOwn) : loaded_.get() + ref;
    }
    int32_t Year(size_t position) const { return ReadBE16(Body(position)); }
    int32_t Month(size_t position) const { return ReadBE16(Body(position) + 2); }

    // Copies the colorCount values of the record into values.
    void ReadValues(size_t position, int32_t* values) const;

    // Position of the first record for (year, month), or kNotFound. The
    // first lookup after a load builds the index; without memory for it the
    // table is scanned instead.
    size_t Find(int32_t year, int32_t month);

    // Replaces the values of the record. Throws std::bad_alloc and then
    // changes nothing.
    void WriteValues(size_t position, const int32_t* values);

    // Adds a record for a month that is not held, at the end. Throws
    // std::bad_alloc and then changes nothing.
    void Append(int32_t year, int32_t month, const int32_t* values);

    // Removes the record at position, which Find gave; the last record takes
    // its place. Allocates nothing.
    void Remove(size_t position);

    // Gives every record count values: the first min(old, new) kept, new
    // ones 0. Throws std::bad_alloc and then changes nothing.
    void SetColorCount(int count);

    // The index as if just built; for tests.
    bool IndexBuilt() const { return indexBuilt_; }

private:
    static constexpr uint32_t kOwn = 0x80000000u;    // a ref into own_, else into loaded_
    static constexpr uint32_t kGroup = 0x80000000u;  // an index entry naming a repeated month
    static constexpr uint32_t kNoBody = UINT32_MAX;

    void Swap(RecordTable& other) noexcept;
    void ReleaseStore() noexcept;
    uint8_t* OwnBody(uint32_t ref) { return own_ + (ref & ~kOwn); }
    // A body in own_, from the free list or new room. Throws std::bad_alloc.
    uint32_t NewBody();
    void FreeBody(uint32_t ref);
    void BuildIndex();
    size_t Scan(int32_t year, int32_t month) const;

    int colorCount_ = 0;
    std::unique_ptr<uint8_t[]> loaded_;  // the bytes a load read, or none
    uint8_t* own_ = nullptr;             // malloc'd, so growth can be a realloc
    size_t ownUsed_ = 0, ownCapacity_ = 0;
    uint32_t freeBodies_ = kNoBody;      // free own bodies, linked through their first bytes
    std::vector<uint32_t> refs_;         // the body of every record, in table order

    bool indexBuilt_ = false;
    MonthIndex index_;         // entry: position, kGroup | group, or kAbsent
    RepeatedMonths repeated_;  // the positions of months held more than once
};

}  // namespace vesk
