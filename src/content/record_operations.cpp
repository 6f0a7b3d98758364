#include "content/record_operations.h"

#include <algorithm>
#include <new>

#include "VeskData.h"
#include "datafile/saver.h"

namespace vesk {

void GetMonth(const FileContents& contents, int32_t year, int32_t month, int32_t* values) {
    const int n = contents.colorCount;
    const size_t position = contents.records.Find(year, month);
    if (position == RecordTable::kNotFound) {
        std::fill(values, values + n, 0);
    } else {
        const DataRecord& record = contents.records.at(position);
        std::copy(record.values, record.values + n, values);
    }
}

int32_t SetMonth(FileContents& contents, int32_t year, int32_t month, const int32_t* values) {
    const int n = contents.colorCount;
    // A month whose values are all 0 reads like an absent one, so it is not stored.
    if (std::all_of(values, values + n, [](int32_t v) { return v == 0; })) return VESK_E_NO_VALUES;

    const size_t position = contents.records.Find(year, month);
    if (position != RecordTable::kNotFound) {
        std::copy(values, values + n, contents.records.at(position).values);
        return VESK_OK;
    }

    // The directory counts sections in 16 bits: a month the save could not
    // write is refused now rather than lost then.
    if (SavedSectionCount(contents) + 1 > kMaxSections) return VESK_E_NO_ROOM;
    try {
        DataRecord& record = contents.records.Append(year, month);
        std::copy(values, values + n, record.values);
    } catch (const std::bad_alloc&) {
        return VESK_E_NO_ROOM;
    }
    contents.limits.Widen(year, month);
    return VESK_OK;
}

int32_t DeleteMonth(FileContents& contents, int32_t year, int32_t month) {
    const size_t position = contents.records.Find(year, month);
    if (position == RecordTable::kNotFound) return VESK_OK;
    try {
        contents.records.Remove(position);
    } catch (const std::bad_alloc&) {
        return VESK_E_NO_ROOM;
    }
    return VESK_OK;
}

}  // namespace vesk
