// The data record section: year and month of 16 bits each, then one 32-bit
// value per colour (RecordBodySize bytes). The record table holds its
// records as these bodies, so these run on every lookup and change: each is
// a few instructions, inline.
#pragma once

#include <cstdint>

#include "format/byte_order.h"
#include "format/layout.h"

namespace veskdata {

inline int32_t RecordYear(const uint8_t* body) { return ReadBE16(body); }
inline int32_t RecordMonth(const uint8_t* body) { return ReadBE16(body + 2); }

// The first count values of the record.
inline void ReadRecordValues(const uint8_t* body, int32_t* values, int count) {
    ReadBE32Array(body + kRecordFixedSize, values, count);
}

// The low 16 bits of year and month.
inline void WriteRecordMonth(uint8_t* body, int32_t year, int32_t month) {
    WriteBE16(body, static_cast<uint32_t>(year));
    WriteBE16(body + 2, static_cast<uint32_t>(month));
}

inline void WriteRecordValues(uint8_t* body, const int32_t* values, int count) {
    WriteBE32Array(body + kRecordFixedSize, values, count);
}

}  // namespace veskdata
