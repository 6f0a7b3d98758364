/*
 * Converts between the stored colour-table body and the host's ColorEntry records.
 * EncodeColorTable first works out the body's full size from the fixed part, the 24-byte entries
 * and each name's length byte and text. It then writes the big-endian size, count and tag, the
 * attribute blocks and the names, in that order. DecodeColorTable reads the same layout back.
 * ColorNameLength is the check every name must pass before encoding.
 */
#include "content/color_table.h"

#include <cstring>

#include "format/byte_order.h"
#include "format/layout.h"

namespace veskdata {

void DecodeColorTable(const std::vector<uint8_t>& table, int colorCount,
                      int32_t* tableTag, ColorEntry* entries) {
    const uint8_t* p = table.data();
    *tableTag = ReadBE16(p + 4);
    for (int i = 0; i < colorCount; ++i) {
        // Entry i starts at kColorTableFixedSize + 24 * i, so the third entry (i = 2) starts 48
        // bytes past the fixed part.
        const uint8_t* e = p + kColorTableFixedSize + kColorEntrySize * i;
        ColorEntry& out = entries[i];
        out.word0 = ReadBE16(e);
        out.word1 = ReadBE16(e + 2);
        out.byte0 = e[4];
        out.byte1 = e[5];
        out.byte2 = e[6];
        out.byte3 = e[7];
        // The longs are read as unsigned and cast to signed, so the bit patterns EncodeColorTable
        // wrote come back unchanged.
        out.long0 = static_cast<int32_t>(ReadBE32(e + 8));
        out.long1 = static_cast<int32_t>(ReadBE32(e + 12));
        out.long2 = static_cast<int32_t>(ReadBE32(e + 16));
        out.long3 = static_cast<int32_t>(ReadBE32(e + 20));
    }
    // Names follow the last entry with no padding, so each name's offset is known only after
    // walking the names before it.
    size_t at = kColorTableFixedSize + kColorEntrySize * static_cast<size_t>(colorCount);
    for (int i = 0; i < colorCount; ++i) {
        const size_t n = p[at];
        char scratch[kMaxNameLength + 1];
        std::memcpy(scratch, p + at + 1, n);
        // The added terminator makes strlen stop at the first zero, whether it was stored or
        // added.
        scratch[n] = '\0';
        // A stored name holding a zero byte reads back up to that byte.
        std::memcpy(entries[i].name, scratch, std::strlen(scratch) + 1);
        at += 1 + n;
    }
}

int ColorNameLength(const ColorEntry& entry) {
    const void* zero = std::memchr(entry.name, 0, sizeof entry.name);
    if (zero == nullptr) return -1;
    const size_t n = static_cast<const char*>(zero) - entry.name;
    return n > kMaxNameLength ? -1 : static_cast<int>(n);
}

std::vector<uint8_t> EncodeColorTable(int32_t tableTag, int count, const ColorEntry* entries) {
    // The size is found first so that one vector holds the whole body: two names "Red" and "" add
    // (1 + 3) + (1 + 0) = 5 bytes after the fixed part and 48 bytes of entries.
    size_t L = kColorTableFixedSize + kColorEntrySize * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) L += 1 + static_cast<size_t>(ColorNameLength(entries[i]));

    std::vector<uint8_t> table(L);
    uint8_t* p = table.data();
    // The size, count and tag take two big-endian bytes each, and DecodeColorTable reads the tag
    // back from offset 4.
    WriteBE16(p, static_cast<uint32_t>(L));
    WriteBE16(p + 2, static_cast<uint32_t>(count));
    WriteBE16(p + 4, static_cast<uint32_t>(tableTag));
    for (int i = 0; i < count; ++i) {
        const ColorEntry& in = entries[i];
        uint8_t* e = p + kColorTableFixedSize + kColorEntrySize * i;
        WriteBE16(e, static_cast<uint32_t>(in.word0));
        WriteBE16(e + 2, static_cast<uint32_t>(in.word1));
        e[4] = static_cast<uint8_t>(in.byte0);
        e[5] = static_cast<uint8_t>(in.byte1);
        e[6] = static_cast<uint8_t>(in.byte2);
        e[7] = static_cast<uint8_t>(in.byte3);
        WriteBE32(e + 8, static_cast<uint32_t>(in.long0));
        WriteBE32(e + 12, static_cast<uint32_t>(in.long1));
        WriteBE32(e + 16, static_cast<uint32_t>(in.long2));
        WriteBE32(e + 20, static_cast<uint32_t>(in.long3));
    }
    size_t at = kColorTableFixedSize + kColorEntrySize * static_cast<size_t>(count);
    for (int i = 0; i < count; ++i) {
        const size_t n = static_cast<size_t>(ColorNameLength(entries[i]));
        // A name is stored as its length byte and its text, without the terminator.
        p[at] = static_cast<uint8_t>(n);
        std::memcpy(p + at + 1, entries[i].name, n);
        at += 1 + n;
    }
    return table;
}

}  // namespace veskdata
