#include "content/color_operations.h"

#include <cstring>
#include <utility>
#include <vector>

#include "format/color_codec.h"
#include "format/layout.h"
#include "format/sections.h"

namespace veskdata {

namespace {

// Length of an entry's name, or -1 when the field holds no zero byte or the
// name is longer than a length byte can store.
int ColorNameLength(const ColorEntry& entry) {
    const void* zero = std::memchr(entry.name, 0, sizeof entry.name);
    if (zero == nullptr) return -1;
    const size_t n = static_cast<const char*>(zero) - entry.name;
    return n > kMaxNameLength ? -1 : static_cast<int>(n);
}

}  // namespace

bool HasSingleColorTable(const FileContents& contents) {
    return contents.sections.colorTables == 1;
}

void ReadColors(const FileContents& contents, int32_t* tableTag, ColorEntry* entries) {
    const size_t count = static_cast<size_t>(contents.colorCount());
    StoredColor colors[kMaxColors];
    *tableTag = static_cast<int32_t>(DecodeColorTable(contents.colorTable.data(), count, colors));
    for (size_t i = 0; i < count; ++i) {
        const ColorAttributes& a = colors[i].attributes;
        ColorEntry& out = entries[i];
        out.word0 = a.word0;
        out.word1 = a.word1;
        out.byte0 = a.byte0;
        out.byte1 = a.byte1;
        out.byte2 = a.byte2;
        out.byte3 = a.byte3;
        out.long0 = a.long0;
        out.long1 = a.long1;
        out.long2 = a.long2;
        out.long3 = a.long3;
        // A stored name holding a zero byte reads back up to that byte; the
        // rest of the host's field is left as it was.
        const void* zero = std::memchr(colors[i].name, 0, colors[i].nameLength);
        const size_t n = zero != nullptr ? static_cast<const uint8_t*>(zero) - colors[i].name : colors[i].nameLength;
        std::memcpy(out.name, colors[i].name, n);
        out.name[n] = '\0';
    }
}

ChangeResult ReplaceColors(FileContents& contents, int32_t tableTag, int count, const ColorEntry* entries) {
    StoredColor colors[kMaxColors];
    for (int i = 0; i < count; ++i) {
        const ColorEntry& in = entries[i];
        const int length = ColorNameLength(in);
        if (length < 0) return ChangeResult::kBadName;
        ColorAttributes& a = colors[i].attributes;
        a.word0 = in.word0;
        a.word1 = in.word1;
        a.byte0 = in.byte0;
        a.byte1 = in.byte1;
        a.byte2 = in.byte2;
        a.byte3 = in.byte3;
        a.long0 = in.long0;
        a.long1 = in.long1;
        a.long2 = in.long2;
        a.long3 = in.long3;
        colors[i].name = reinterpret_cast<const uint8_t*>(in.name);
        colors[i].nameLength = static_cast<size_t>(length);
    }
    std::vector<uint8_t> table = EncodeColorTable(tableTag, colors, static_cast<size_t>(count));
    // A table the save could not write is refused now rather than lost then.
    SectionCounts after = contents.Counts();
    after.colorTables = 1;
    if (!SaveFits(after, table.size(), count)) return ChangeResult::kNoRoom;
    // Every record gets count values; new colours start at 0.
    contents.records.SetColorCount(count);
    contents.colorTable = std::move(table);
    contents.sections.colorTables = 1;
    return ChangeResult::kDone;
}

}  // namespace veskdata
