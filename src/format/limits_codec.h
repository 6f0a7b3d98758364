// The limits section: the first and the last month held, as minYear,
// minMonth, maxYear and maxMonth of 16 bits each (kLimitsBodySize bytes).
// The library writes it at every save and never reads it back: the limits
// come from the records.
#pragma once

#include <cstdint>

#include "format/byte_order.h"

namespace veskdata {

struct LimitsBody {
    int32_t minYear = 0;
    int32_t minMonth = 0;
    int32_t maxYear = 0;
    int32_t maxMonth = 0;
};

// Each field as stored, 0..65535.
inline LimitsBody ReadLimits(const uint8_t* body) {
    LimitsBody limits;
    limits.minYear = ReadBE16(body);
    limits.minMonth = ReadBE16(body + 2);
    limits.maxYear = ReadBE16(body + 4);
    limits.maxMonth = ReadBE16(body + 6);
    return limits;
}

// The low 16 bits of each field.
inline void WriteLimits(uint8_t* body, const LimitsBody& limits) {
    WriteBE16(body, static_cast<uint32_t>(limits.minYear));
    WriteBE16(body + 2, static_cast<uint32_t>(limits.minMonth));
    WriteBE16(body + 4, static_cast<uint32_t>(limits.maxYear));
    WriteBE16(body + 6, static_cast<uint32_t>(limits.maxMonth));
}

}  // namespace veskdata
