// The indexed record table against the plainest possible model: a vector
// searched from the start, with the last record moved into every hole.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "content/record_table.h"

namespace {

using vesk::DataRecord;
using vesk::RecordTable;

struct Model {
    std::vector<DataRecord> records;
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

DataRecord Make(int32_t year, int32_t month, int32_t value) {
    DataRecord r{};
    r.year = year;
    r.month = month;
    r.values[0] = value;
    return r;
}

void Add(RecordTable& table, const DataRecord& r) { table.Append(r.year, r.month) = r; }

void ExpectSame(const RecordTable& table, const Model& model, int step) {
    ASSERT_EQ(table.size(), model.records.size()) << "step " << step;
    for (size_t i = 0; i < table.size(); ++i) {
        ASSERT_EQ(table.at(i).year, model.records[i].year) << "step " << step << " at " << i;
        ASSERT_EQ(table.at(i).month, model.records[i].month) << "step " << step << " at " << i;
        ASSERT_EQ(table.at(i).values[0], model.records[i].values[0]) << "step " << step;
    }
}

void RunAgainstModel(unsigned seed, int years, int steps) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> month(1, 12), year(2000, 2000 + years - 1), op(0, 9);
    RecordTable table;
    Model model;
    // A loaded file may repeat months.
    for (int i = 0; i < 40; ++i) {
        DataRecord r = Make(year(rng), month(rng), i + 1);
        Add(table, r);
        model.records.push_back(r);
    }
    ExpectSame(table, model, -1);
    for (int step = 0; step < steps; ++step) {
        const int32_t y = year(rng), m = month(rng);
        const size_t expected = model.Find(y, m);
        ASSERT_EQ(table.Find(y, m), expected) << "seed " << seed << " step " << step;
        const int kind = op(rng);
        if (kind < 4) {  // set: change the first, or add at the end
            if (expected == RecordTable::kNotFound) {
                Add(table, Make(y, m, step));
                model.records.push_back(Make(y, m, step));
            } else {
                table.at(expected).values[0] = step;
                model.records[expected].values[0] = step;
            }
        } else if (kind < 8 && expected != RecordTable::kNotFound) {  // delete
            table.Remove(expected);
            model.Remove(expected);
        } else if (kind == 9) {  // a repeat, as a load would bring
            Add(table, Make(y, m, -step));
            model.records.push_back(Make(y, m, -step));
        }
        ExpectSame(table, model, step);
    }
}

TEST(RecordTable, RandomOperationsMatchALinearScan) {
    // Few distinct months, so that repeats and hits are frequent.
    for (unsigned seed = 1; seed <= 20; ++seed) RunAgainstModel(seed, 2, 3000);
    // Many months, so that the index grows and its probe runs are long.
    for (unsigned seed = 1; seed <= 3; ++seed) RunAgainstModel(seed, 200, 6000);
}

TEST(RecordTable, ZeroValuesClearsTheRangeInEveryRecord) {
    RecordTable table;
    DataRecord r = Make(2000, 1, 1);
    for (int i = 0; i < 20; ++i) r.values[i] = i + 1;
    Add(table, r);
    Add(table, Make(2000, 2, 5));
    table.ZeroValues(2, 4);
    EXPECT_EQ(table.at(0).values[1], 2);
    EXPECT_EQ(table.at(0).values[2], 0);
    EXPECT_EQ(table.at(0).values[3], 0);
    EXPECT_EQ(table.at(0).values[4], 5);
}

}  // namespace
