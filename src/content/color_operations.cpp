#include "content/color_operations.h"

#include <utility>
#include <vector>

#include "content/color_table.h"
#include "format/layout.h"
#include "format/sections.h"

namespace veskdata {

bool HasSingleColorTable(const FileContents& contents) {
    return contents.colorTableSections == 1;
}

void ReadColors(const FileContents& contents, int32_t* tableTag, ColorEntry* entries) {
    DecodeColorTable(contents.colorTable, contents.colorCount(), tableTag, entries);
}

ChangeResult ReplaceColors(FileContents& contents, int32_t tableTag, int count, const ColorEntry* entries) {
    for (int i = 0; i < count; ++i) {
        if (ColorNameLength(entries[i]) < 0) return ChangeResult::kBadName;
    }
    std::vector<uint8_t> table = EncodeColorTable(tableTag, count, entries);
    // A table the save could not write is refused now rather than lost then.
    SectionCounts after = contents.Counts();
    after.colorTables = 1;
    if (!SaveFits(after, table.size(), count)) return ChangeResult::kNoRoom;
    // Every record gets count values; new colours start at 0.
    contents.records.SetColorCount(count);
    contents.colorTable = std::move(table);
    contents.colorTableSections = 1;
    return ChangeResult::kDone;
}

}  // namespace veskdata
