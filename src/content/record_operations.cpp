#include "content/record_operations.h"

#include <algorithm>
#include <new>

#include "format/sections.h"

namespace veskdata {

void GetMonth(FileContents& contents, int32_t year, int32_t month, int32_t* values) {
    const size_t position = contents.records.Find(year, month);
    if (position == RecordTable::kNotFound) {
        std::fill(values, values + contents.colorCount(), 0);
    } else {
        contents.records.ReadValues(position, values);
    }
}

ChangeResult SetMonth(FileContents& contents, int32_t year, int32_t month, const int32_t* values) {
    const int n = contents.colorCount();
    // A month whose values are all 0 reads like an absent one, so it is not stored.
    if (std::all_of(values, values + n, [](int32_t v) { return v == 0; })) return ChangeResult::kNoValues;

    contents.SettleLimits();
    const size_t position = contents.records.Find(year, month);
    if (position != RecordTable::kNotFound) {
        contents.records.WriteValues(position, values);
        return ChangeResult::kDone;
    }
    // A month the save could not write (a 16-bit section count, a file
    // under 2 GiB) is refused now rather than lost then.
    SectionCounts grown = contents.Counts();
    ++grown.records;
    if (!SaveFits(grown, contents.colorTable.size(), n)) return ChangeResult::kNoRoom;
    contents.records.Append(year, month, values);
    contents.limits.Widen(year, month);
    return ChangeResult::kDone;
}

bool NextMonth(FileContents& contents, int32_t* year, int32_t* month) {
    return contents.records.NextMonth(*year, *month, year, month);
}

void DeleteMonth(FileContents& contents, int32_t year, int32_t month) {
    contents.SettleLimits();
    const size_t position = contents.records.Find(year, month);
    if (position != RecordTable::kNotFound) contents.records.Remove(position);
}

}  // namespace veskdata
