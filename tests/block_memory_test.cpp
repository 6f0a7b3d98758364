// Blocks from the system: zeroed, writable to the last byte, on a 2 MB
// boundary when large pages are asked for, and refused rather than wrapped
// when the size cannot be had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/block_memory.h"

namespace {

TEST(BlockMemory, BlocksComeZeroedAndWholeWithEitherPageSize) {
    const size_t sizes[] = {1, 4096, 4097, (size_t{2} << 20) - 1, (size_t{3} << 20) + 5};
    for (const bool largePages : {false, true}) {
        for (const size_t bytes : sizes) {
            auto* block = static_cast<uint8_t*>(veskdata::AllocateBlock(bytes, largePages));
            ASSERT_NE(block, nullptr) << bytes;
            if (largePages) {
#ifndef _WIN32
                EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (size_t{2} << 20), 0u) << bytes;
#endif
            }
            for (size_t at = 0; at < bytes; at += 997) ASSERT_EQ(block[at], 0) << bytes << " at " << at;
            ASSERT_EQ(block[bytes - 1], 0);
            std::memset(block, 0x5A, bytes);
            EXPECT_EQ(block[bytes - 1], 0x5A);
            veskdata::FreeBlock(block, bytes, largePages);
        }
    }
}

TEST(BlockMemory, ASizeNoSystemCanGiveIsRefused) {
    for (const bool largePages : {false, true}) {
        EXPECT_EQ(veskdata::AllocateBlock(SIZE_MAX - 4096, largePages), nullptr);
        EXPECT_EQ(veskdata::AllocateBlock(SIZE_MAX, largePages), nullptr);
    }
    veskdata::FreeBlock(nullptr, 10, true);  // ignored
}

}  // namespace
