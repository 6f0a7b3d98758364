// The direct-addressed month index against std::map, over the whole key
// space: years 0..65535 at both ends and in between, months 1..12; and the
// next month held after any key, against the map's upper bound.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>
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
            // From the month itself on: the month, or the next one held.
            const auto next = model.lower_bound({y, m});
            ASSERT_EQ(index.FirstHeldFrom(MonthIndex::KeyOf(y, m)),
                      next == model.end() ? MonthIndex::kMonths : MonthIndex::KeyOf(next->first.first, next->first.second))
                << step;
            if (op(rng) < 3) {
                index.Set(y, m, step + 1);
                model[{y, m}] = step + 1;
            } else if (it != model.end()) {
                index.Set(y, m, MonthIndex::kAbsent);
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

// A walk from the first key to the last, as VeskDataNext makes it, finds
// exactly the months held, in order, however far apart: at both ends of the
// key space, beside and across the edges of every level of bits, after
// months have been set, emptied and set again before the first walk, and
// after changes made between walks.
TEST(MonthIndex, AWalkFindsEveryMonthHeldInOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> held;
        std::vector<std::pair<int32_t, int32_t>> emptied;  // set, then set kAbsent
    } cases[] = {
        {"nothing", {}, {}},
        {"the first and the last month there are", {{0, 1}, {65535, 12}}, {}},
        {"only the last", {{65535, 12}}, {}},
        {"every month of one year", {{2024, 1}, {2024, 2}, {2024, 3}, {2024, 4}, {2024, 5}, {2024, 6},
                                     {2024, 7}, {2024, 8}, {2024, 9}, {2024, 10}, {2024, 11}, {2024, 12}}, {}},
        // Keys 31/32, 1023/1024 and 32767/32768 lie on the edges of words
        // of the three lower levels.
        {"both sides of every word edge", {{2, 8}, {2, 9}, {85, 4}, {85, 5}, {2730, 8}, {2730, 9}}, {}},
        {"held months between emptied ones", {{100, 1}, {40000, 6}},
         {{0, 1}, {99, 12}, {100, 2}, {20000, 1}, {40000, 5}, {65535, 12}}},
        {"every month emptied", {}, {{0, 1}, {3000, 3}, {65535, 12}}},
    };
    for (const Case& c : cases) {
        MonthIndex index;
        index.Create(false);
        for (const auto& m : c.emptied) index.Set(m.first, m.second, 1);
        for (const auto& m : c.held) index.Set(m.first, m.second, 7);
        for (const auto& m : c.emptied) index.Set(m.first, m.second, MonthIndex::kAbsent);
        std::vector<std::pair<int32_t, int32_t>> walked;
        for (uint32_t key = index.FirstHeldFrom(0); key < MonthIndex::kMonths; key = index.FirstHeldFrom(key + 1)) {
            walked.emplace_back(MonthIndex::YearOf(key), MonthIndex::MonthOf(key));
            ASSERT_LE(walked.size(), c.held.size()) << c.what;
        }
        EXPECT_EQ(walked, c.held) << c.what;
        EXPECT_EQ(index.FirstHeldFrom(MonthIndex::kMonths), MonthIndex::kMonths) << c.what;
        // Once walked, changes keep the bits: the emptied months come back
        // and the held ones go.
        for (const auto& m : c.emptied) index.Set(m.first, m.second, 3);
        for (const auto& m : c.held) index.Set(m.first, m.second, MonthIndex::kAbsent);
        walked.clear();
        for (uint32_t key = index.FirstHeldFrom(0); key < MonthIndex::kMonths; key = index.FirstHeldFrom(key + 1)) {
            walked.emplace_back(MonthIndex::YearOf(key), MonthIndex::MonthOf(key));
            ASSERT_LE(walked.size(), c.emptied.size()) << c.what;
        }
        EXPECT_EQ(walked, c.emptied) << c.what << ", after the changes";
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
