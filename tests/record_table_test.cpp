// The indexed record table against the plainest possible model: a vector
// searched from the start, with the last record moved into every hole.
// Tables start from loaded bytes, so that months repeat and months outside
// 1..12 are held, as files made elsewhere can have them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "content/record_table.h"
#include "support/fixture.h"

namespace {

using veskdata::RecordTable;

struct Rec {
    int32_t year, month;
    std::vector<int32_t> values;
};

struct Model {
    std::vector<Rec> records;
    // The first month after (year, month) that a lookup can find, as
    // VeskDataNext walks them; {-1, -1} when there is none.
    std::pair<int32_t, int32_t> Next(int32_t year, int32_t month) const {
        std::pair<int32_t, int32_t> best{-1, -1};
        for (const Rec& r : records) {
            if (r.month < 1 || r.month > 12 || r.year < 0 || r.year > 65535) continue;
            const std::pair<int32_t, int32_t> m{r.year, r.month};
            if (m > std::make_pair(year, month) && (best.first < 0 || m < best)) best = m;
        }
        return best;
    }
    size_t Find(int32_t year, int32_t month) const {
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].year == year && records[i].month == month) return i;
        }
        return RecordTable::kNotFound;
    }
    void Remove(size_t i) {
        records[i] = records.back();
        records.pop_back();
    }
};

// A table holding the records as a load of a file written by a save leaves
// it: the bodies one after another in the bytes read, behind a gap.
RecordTable Loaded(const std::vector<Rec>& records, int colors) {
    fixture::Bytes bytes(16, 0xEE);
    for (const Rec& r : records) {
        fixture::PutBE16(bytes, static_cast<uint32_t>(r.year));
        fixture::PutBE16(bytes, static_cast<uint32_t>(r.month));
        for (int i = 0; i < colors; ++i) fixture::PutBE32(bytes, static_cast<uint32_t>(r.values[i]));
    }
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    RecordTable table;
    table.Adopt(std::move(data), 16, records.size(), colors);
    return table;
}

std::pair<int32_t, int32_t> Next(RecordTable& table, int32_t year, int32_t month) {
    int32_t y = -100, m = -100;
    if (!table.NextMonth(year, month, &y, &m)) {
        EXPECT_EQ(std::make_pair(y, m), std::make_pair(-100, -100)) << "wrote a month it did not find";
        return {-1, -1};
    }
    return {y, m};
}

void ExpectSame(const RecordTable& table, const Model& model, int colors, const std::string& where) {
    ASSERT_EQ(table.size(), model.records.size()) << where;
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table.Year(i), model.records[i].year) << where << " at " << i;
        ASSERT_EQ(table.Month(i), model.records[i].month) << where << " at " << i;
        std::vector<int32_t> v(static_cast<size_t>(colors));
        table.ReadValues(i, v.data());
        ASSERT_EQ(v, model.records[i].values) << where << " at " << i;
    }
}

// Random gets, sets and deletes, checked against the model after every
// step; finalSize, if given, receives how many records the table ends with.
void RunAgainstModel(unsigned seed, int years, int loaded, int steps, size_t* finalSize = nullptr) {
    const int colors = 2;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> month(1, 12), year(2000, 2000 + years - 1), op(0, 9);
    Model model;
    for (int i = 0; i < loaded; ++i) {
        // Now and then a month no lookup can ask for.
        const int32_t m = (i % 17 == 5) ? 13 + i % 3 : month(rng);
        model.records.push_back(Rec{year(rng), m, {i + 1, -i}});
    }
    RecordTable table = Loaded(model.records, colors);
    const std::string where = "seed " + std::to_string(seed);
    ExpectSame(table, model, colors, where);
    for (int step = 0; step < steps; ++step) {
        const std::string at = where + " step " + std::to_string(step);
        const int32_t y = year(rng), m = month(rng);
        const size_t expected = model.Find(y, m);
        ASSERT_EQ(table.Find(y, m), expected) << at;
        ASSERT_EQ(Next(table, y, m), model.Next(y, m)) << at;
        const int kind = op(rng);
        const std::vector<int32_t> values{step + 1, y};
        if (kind < 4) {  // set: change the first, or add at the end
            if (expected == RecordTable::kNotFound) {
                table.Append(y, m, values.data());
                model.records.push_back(Rec{y, m, values});
            } else {
                table.WriteValues(expected, values.data());
                model.records[expected].values = values;
            }
        } else if (expected != RecordTable::kNotFound) {  // delete
            table.Remove(expected);
            model.Remove(expected);
        }
        ExpectSame(table, model, colors, at);
    }
    // A whole walk: each month a lookup can find, once, in order.
    std::pair<int32_t, int32_t> at{0, 0};
    for (size_t n = 0;; ++n) {
        const std::pair<int32_t, int32_t> next = Next(table, at.first, at.second);
        ASSERT_EQ(next, model.Next(at.first, at.second)) << where << " walk after " << at.first << "-" << at.second;
        if (next.first < 0) break;
        ASSERT_LT(n, table.size()) << where << ": the walk does not end";
        at = next;
    }
    if (finalSize != nullptr) *finalSize = table.size();
}

TEST(RecordTable, RandomOperationsMatchALinearScan) {
    // Few distinct months, so that repeats and hits are frequent.
    for (unsigned seed = 1; seed <= 20; ++seed) RunAgainstModel(seed, 2, 60, 2000);
    // Many months, many years.
    for (unsigned seed = 1; seed <= 3; ++seed) RunAgainstModel(seed, 400, 3000, 6000);
    // From empty, indexed from the first step, past the size at which the
    // records and the index move to memory of their own.
    size_t grown = 0;
    RunAgainstModel(4, 400, 0, 6000, &grown);
    EXPECT_GT(grown, RecordTable::kSmallTable);
}

TEST(RecordTable, MonthsHeldThousandsOfTimesAreDeletedInTableOrder) {
    // One month repeated, then two months interleaved and deleted in turn:
    // each delete takes the first in table order, and the last moves in.
    for (int pattern = 0; pattern < 2; ++pattern) {
        Model model;
        for (int i = 0; i < 4000; ++i) {
            model.records.push_back(Rec{pattern == 1 && i % 2 == 1 ? 7 : 2024, 3, {i}});
        }
        RecordTable table = Loaded(model.records, 1);
        for (int step = 0; !model.records.empty(); ++step) {
            int32_t y = pattern == 1 && step % 2 == 1 ? 7 : 2024;
            if (model.Find(y, 3) == RecordTable::kNotFound) y = y == 7 ? 2024 : 7;
            const size_t expected = model.Find(y, 3);
            ASSERT_EQ(table.Find(y, 3), expected) << "pattern " << pattern << " step " << step;
            table.Remove(expected);
            model.Remove(expected);
            if (step % 97 == 0) ExpectSame(table, model, 1, "step " + std::to_string(step));
        }
        EXPECT_EQ(table.size(), 0u);
    }
}

TEST(RecordTable, ChangesBeforeTheFirstLookupAreIndexedLater) {
    Model model;
    model.records = {Rec{2000, 1, {1}}, Rec{2000, 1, {2}}, Rec{65535, 12, {3}}};
    RecordTable table = Loaded(model.records, 1);
    ASSERT_FALSE(table.IndexBuilt());
    const int32_t four = 4;
    table.Append(0, 1, &four);
    model.records.push_back(Rec{0, 1, {4}});
    EXPECT_EQ(table.Find(2000, 1), 0u);
    EXPECT_TRUE(table.IndexBuilt());
    EXPECT_EQ(table.Find(0, 1), 3u);
    EXPECT_EQ(table.Find(65535, 12), 2u);
    table.Remove(0);
    model.Remove(0);
    EXPECT_EQ(table.Find(2000, 1), 1u);  // the second becomes visible
    ExpectSame(table, model, 1, "after the delete");
}

TEST(RecordTable, TheNextMonthAfterAnyYearAndMonth) {
    // A loaded table with a repeated month, a month of all zeros and months
    // no lookup can find; asked from every kind of year and month.
    Model model;
    model.records = {Rec{2000, 5, {1}}, Rec{1999, 12, {0}}, Rec{2000, 5, {2}}, Rec{2000, 13, {3}},
                     Rec{2000, 0, {4}},  Rec{0, 1, {5}},     Rec{65535, 12, {6}}};
    RecordTable table = Loaded(model.records, 1);
    struct Case {
        int32_t year, month;
        std::pair<int32_t, int32_t> next;
    } cases[] = {
        {0, 0, {0, 1}},          {INT32_MIN, INT32_MIN, {0, 1}}, {-1, 12, {0, 1}},
        {0, 1, {1999, 12}},      {1999, 11, {1999, 12}},          {1999, 12, {2000, 5}},
        {1999, 13, {2000, 5}},   {1999, 99, {2000, 5}},           {2000, -7, {2000, 5}},
        {2000, 5, {65535, 12}},  {65535, 11, {65535, 12}},        {65535, 12, {-1, -1}},
        {65536, 0, {-1, -1}},    {INT32_MAX, INT32_MAX, {-1, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Next(table, c.year, c.month), c.next) << c.year << "-" << c.month;
        EXPECT_EQ(model.Next(c.year, c.month), c.next) << "the model, after " << c.year << "-" << c.month;
    }
    // Deleting the first 2000-05 leaves the second; deleting both ends the month.
    table.Remove(table.Find(2000, 5));
    EXPECT_EQ(Next(table, 1999, 12), std::make_pair(2000, 5));
    table.Remove(table.Find(2000, 5));
    EXPECT_EQ(Next(table, 1999, 12), std::make_pair(65535, 12));
}

// AddressSanitizer reserves more address space than the limit allows, and
// under an emulator the limit binds the emulator.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(VESK_ADDRESS_SANITIZER) && !defined(VESK_EMULATED)
// Without memory for the index, the next month is found by a scan, with the
// same answers. The child may map little more than it has mapped already.
TEST(RecordTable, WithoutMemoryForTheIndexTheNextMonthIsScannedFor) {
    Model model;
    for (int i = 0; i < 300; ++i) model.records.push_back(Rec{(i * 7919) % 65536, 1 + i % 12, {i + 1}});
    model.records.push_back(Rec{(7 * 7919) % 65536, 1 + 7 % 12, {0}});  // held twice
    RecordTable table = Loaded(model.records, 1);
    ASSERT_FALSE(table.IndexBuilt());
    const pid_t child = fork();
    if (child == 0) {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
        struct rlimit limit {room, room};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        std::pair<int32_t, int32_t> at{0, 0};
        int found = 0;
        for (;;) {
            const std::pair<int32_t, int32_t> next = Next(table, at.first, at.second);
            if (next != model.Next(at.first, at.second)) _exit(1);
            if (next.first < 0) break;
            at = next;
            ++found;
        }
        _exit(table.IndexBuilt() ? 2 : found == 300 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "99: no limit set; 1: a wrong month; 2: the index was built; 3: months missed";
}
#endif

TEST(RecordTable, ColourCountChangesKeepAndZeroValues) {
    Model model;
    model.records = {Rec{2000, 1, {1, 2, 3}}, Rec{2000, 2, {4, 5, 6}}};
    RecordTable table = Loaded(model.records, 3);
    table.SetColorCount(2);
    const int32_t seven[2] = {7, 7};
    table.Append(2000, 3, seven);
    table.SetColorCount(4);
    model.records = {Rec{2000, 1, {1, 2, 0, 0}}, Rec{2000, 2, {4, 5, 0, 0}}, Rec{2000, 3, {7, 7, 0, 0}}};
    ExpectSame(table, model, 4, "after growing");
    EXPECT_EQ(table.bodySize(), 20u);
    table.SetColorCount(0);
    EXPECT_EQ(table.bodySize(), 4u);
    EXPECT_EQ(table.Find(2000, 3), 2u);
}

}  // namespace
