// The monthly records held in memory, in table order: load order, then
// insertion order, disturbed by deletions (the last record moves into the
// hole). A lookup finds the first record in table order with the given year
// and month; an index answers it without scanning the table, also when a
// loaded file holds the same month more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "datafile/format.h"

namespace vesk {

struct DataRecord {
    int32_t year;
    int32_t month;
    int32_t values[kMaxColors];
};

class RecordTable {
public:
    static constexpr size_t kNotFound = static_cast<size_t>(-1);

    size_t size() const { return records_.size(); }
    const DataRecord& at(size_t position) const { return records_[position]; }
    DataRecord& at(size_t position) { return records_[position]; }

    // Position of the first record for (year, month), or kNotFound.
    size_t Find(int32_t year, int32_t month) const;

    // Adds a record at the end, also when its month is already held.
    // Throws std::bad_alloc and then leaves the table as it was.
    void Append(const DataRecord& record);

    // Removes the record at position; the last record takes its place.
    // Throws std::bad_alloc only for a repeated month, and then changes nothing.
    void Remove(size_t position);

    // Sets values[from .. to-1] of every record to 0.
    void ZeroValues(int from, int to);

    void Reserve(size_t count) { records_.reserve(count); }
    void Clear();

private:
    static uint64_t KeyOf(int32_t year, int32_t month) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(year)) << 32) |
               static_cast<uint32_t>(month);
    }
    std::vector<DataRecord> records_;
    // First position of every month held.
    std::unordered_map<uint64_t, size_t> first_;
    // Every position of the months held more than once (only loaded files).
    std::map<uint64_t, std::set<size_t>> repeated_;
};

}  // namespace vesk
