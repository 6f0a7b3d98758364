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
#include "format/layout.h"
#include "format/sections.h"

namespace veskdata {

struct FileContents {
    // The 76 leading bytes, written back verbatim but for the two stamps.
    std::array<uint8_t, kHeaderSize> fileHeader{};
    // Sections by type as the load counted them, and one colour table once
    // the table is replaced. The records held now are the table's: Counts()
    // has every type as a save writes it.
    SectionCounts sections;
    int32_t version = 0;
    // The limits. After a load they are those of the records as loaded,
    // found on first need so that an open does not touch every record:
    // until then limitsPending is set, and every change settles them first.
    Limits limits;
    bool limitsPending = false;
    // The colour table body exactly as stored; empty when none is held.
    std::vector<uint8_t> colorTable;
    // The records; their colour count is the file's (0..20).
    RecordTable records;

    int colorCount() const { return records.colorCount(); }

    Limits CurrentLimits() const {
        if (!limitsPending) return limits;
        Limits found;
        for (size_t p = 0; p < records.size(); ++p) found.Widen(records.Year(p), records.Month(p));
        return found;
    }
    void SettleLimits() {
        limits = CurrentLimits();
        limitsPending = false;
    }

    SectionCounts Counts() const {
        SectionCounts c = sections;
        c.records = static_cast<uint32_t>(records.size());
        return c;
    }
};

}  // namespace veskdata
