// The direct-addressed month index against std::map, over the whole key
// space: years 0..65535 at both ends and in between, months 1..12.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "content/month_index.h"

namespace {

using vesk::MonthIndex;

TEST(MonthIndex, RandomChangesMatchAMap) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> anyYear(0, 65535), month(1, 12);
    std::uniform_int_distribution<int> op(0, 3);
    const int32_t edges[] = {0, 1, 255, 256, 9999, 65279, 65280, 65535};
    MonthIndex index;
    std::map<std::pair<int32_t, int32_t>, uint32_t> model;
    for (uint32_t step = 0; step < 200000; ++step) {
        const int32_t y = step % 5 == 0 ? edges[step / 5 % 8] : anyYear(rng), m = month(rng);
        auto it = model.find({y, m});
        ASSERT_EQ(index.Find(y, m), it == model.end() ? MonthIndex::kAbsent : it->second) << step;
        if (op(rng) < 3) {
            index.Slot(y, m) = step;
            model[{y, m}] = step;
        } else if (it != model.end()) {
            index.Existing(y, m) = MonthIndex::kAbsent;
            model.erase(it);
        }
    }
    for (const auto& kv : model) ASSERT_EQ(index.Find(kv.first.first, kv.first.second), kv.second);
    index.Clear();
    EXPECT_EQ(index.Find(0, 1), MonthIndex::kAbsent);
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
