// The flat month index against std::unordered_map: random insertions,
// updates and erasures over a key range small enough to make long probe
// runs, checked key by key.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "content/month_index.h"

namespace {

using vesk::MonthIndex;

TEST(MonthIndex, RandomOperationsMatchAHashMap) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        // Keys as months make: years in the high half, months in the low.
        std::uniform_int_distribution<int32_t> year(0, 400), month(1, 12);
        std::uniform_int_distribution<int> op(0, 9);
        MonthIndex index;
        std::unordered_map<uint32_t, uint32_t> model;
        for (uint32_t step = 0; step < 200000; ++step) {
            const uint32_t key = MonthIndex::KeyOf(year(rng), month(rng));
            auto it = model.find(key);
            const int kind = op(rng);
            if (kind < 5) {
                const uint32_t held = index.Insert(key, step);
                ASSERT_EQ(held, it == model.end() ? MonthIndex::kAbsent : it->second) << step;
                if (it == model.end()) model.emplace(key, step);
            } else if (kind < 8) {
                if (it != model.end()) {
                    index.Erase(key);
                    model.erase(it);
                }
            } else if (it != model.end()) {
                index.Update(key, step);
                it->second = step;
            }
            ASSERT_EQ(index.Find(key), model.count(key) ? model[key] : MonthIndex::kAbsent) << step;
            if (step % 20000 == 0) {
                for (const auto& kv : model) ASSERT_EQ(index.Find(kv.first), kv.second) << step;
            }
        }
        for (const auto& kv : model) ASSERT_EQ(index.Find(kv.first), kv.second);
    }
}

TEST(MonthIndex, EmptyAndClearedIndexFindsNothing) {
    MonthIndex index;
    EXPECT_EQ(index.Find(MonthIndex::KeyOf(2000, 1)), MonthIndex::kAbsent);
    index.Reserve(65532);
    EXPECT_EQ(index.Insert(MonthIndex::KeyOf(2000, 1), 7), MonthIndex::kAbsent);
    EXPECT_EQ(index.Find(MonthIndex::KeyOf(2000, 1)), 7u);
    EXPECT_EQ(index.Find(MonthIndex::KeyOf(65535, 65535)), MonthIndex::kAbsent);
    index.Clear();
    EXPECT_EQ(index.Find(MonthIndex::KeyOf(2000, 1)), MonthIndex::kAbsent);
}

}  // namespace
