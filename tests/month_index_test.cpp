// The direct-addressed month index against std::map, over the whole key
// space: years 0..65535 at both ends and in between, months 1..12.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "content/month_index.h"

namespace {

using veskdata::MonthIndex;

TEST(MonthIndex, RandomChangesMatchAMap) {
    for (const bool largePages : {false, true}) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> anyYear(0, 65535), month(1, 12);
        std::uniform_int_distribution<int> op(0, 3);
        const int32_t edges[] = {0, 1, 255, 256, 9999, 65279, 65280, 65535};
        MonthIndex index;
        index.Create(largePages);
        ASSERT_TRUE(index.Created());
        std::map<std::pair<int32_t, int32_t>, uint32_t> model;
        for (uint32_t step = 0; step < 200000; ++step) {
            const int32_t y = step % 5 == 0 ? edges[step / 5 % 8] : anyYear(rng), m = month(rng);
            auto it = model.find({y, m});
            ASSERT_EQ(index.Find(y, m), it == model.end() ? MonthIndex::kAbsent : it->second) << step;
            if (op(rng) < 3) {
                index.Entry(y, m) = step + 1;
                model[{y, m}] = step + 1;
            } else if (it != model.end()) {
                index.Entry(y, m) = MonthIndex::kAbsent;
                model.erase(it);
            }
        }
        for (const auto& kv : model) ASSERT_EQ(index.Find(kv.first.first, kv.first.second), kv.second);
        index.Clear();
        EXPECT_FALSE(index.Created());
        // A new index starts empty, also where the last one held entries.
        index.Create(largePages);
        for (const auto& kv : model) ASSERT_EQ(index.Find(kv.first.first, kv.first.second), MonthIndex::kAbsent);
    }
}

TEST(MonthIndex, OnlyMonthsALookupCanAskForAreIndexable) {
    EXPECT_TRUE(MonthIndex::Indexable(0, 1));
    EXPECT_TRUE(MonthIndex::Indexable(65535, 12));
    EXPECT_FALSE(MonthIndex::Indexable(2000, 0));
    EXPECT_FALSE(MonthIndex::Indexable(2000, 13));
    EXPECT_FALSE(MonthIndex::Indexable(-1, 5));
    EXPECT_FALSE(MonthIndex::Indexable(65536, 5));
}

}  // namespace
