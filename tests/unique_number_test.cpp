// The system platform's unique numbers, which name a save's temporary files:
// no two calls of one process answer alike, also when saves of different
// files ask from several threads at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/unique_number.h"

namespace {

TEST(UniqueNumber, NoTwoCallsAnswerAlikeFromAnyThread) {
    constexpr int kThreads = 4, kCalls = 20000;
    std::vector<std::vector<uint64_t>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&numbers, t] {
            for (int i = 0; i < kCalls; ++i) numbers[t].push_back(veskdata::SystemPlatform()->UniqueNumber());
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<uint64_t> seen;
    for (const std::vector<uint64_t>& some : numbers) seen.insert(some.begin(), some.end());
    EXPECT_EQ(seen.size(), size_t{kThreads} * kCalls);
}

// Every step of the mix can be undone: numbers next to each other, as a
// count gives them, come out different, and spread over the whole word.
TEST(UniqueNumber, TheMixKeepsNumbersApart) {
    std::set<uint64_t> seen;
    uint64_t bits = 0;
    for (uint64_t n = 0; n < 100000; ++n) {
        const uint64_t mixed = veskdata::MixedUniquely(n);
        seen.insert(mixed);
        bits |= mixed;
    }
    EXPECT_EQ(seen.size(), 100000u);
    EXPECT_EQ(bits >> 60, 0xFu) << "the high bits never change";
}

}  // namespace
