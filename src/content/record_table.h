// The monthly records held in memory, in table order: load order, then
// insertion order, disturbed by deletions (the last record moves into the
// hole). Each record is kept as the body a file stores, 4 + 4 x colours
// bytes (big-endian year, month and values), one after another in one
// block: the body at position p lies p bodies from the start. A file whose
// records lie that way already (as every save writes them) keeps them in
// the bytes the open read, so an open copies nothing; the first insertion
// moves them into a block of the table's own. That block grows by doubling
// up to kSmallTable records, then moves once into a block from the system
// with room for every record a file can hold, which never moves again.
//
// A lookup finds the first record in table order with the given year and
// month through a direct-addressed index (built on the first lookup after a
// load), also when a loaded file holds the same month more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "content/month_index.h"
#include "content/repeated_months.h"
#include "format/layout.h"
#include "format/record_codec.h"
#include "platform/block_memory.h"

namespace veskdata {

// Frees a record table's own block: malloc'd while the table is small, a
// system block of systemBytes in large pages once it is not.
struct RecordBlockRelease {
    size_t systemBytes = 0;
    void operator()(uint8_t* block) const {
        if (systemBytes > 0) {
            FreeBlock(block, systemBytes, true);
        } else {
            std::free(block);
        }
    }
};

class RecordTable {
public:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);
    // Records a table holds before its block and index come from the system.
    static constexpr size_t kSmallTable = 1024;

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

    size_t size() const { return count_; }
    int colorCount() const { return colorCount_; }
    size_t bodySize() const { return RecordBodySize(colorCount_); }

    // Takes over the bytes of a loaded file whose count records lie one
    // after another from first; the loader has checked that they lie inside
    // the bytes read.
    void Adopt(std::unique_ptr<uint8_t[]> bytes, size_t first, size_t count, int colorCount);

    // A table with no records, colorCount values per record and room for
    // capacity records. Throws std::bad_alloc.
    void Reset(int colorCount, size_t capacity = 0);

    // Adds a copy of a body as the last record; for a load whose records
    // lie scattered. Throws std::bad_alloc.
    void AppendBody(const uint8_t* body);

    const uint8_t* Body(size_t position) const { return records_ + position * bodySize(); }
    int32_t Year(size_t position) const { return RecordYear(Body(position)); }
    int32_t Month(size_t position) const { return RecordMonth(Body(position)); }

    // Copies the colorCount values of the record into values.
    void ReadValues(size_t position, int32_t* values) const;

    // Position of the first record for (year, month), or kNotFound. The
    // first lookup after a load builds the index; without memory for it the
    // table is scanned instead.
    size_t Find(int32_t year, int32_t month);

    // The first month held after (year, month) in (year, month) order, of
    // those a lookup can find (months 1..12 of years 0..65535), each once
    // however often the table holds it; any year and month may be given,
    // (0, 0) for the first. False, writing nothing, when none is held after
    // it. Builds the index as a lookup does; without memory for it the
    // table is scanned instead.
    bool NextMonth(int32_t year, int32_t month, int32_t* nextYear, int32_t* nextMonth);

    // Replaces the values of the record.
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

    // Whether the index has been built; for tests.
    bool IndexBuilt() const { return index_.Created(); }

private:
    static constexpr uint32_t kGroup = 0x80000000u;  // an index entry naming a repeated month

    // An index entry naming one record; kAbsent is 0, so positions count from 1.
    static uint32_t PositionEntry(size_t position) { return static_cast<uint32_t>(position) + 1; }

    using OwnBlock = std::unique_ptr<uint8_t, RecordBlockRelease>;

    void Swap(RecordTable& other) noexcept;
    // Room for one more record. Throws std::bad_alloc.
    void MakeRoom();
    void BuildIndex();
    // Whether the index is there, built now if need be: false when there
    // is no memory for it.
    bool Indexed();
    void DropIndex();
    size_t Scan(int32_t year, int32_t month) const;

    int colorCount_ = 0;
    uint8_t* records_ = nullptr;  // the first body
    size_t count_ = 0;
    size_t capacity_ = 0;         // bodies the block has room for
    // The block is in the loaded bytes, or is the table's own.
    std::unique_ptr<uint8_t[]> loaded_;
    OwnBlock own_;

    MonthIndex index_;         // entry: PositionEntry, kGroup | group, or kAbsent
    RepeatedMonths repeated_;  // the positions of months held more than once
};

}  // namespace veskdata
