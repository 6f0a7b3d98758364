// Everything a data file holds, as the library keeps it between open and
// close: the loader fills it, the record and colour operations change it,
// the saver writes it back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "content/limits.h"
#include "content/record_table.h"
#include "datafile/format.h"

namespace vesk {

struct FileContents {
    // The 76 leading bytes, written back verbatim but for the two stamps.
    std::array<uint8_t, kHeaderSize> fileHeader{};
    // Sections of types 1 to 3 counted by the load; the count of type 4 is
    // the number of records held.
    uint32_t sectionCounts[3] = {0, 0, 0};
    int32_t version = 0;
    Limits limits;
    // Number of colours, and so of values in use in every record (0..20).
    int colorCount = 0;
    // The colour table body exactly as stored; empty when none is held.
    std::vector<uint8_t> colorTable;
    RecordTable records;

    uint32_t SectionCount(SectionType type) const {
        return type == kSectionDataRecord ? static_cast<uint32_t>(records.size())
                                          : sectionCounts[type - 1];
    }
    uint32_t& ColorTableSections() { return sectionCounts[kSectionColorTable - 1]; }
};

}  // namespace vesk
