#include "content/color_operations.h"

#include <new>
#include <utility>
#include <vector>

#include "content/color_table.h"
#include "datafile/format.h"
#include "datafile/saver.h"

namespace vesk {

bool HasSingleColorTable(const FileContents& contents) {
    return contents.SectionCount(kSectionColorTable) == 1;
}

void ReadColors(const FileContents& contents, int32_t* tableTag, ColorEntry* entries) {
    DecodeColorTable(contents.colorTable, contents.colorCount, tableTag, entries);
}

int32_t ReplaceColors(FileContents& contents, int32_t tableTag, int count, const ColorEntry* entries) {
    for (int i = 0; i < count; ++i) {
        if (ColorNameLength(entries[i]) < 0) return VESK_E_ARGUMENT;
    }
    if (contents.SectionCount(kSectionColorTable) == 0 &&
        SavedSectionCount(contents) + 1 > kMaxSections) {
        return VESK_E_NO_ROOM;
    }
    std::vector<uint8_t> table;
    try {
        table = EncodeColorTable(tableTag, count, entries);
    } catch (const std::bad_alloc&) {
        return VESK_E_NO_ROOM;
    }

    // Values past the old count may hold what a smaller table left behind.
    if (count > contents.colorCount) contents.records.ZeroValues(contents.colorCount, count);
    contents.colorCount = count;
    contents.colorTable = std::move(table);
    contents.ColorTableSections() = 1;
    return VESK_OK;
}

}  // namespace vesk
