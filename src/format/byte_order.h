// Big-endian integers in byte buffers. Every integer in a data file is
// big-endian whatever the host's byte order. Where the compiler says which
// order the host has, a value moves as one unaligned load or store and a
// byte swap; elsewhere it is assembled byte by byte with shifts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veskdata {

#if defined(__GNUC__) && defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

inline uint16_t ReadBE16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
inline uint32_t ReadBE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline void WriteBE16(uint8_t* p, uint32_t v) {
    const uint16_t b = __builtin_bswap16(static_cast<uint16_t>(v));
    std::memcpy(p, &b, 2);
}
inline void WriteBE32(uint8_t* p, uint32_t v) {
    const uint32_t b = __builtin_bswap32(v);
    std::memcpy(p, &b, 4);
}

#else

inline uint16_t ReadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ReadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void WriteBE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void WriteBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

#endif

#if defined(__SSE2__)
// Four 32-bit values at once: bytes swapped within each 16-bit half, then
// the halves swapped within each value.
inline __m128i SwapBytes32x4(__m128i x) {
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}
#endif

// n big-endian 32-bit values at p into host order, and back: the values of
// a record, moved four at a time where the processor can.
inline void ReadBE32Array(const uint8_t* p, int32_t* out, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), SwapBytes32x4(x));
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<int32_t>(ReadBE32(p + 4 * i));
}

inline void WriteBE32Array(uint8_t* p, const int32_t* in, int n) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4 * i), SwapBytes32x4(x));
    }
#endif
    for (; i < n; ++i) WriteBE32(p + 4 * i, static_cast<uint32_t>(in[i]));
}

}  // namespace veskdata
