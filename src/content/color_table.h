// The colour table, held as the body a file stores (L, K, tableTag, K
// entries of 24 bytes, K names with a length byte each) and decoded into the
// host's ColorEntry records on request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VeskData.h"

namespace veskdata {

// Decodes the tag and colorCount entries of a table the verifier found sound. Only each name's
// text and terminator are written; the rest of every name field is kept.
void DecodeColorTable(const std::vector<uint8_t>& table, int colorCount,
                      int32_t* tableTag, ColorEntry* entries);

// Length of an entry's name, or -1 when the field holds no zero byte or the
// name is longer than a length byte can store.
int ColorNameLength(const ColorEntry& entry);

// Builds the body for count entries whose names have been checked. Throws
// std::bad_alloc when memory runs out.
std::vector<uint8_t> EncodeColorTable(int32_t tableTag, int count, const ColorEntry* entries);

}  // namespace veskdata
