// The version section: one 16-bit number (kVersionBodySize bytes).
#pragma once

#include <cstdint>

#include "format/byte_order.h"

namespace veskdata {

inline uint32_t ReadVersion(const uint8_t* body) { return ReadBE16(body); }

// The low 16 bits of version.
inline void WriteVersion(uint8_t* body, int32_t version) { WriteBE16(body, static_cast<uint32_t>(version)); }

}  // namespace veskdata
