/*
 * Encodes and decodes colour table bodies: a six-byte fixed part holding L, K and the tag, then K
 * attribute entries of 24 bytes at fixed places, then K names, each with a length byte. Encoding
 * first sizes the whole body, then fills each entry at its slot and each name at a running cursor.
 * Decoding walks the same cursor but copies no names: each points into the table, which must
 * outlive the colours.
 */
#include "format/color_codec.h"

#include <cstring>

namespace veskdata {

namespace {

// Only the low bits of each field are kept, so a word0 of 0x12345 is stored as 0x2345.
void WriteColorEntry(uint8_t* e, const ColorAttributes& a) {
    WriteBE16(e, static_cast<uint32_t>(a.word0));
    WriteBE16(e + 2, static_cast<uint32_t>(a.word1));
    e[4] = static_cast<uint8_t>(a.byte0);
    e[5] = static_cast<uint8_t>(a.byte1);
    e[6] = static_cast<uint8_t>(a.byte2);
    e[7] = static_cast<uint8_t>(a.byte3);
    WriteBE32(e + 8, static_cast<uint32_t>(a.long0));
    WriteBE32(e + 12, static_cast<uint32_t>(a.long1));
    WriteBE32(e + 16, static_cast<uint32_t>(a.long2));
    WriteBE32(e + 20, static_cast<uint32_t>(a.long3));
}

// The 16-bit and 8-bit fields come back unsigned (0..65535 and 0..255); the four longs come back
// signed.
ColorAttributes ReadColorEntry(const uint8_t* e) {
    ColorAttributes a;
    a.word0 = ReadBE16(e);
    a.word1 = ReadBE16(e + 2);
    a.byte0 = e[4];
    a.byte1 = e[5];
    a.byte2 = e[6];
    a.byte3 = e[7];
    a.long0 = static_cast<int32_t>(ReadBE32(e + 8));
    a.long1 = static_cast<int32_t>(ReadBE32(e + 12));
    a.long2 = static_cast<int32_t>(ReadBE32(e + 16));
    a.long3 = static_cast<int32_t>(ReadBE32(e + 20));
    return a;
}

}  // namespace

std::vector<uint8_t> EncodeColorTable(int32_t tableTag, const StoredColor* colors, size_t count) {
    // At most 20 colours of 256 bytes each: L fits its 16 bits.
    size_t length = NamesOffset(count);
    // Two colours with names of 3 and 5 bytes give 6 + 48 = 54, then 4 + 6 more, so L = 64.
    for (size_t i = 0; i < count; ++i) length += 1 + colors[i].nameLength;
    std::vector<uint8_t> table(length);
    uint8_t* p = table.data();
    WriteBE16(p, static_cast<uint32_t>(length));
    WriteBE16(p + 2, static_cast<uint32_t>(count));
    WriteBE16(p + 4, static_cast<uint32_t>(tableTag));
    size_t at = NamesOffset(count);
    for (size_t i = 0; i < count; ++i) {
        WriteColorEntry(p + kColorTableFixedSize + kColorEntrySize * i, colors[i].attributes);
        p[at] = static_cast<uint8_t>(colors[i].nameLength);
        if (colors[i].nameLength > 0) std::memcpy(p + at + 1, colors[i].name, colors[i].nameLength);
        at += 1 + colors[i].nameLength;
    }
    return table;
}

// L and K are not read here; the caller's count decides how many entries and names are walked.
uint32_t DecodeColorTable(const uint8_t* table, size_t count, StoredColor* colors) {
    size_t at = NamesOffset(count);
    for (size_t i = 0; i < count; ++i) {
        colors[i].attributes = ReadColorEntry(table + kColorTableFixedSize + kColorEntrySize * i);
        colors[i].nameLength = table[at];
        colors[i].name = table + at + 1;
        at += 1 + colors[i].nameLength;
    }
    return ReadBE16(table + 4);
}

}  // namespace veskdata
