/*
 * Checks the big-endian helpers: single 16- and 32-bit reads and writes, then array reads and
 * writes of every length from 0 to 20, starting at an odd address, each one round-tripped and
 * checked not to pass its end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "format/byte_order.h"

namespace {

TEST(ByteOrder, ReadsAndWritesMostSignificantByteFirst) {
    uint8_t b[4] = {0xB4, 0xE3, 0x5F, 0x81};
    // B4 E3 5F 81, read high byte first, is 0xB4E35F81, or 3,034,800,001; the 16-bit read takes
    // only the first two bytes.
    EXPECT_EQ(veskdata::ReadBE32(b), 3034800001u);
    EXPECT_EQ(veskdata::ReadBE16(b), 0xB4E3u);

    uint8_t out[4] = {};
    veskdata::WriteBE32(out, 0x01020304u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    veskdata::WriteBE16(out, 0xFFFF1234u);  // only the low 16 bits are stored
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x34);
}

TEST(ByteOrder, ArraysOfValuesOfEveryLengthRoundTrip) {
    // Lengths around the four-at-a-time step, from an odd address.
    for (int n = 0; n <= 20; ++n) {
        // A spare leading byte puts the values at an odd address, and the extra value slot holds a
        // marker that must survive.
        std::vector<uint8_t> bytes(1 + 4 * static_cast<size_t>(n));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<int32_t> values(static_cast<size_t>(n) + 1, 0x5A5A5A5A);
        veskdata::ReadBE32Array(bytes.data() + 1, values.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(static_cast<uint32_t>(values[static_cast<size_t>(i)]), veskdata::ReadBE32(bytes.data() + 1 + 4 * i)) << n;
        }
        EXPECT_EQ(values[static_cast<size_t>(n)], 0x5A5A5A5A) << n;  // nothing past n
        std::vector<uint8_t> back(bytes.size(), 0);
        veskdata::WriteBE32Array(back.data() + 1, values.data(), n);
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + 1, back.end()), std::vector<uint8_t>(bytes.begin() + 1, bytes.end())) << n;
    }
}

}  // namespace
