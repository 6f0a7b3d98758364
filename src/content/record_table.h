// The monthly records held in memory, in table order: load order, then
// insertion order, disturbed by deletions (the last record moves into the
// hole). A lookup finds the first record in table order with the given year
// and month; an index answers it without scanning the table, also when a
// loaded file holds the same month more than once. Years and months are
// those a file can store, 0..65535.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "content/month_index.h"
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

    // Adds a record for the month at the end, also when the month is
    // already held, with every value 0, and returns it for filling.
    // Throws std::bad_alloc and then leaves the table as it was.
    DataRecord& Append(int32_t year, int32_t month);

    // Removes the record at position; the last record takes its place.
    // Throws std::bad_alloc only for a repeated month, and then changes nothing.
    void Remove(size_t position);

    // Sets values[from .. to-1] of every record to 0.
    void ZeroValues(int from, int to);

    // Makes room for count records. Throws std::bad_alloc.
    void Reserve(size_t count) {
        records_.reserve(count);
        first_.Reserve(count);
    }
    void Clear();

private:
    static uint32_t KeyOf(const DataRecord& r) { return MonthIndex::KeyOf(r.year, r.month); }
    std::vector<DataRecord> records_;
    // First position of every month held.
    MonthIndex first_;
    // Every position of the months held more than once (only loaded files).
    std::map<uint32_t, std::set<size_t>> repeated_;
};

}  // namespace vesk
