// Reading, storing and deleting months, and how the limits follow them.
#include "support/library_test.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;
using Lim = std::array<int32_t, 4>;
using Values = std::vector<int32_t>;

class Records : public LibraryTest {
protected:
    void OpenWith(const Bytes& bytes, int32_t mode = 1) {
        ASSERT_EQ(VeskOpen(Write(bytes).c_str(), mode), VESK_OK);
    }
    void OpenEmpty(int colors = 2) { OpenWith(File().Add(3, fixture::Colors(colors)).Build()); }
    static int32_t Set(int32_t year, int32_t month, Values v) {
        v.resize(20, 0);
        return VeskDataSet(year, month, v.data());
    }
};

TEST_F(Records, AbsentMonthReadsAsZerosAndBadMonthLeavesTheArray) {
    OpenWith(File().Add(3, fixture::Colors(2)).Add(4, Record(2000, 3, {5, -6})).Build());
    EXPECT_EQ(Get(2000, 3), (Values{5, -6}));
    EXPECT_EQ(Get(2000, 4), (Values{0, 0}));
    int32_t out[2] = {-100, -100};
    EXPECT_EQ(VeskDataGet(2000, 13, out), VESK_E_MONTH);
    EXPECT_EQ(VeskDataGet(2000, 0, out), VESK_E_MONTH);
    EXPECT_EQ(out[0], -100);
}

TEST_F(Records, SetAddsChangesAndRefusesAllZeros) {
    OpenEmpty();
    EXPECT_EQ(Set(2000, 1, {0, 0}), VESK_E_NO_VALUES);
    EXPECT_EQ(Count().records, 0);
    EXPECT_EQ(Set(2000, 1, {0, 9}), VESK_OK);
    EXPECT_EQ(Set(2000, 1, {INT32_MIN, INT32_MAX}), VESK_OK);
    EXPECT_EQ(Count().records, 1);
    EXPECT_EQ(Get(2000, 1), (Values{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(Set(2000, 1, {0, 0}), VESK_E_NO_VALUES);  // even for an existing month
    EXPECT_EQ(Get(2000, 1), (Values{INT32_MIN, INT32_MAX}));
    EXPECT_EQ(Set(2000, 13, {0, 0}), VESK_E_MONTH);     // -8 before -7
}

TEST_F(Records, ValuesPastTheColourCountAreNotRead) {
    OpenEmpty(1);
    int32_t one[1] = {3};  // an array of exactly colorCount values
    EXPECT_EQ(VeskDataSet(2000, 1, one), VESK_OK);
    int32_t out[1] = {0};
    EXPECT_EQ(VeskDataGet(2000, 1, out), VESK_OK);
    EXPECT_EQ(out[0], 3);
}

TEST_F(Records, WithoutColoursSetIsRefusedAndGetWritesNothing) {
    OpenWith(File().Add(4, Record(2000, 1, {})).Build());
    EXPECT_EQ(Set(2000, 1, {1}), VESK_E_NO_VALUES);
    EXPECT_EQ(VeskDataSet(2000, 1, nullptr), VESK_E_NO_VALUES);  // -7 before the pointer
    EXPECT_EQ(VeskDataGet(2000, 1, nullptr), VESK_OK);
    int32_t out = -100;
    EXPECT_EQ(VeskDataGet(2000, 1, &out), VESK_OK);
    EXPECT_EQ(out, -100);
}

TEST_F(Records, LimitsWidenOnAdditionOnly) {
    struct Step {
        char op;  // 's' set, 'd' delete
        int32_t year, month;
        Lim expected;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"first month is both ends, then a lower month",
         {{'s', 1995, 6, {1995, 6, 1995, 6}}, {'s', 1995, 3, {1995, 3, 1995, 6}}}},
        {"a year above 9999 only becomes the maximum", {{'s', 12000, 1, {9999, 12, 12000, 1}}}},
        {"year 0 month 1 is both ends", {{'s', 0, 1, {0, 1, 0, 1}}}},
        {"deleting the only month keeps the limits",
         {{'s', 2000, 5, {2000, 5, 2000, 5}},
          {'d', 2000, 5, {2000, 5, 2000, 5}},
          {'s', 2001, 1, {2000, 5, 2001, 1}}}},
        {"deleting the maximum keeps it",
         {{'s', 2000, 5, {2000, 5, 2000, 5}},
          {'s', 2003, 5, {2000, 5, 2003, 5}},
          {'d', 2003, 5, {2000, 5, 2003, 5}}}},
        {"updating never moves them",
         {{'s', 2000, 5, {2000, 5, 2000, 5}}, {'s', 2000, 5, {2000, 5, 2000, 5}}}},
    };
    for (const Case& c : cases) {
        OpenEmpty();
        for (const Step& s : c.steps) {
            if (s.op == 's') {
                ASSERT_EQ(Set(s.year, s.month, {1, 1}), VESK_OK) << c.what;
            } else {
                ASSERT_EQ(VeskDataDelete(s.year, s.month), VESK_OK) << c.what;
            }
            EXPECT_EQ(Limit(), s.expected) << c.what << " after " << s.year << "/" << s.month;
        }
        VeskClose(0);
    }
}

TEST_F(Records, NegativeYearFromTheLoadDoesNotExistButLimitsStartWide) {
    // Loaded years are unsigned; a limits test with a year below 0 can only
    // come from the interface, which refuses it.
    OpenEmpty();
    EXPECT_EQ(Set(-1, 5, {1, 1}), VESK_E_MONTH);
    EXPECT_EQ(Limit(), (Lim{9999, 12, 0, 1}));
}

TEST_F(Records, DeleteMovesTheLastRecordIntoTheHole) {
    OpenWith(File()
                 .Add(3, fixture::Colors(1))
                 .Add(4, Record(2000, 1, {1}))
                 .Add(4, Record(2000, 2, {2}))
                 .Add(4, Record(2000, 3, {3}))
                 .Build());
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    EXPECT_EQ(Count().records, 2);
    EXPECT_EQ(Get(2000, 3), (Values{3}));
    EXPECT_EQ(Get(2000, 1), (Values{0}));
    // The order shows in the saved file: third, then second.
    ASSERT_EQ(VeskClose(1), VESK_OK);
    const Bytes saved = fixture::ReadFile(Path("data.vsk"));
    ASSERT_EQ(fixture::GetBE16(saved, 76), 3u);  // colour table and two records
    const size_t first = fixture::GetBE32(saved, 78 + 8 * 1);
    const size_t second = fixture::GetBE32(saved, 78 + 8 * 2);
    EXPECT_EQ(fixture::GetBE16(saved, first + 2), 3u);
    EXPECT_EQ(fixture::GetBE16(saved, second + 2), 2u);
}

TEST_F(Records, RepeatedMonthsActOnTheFirst) {
    OpenWith(File()
                 .Add(3, fixture::Colors(1))
                 .Add(4, Record(2000, 1, {1}))
                 .Add(4, Record(2000, 2, {5}))
                 .Add(4, Record(2000, 1, {2}))
                 .Build());
    EXPECT_EQ(Get(2000, 1), (Values{1}));
    ASSERT_EQ(Set(2000, 1, {7}), VESK_OK);
    EXPECT_EQ(Count().records, 3);
    EXPECT_EQ(Get(2000, 1), (Values{7}));
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);  // the last record fills the hole
    EXPECT_EQ(Get(2000, 1), (Values{2}));
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    EXPECT_EQ(Get(2000, 1), (Values{0}));
    EXPECT_EQ(Get(2000, 2), (Values{5}));
    EXPECT_EQ(Count().records, 1);
}

TEST_F(Records, ChangesThatSaveAndChangesThatDoNot) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool saves;
    } cases[] = {
        {"delete of an absent month", [] { VeskDataDelete(1990, 1); }, true},
        {"set with the same values", [] { Set(2000, 1, {1, 2}); }, true},
        {"refused set", [] { Set(2000, 1, {0, 0}); }, false},
        {"bad month delete", [] { VeskDataDelete(2000, 13); }, false},
        {"reads only", [] { Get(2000, 1); }, false},
    };
    for (const Case& c : cases) {
        OpenWith(File().Add(3, fixture::Colors(2)).Add(4, Record(2000, 1, {1, 2})).Build());
        std::remove(Path("data.vsk.old").c_str());
        c.change();
        ASSERT_EQ(VeskClose(1), VESK_OK) << c.what;
        EXPECT_EQ(fixture::Exists(Path("data.vsk.old")), c.saves) << c.what;
    }
}

}  // namespace
