// The last step of UniqueNumber on every platform: a mix of 64 bits in which
// each step can be undone (a shift folded in, a multiplication by an odd
// number), so that different numbers in give different numbers out.
#pragma once

#include <cstdint>

namespace veskdata {

inline uint64_t MixedUniquely(uint64_t number) {
    number ^= number >> 31;
    number *= 0x9e3779b97f4a7c15u;
    return number ^ (number >> 29);
}

}  // namespace veskdata
