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

// The ten attributes, field by field, between the host's ColorEntry and
// the table's ColorAttributes, either way.
template <typename From, typename To>
void CopyAttributes(const From& from, To& to) {
    to.word0 = from.word0;
    to.word1 = from.word1;
    to.byte0 = from.byte0;
    to.byte1 = from.byte1;
    to.byte2 = from.byte2;
    to.byte3 = from.byte3;
    to.long0 = from.long0;
    to.long1 = from.long1;
    to.long2 = from.long2;
    to.long3 = from.long3;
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
        ColorEntry& out = entries[i];
        CopyAttributes(colors[i].attributes, out);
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
        CopyAttributes(in, colors[i].attributes);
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
