// The colour table section (layout.h):
//   L, K, tableTag   16 bits each
//   K entries        24 bytes each: word0, word1 (16 bits), byte0..byte3
//                    (8 bits), long0..long3 (32 bits)
//   K names          each a length byte and that many bytes, no terminator
// The library holds the table as this body and decodes it on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/byte_order.h"
#include "format/layout.h"

namespace veskdata {

// A colour's ten attributes: the low 16 bits of word0 and word1 and the low
// 8 bits of byte0..byte3 are stored, and read back unsigned.
struct ColorAttributes {
    int32_t word0 = 0, word1 = 0;
    int32_t byte0 = 0, byte1 = 0, byte2 = 0, byte3 = 0;
    int32_t long0 = 0, long1 = 0, long2 = 0, long3 = 0;
};

// One colour as the table stores it: its attributes, and its name as the
// bytes after its length byte (they may hold a zero byte).
struct StoredColor {
    ColorAttributes attributes;
    const uint8_t* name = nullptr;
    size_t nameLength = 0;  // at most kMaxNameLength
};

// L and K of a table body of at least kColorTableFixedSize bytes.
inline size_t StoredTableLength(const uint8_t* table) { return ReadBE16(table); }
inline size_t StoredColorCount(const uint8_t* table) { return ReadBE16(table + 2); }

// Where the names begin in a table of count colours.
inline size_t NamesOffset(size_t count) { return kColorTableFixedSize + kColorEntrySize * count; }

// The body of a table of count colours (at most kMaxColors, each name at
// most kMaxNameLength bytes), with the low 16 bits of tableTag; its length L
// is its size. Throws std::bad_alloc.
std::vector<uint8_t> EncodeColorTable(int32_t tableTag, const StoredColor* colors, size_t count);

// Reads a body the verifier found sound for count colours: returns the tag
// and fills colors[0..count), whose names point into table.
uint32_t DecodeColorTable(const uint8_t* table, size_t count, StoredColor* colors);

}  // namespace veskdata
