// Reading, storing and deleting months, and how the limits follow them.
#include "support/library_test.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;
using Lim = std::array<int32_t, 4>;
using Values = std::vector<int32_t>;

// Fixture helpers that write a file's bytes under the test folder, open it, and store a month; the
// tests build files from kind 3 colour-table blocks and kind 4 month records.
class Records : public LibraryTest {
protected:
    // Mode 1 is the read-write open that the saving tests close with VeskClose(1); an ASSERT
    // failing here returns only from this helper, not from the calling test.
    void OpenWith(const Bytes& bytes, int32_t mode = 1) {
        ASSERT_EQ(VeskOpen(Write(bytes).c_str(), mode), VESK_OK);
    }
    // Opens a file that holds a colour table and no months, so every test that uses it starts with
    // zero records.
    void OpenEmpty(int colors = 2) { OpenWith(File().Add(3, fixture::Colors(colors)).Build()); }
    // Pads or cuts the values to exactly 20, so VeskDataSet can read as many values as the colour
    // count asks for without running past the vector; colours beyond the given values get zeros.
    static int32_t Set(int32_t year, int32_t month, Values v) {
        v.resize(20, 0);
        return VeskDataSet(year, month, v.data());
    }
};

// A month that is not stored reads as one zero per colour and returns VESK_OK; months 0 and 13 are
// refused with VESK_E_MONTH.
TEST_F(Records, AbsentMonthReadsAsZerosAndBadMonthLeavesTheArray) {
    OpenWith(File().Add(3, fixture::Colors(2)).Add(4, Record(2000, 3, {5, -6})).Build());
    EXPECT_EQ(Get(2000, 3), (Values{5, -6}));
    EXPECT_EQ(Get(2000, 4), (Values{0, 0}));
    int32_t out[2] = {-100, -100};
    EXPECT_EQ(VeskDataGet(2000, 13, out), VESK_E_MONTH);
    EXPECT_EQ(VeskDataGet(2000, 0, out), VESK_E_MONTH);
    // Still -100 after the refusals, so a refused month writes nothing into the caller's array.
    EXPECT_EQ(out[0], -100);
}

// A month whose values are all zero is never stored. A second set of the same month replaces its
// values in place, so the count stays at 1, and the extreme int32 values come back unchanged.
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
    // Month 13 with all zeros has both faults, and the month fault is the one reported.
    EXPECT_EQ(Set(2000, 13, {0, 0}), VESK_E_MONTH);     // -8 before -7
}

// With one colour only one value is read; a two-element read here would run past the one-element
// array.
TEST_F(Records, ValuesPastTheColourCountAreNotRead) {
    OpenEmpty(1);
    int32_t one[1] = {3};  // an array of exactly colorCount values
    EXPECT_EQ(VeskDataSet(2000, 1, one), VESK_OK);
    int32_t out[1] = {0};
    EXPECT_EQ(VeskDataGet(2000, 1, out), VESK_OK);
    EXPECT_EQ(out[0], 3);
}

// The file has a month record but no colour table, so each month holds zero values: no set can
// carry a nonzero value, and a get writes nothing, so a null pointer is accepted.
TEST_F(Records, WithoutColoursSetIsRefusedAndGetWritesNothing) {
    OpenWith(File().Add(4, Record(2000, 1, {})).Build());
    EXPECT_EQ(Set(2000, 1, {1}), VESK_E_NO_VALUES);
    EXPECT_EQ(VeskDataSet(2000, 1, nullptr), VESK_E_NO_VALUES);  // -7 before the pointer
    EXPECT_EQ(VeskDataGet(2000, 1, nullptr), VESK_OK);
    int32_t out = -100;
    EXPECT_EQ(VeskDataGet(2000, 1, &out), VESK_OK);
    EXPECT_EQ(out, -100);
}

// Limit() is {lowest year, its month, highest year, its month}; it starts at {9999, 12, 0, 1}.
// Setting a new month only ever lowers the first pair or raises the second; deleting or updating
// never moves either. Example: after 1995-06, a set of 1995-03 gives {1995, 3, 1995, 6}.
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
    // Each case opens its own empty file, so the limits start again from {9999, 12, 0, 1}.
    for (const Case& c : cases) {
        OpenEmpty();
        for (const Step& s : c.steps) {
            if (s.op == 's') {
                // Values {1, 1} are nonzero, so the set is never refused for holding all zeros.
                ASSERT_EQ(Set(s.year, s.month, {1, 1}), VESK_OK) << c.what;
            } else {
                ASSERT_EQ(VeskDataDelete(s.year, s.month), VESK_OK) << c.what;
            }
            EXPECT_EQ(Limit(), s.expected) << c.what << " after " << s.year << "/" << s.month;
        }
        // Closes without saving so the next case's OpenEmpty can open afresh.
        VeskClose(0);
    }
}

// The starting limits are read directly: a refused set of year -1 leaves them as they were.
TEST_F(Records, NegativeYearFromTheLoadDoesNotExistButLimitsStartWide) {
    // Loaded years are unsigned; a limits test with a year below 0 can only
    // come from the interface, which refuses it.
    OpenEmpty();
    EXPECT_EQ(Set(-1, 5, {1, 1}), VESK_E_MONTH);
    EXPECT_EQ(Limit(), (Lim{9999, 12, 0, 1}));
}

// With records 1, 2 and 3, deleting 1 moves the last record, 3, into slot 0, so the stored order
// becomes 3 then 2.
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
    // The saved file holds a 16-bit directory count at byte 76 and 8-byte entries from byte 78,
    // with entry 0 being the colour table; each record's month is read 2 bytes into the block its
    // entry points to.
    ASSERT_EQ(fixture::GetBE16(saved, 76), 3u);  // colour table and two records
    const size_t first = fixture::GetBE32(saved, 78 + 8 * 1);
    const size_t second = fixture::GetBE32(saved, 78 + 8 * 2);
    EXPECT_EQ(fixture::GetBE16(saved, first + 2), 3u);
    EXPECT_EQ(fixture::GetBE16(saved, second + 2), 2u);
}

// The file stores 2000-01 twice. Get and Set act on the first one, which is record 0; deleting it
// moves the last record, the second 2000-01 holding {2}, into slot 0, so that copy becomes
// visible.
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

// Whether VeskClose(1) wrote the file is judged by whether it left a data.vsk.old backup. Deleting
// an absent month and setting identical values both count as changes; a refused call or a plain
// read does not.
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
        // Removes any earlier backup so that the check after the close sees only what this close
        // made.
        std::remove(Path("data.vsk.old").c_str());
        c.change();
        ASSERT_EQ(VeskClose(1), VESK_OK) << c.what;
        EXPECT_EQ(fixture::Exists(Path("data.vsk.old")), c.saves) << c.what;
    }
}

// Walking the months held with VeskDataNext, as a host writes it: from 0, 0
// until VESK_END.
using Month = std::pair<int32_t, int32_t>;

// Walks the stored months and reports the number of VeskDataNext calls, including the final one
// that returns VESK_END.
std::vector<Month> Walk(int* calls = nullptr) {
    std::vector<Month> months;
    int32_t year = 0, month = 0;
    int n = 0;
    for (;;) {
        ++n;
        const int32_t r = VeskDataNext(&year, &month);
        if (r == VESK_END) break;
        EXPECT_EQ(r, VESK_OK);
        // Stops on an unexpected result or after 100 months, so a VeskDataNext that never advances
        // cannot loop forever.
        if (r != VESK_OK || months.size() > 100) break;
        months.emplace_back(year, month);
    }
    if (calls != nullptr) *calls = n;
    return months;
}

// The walk lists each stored month once, in year-then-month order. It includes months stored with
// all zeros and months in a file without colours, but leaves out months 0 and 13.
TEST_F(Records, AWalkListsEveryMonthHeldOnceInOrder) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<Month> months;
    } cases[] = {
        {"no months", File().Add(3, fixture::Colors(2)).Build(), {}},
        {"one month", File().Add(3, fixture::Colors(2)).Add(4, Record(2026, 11, {1, 2})).Build(), {{2026, 11}}},
        {"the first and the last month a file can hold",
         File().Add(3, fixture::Colors(2)).Add(4, Record(65535, 12, {1, 2})).Add(4, Record(0, 1, {3, 4})).Build(),
         {{0, 1}, {65535, 12}}},
        {"a month stored with all zeros is held",
         File().Add(3, fixture::Colors(2)).Add(4, Record(2000, 2, {0, 0})).Add(4, Record(2000, 1, {5, 5})).Build(),
         {{2000, 1}, {2000, 2}}},
        {"a month stored twice is listed once",
         File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 3, {1})).Add(4, Record(1999, 1, {2}))
             .Add(4, Record(2000, 3, {3})).Build(),
         {{1999, 1}, {2000, 3}}},
        {"months 0 and 13, which no call can read, are not listed",
         File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 0, {1})).Add(4, Record(2000, 13, {2}))
             .Add(4, Record(2000, 12, {3})).Build(),
         {{2000, 12}}},
        {"no colours", File().Add(4, Record(2000, 5, {})).Build(), {{2000, 5}}},
    };
    for (const Case& c : cases) {
        OpenWith(c.file, 0);
        int calls = 0;
        EXPECT_EQ(Walk(&calls), c.months) << c.what;
        // One call per month plus the call that returns VESK_END; for example, one month means two
        // calls.
        EXPECT_EQ(calls, static_cast<int>(c.months.size()) + 1) << c.what;
        ASSERT_EQ(VeskClose(0), VESK_OK);
    }
    // A walk reads what VeskDataGet reads: the first of a month stored twice.
    OpenWith(File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 3, {1})).Add(4, Record(2000, 3, {3})).Build(), 0);
    const std::vector<Month> months = Walk();
    ASSERT_EQ(months.size(), 1u);
    // The single month listed reads {1}, the first of its two stored copies.
    EXPECT_EQ(Get(months[0].first, months[0].second), (Values{1}));
}

// A walk that ends leaves the year and month as they were, and the earlier bad-month cause is
// cleared instead of being replaced by a failure.
TEST_F(Records, TheEndOfTheWalkWritesNothingAndIsNoFailure) {
    OpenWith(File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 3, {1})).Build(), 0);
    EXPECT_EQ(VeskDataGet(2000, 13, nullptr), VESK_E_MONTH);  // a cause to clear
    int32_t year = 2000, month = 3;
    EXPECT_EQ(VeskDataNext(&year, &month), VESK_END);
    EXPECT_EQ(std::make_pair(year, month), std::make_pair(2000, 3));
    EXPECT_EQ(VeskLastError(nullptr, 0), VESK_CAUSE_NONE);
    // Any year and month may be given; past the last year there is nothing.
    year = 65536, month = 1;
    EXPECT_EQ(VeskDataNext(&year, &month), VESK_END);
    year = -40, month = 99;
    // Out-of-range starting values are accepted; starting below every stored month, the walk
    // returns the first one, 2000-03.
    EXPECT_EQ(VeskDataNext(&year, &month), VESK_OK);
    EXPECT_EQ(std::make_pair(year, month), std::make_pair(2000, 3));
}

// Walks made after sets and deletes show the records as they are now, including a duplicate month
// uncovered by a delete.
TEST_F(Records, AWalkFollowsSetsAndDeletes) {
    OpenWith(File().Add(3, fixture::Colors(1)).Add(4, Record(0, 1, {1})).Add(4, Record(65535, 12, {2}))
                 .Add(4, Record(2000, 6, {3})).Add(4, Record(2000, 6, {4})).Build());
    ASSERT_EQ(Set(1990, 4, {5}), VESK_OK);
    ASSERT_EQ(Set(2000, 6, {6}), VESK_OK);   // changes the first 2000-06
    ASSERT_EQ(VeskDataDelete(0, 1), VESK_OK);
    EXPECT_EQ(Walk(), (std::vector<Month>{{1990, 4}, {2000, 6}, {65535, 12}}));
    ASSERT_EQ(VeskDataDelete(2000, 6), VESK_OK);  // the second 2000-06 is still held
    EXPECT_EQ(Walk(), (std::vector<Month>{{1990, 4}, {2000, 6}, {65535, 12}}));
    EXPECT_EQ(Get(2000, 6), (Values{4}));
    ASSERT_EQ(VeskDataDelete(2000, 6), VESK_OK);
    ASSERT_EQ(VeskDataDelete(65535, 12), VESK_OK);
    ASSERT_EQ(VeskDataDelete(1990, 4), VESK_OK);
    EXPECT_EQ(Walk(), (std::vector<Month>{}));
    ASSERT_EQ(Set(65535, 12, {7}), VESK_OK);
    EXPECT_EQ(Walk(), (std::vector<Month>{{65535, 12}}));

    // Deleting each month as the walk reaches it, and setting one ahead of
    // it, loses and repeats nothing: each call asks what comes after.
    for (int32_t y = 3000; y < 3010; ++y) ASSERT_EQ(Set(y, 2, {y}), VESK_OK);
    std::vector<Month> seen;
    int32_t year = 0, month = 0;
    while (VeskDataNext(&year, &month) == VESK_OK && seen.size() < 100) {
        seen.emplace_back(year, month);
        ASSERT_EQ(VeskDataDelete(year, month), VESK_OK);
        if (year == 3004) {
            ASSERT_EQ(Set(3007, 7, {1}), VESK_OK);
        }
    }
    // Ten months from 3000-02 to 3009-02, plus 3007-07 set while the walk is at 3004, plus
    // 65535-12, make 12. 3007-02 is at index 7 and the added 3007-07 follows it at index 8; all of
    // them are deleted by the end.
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[7], (Month{3007, 2}));
    EXPECT_EQ(seen[8], (Month{3007, 7}));
    EXPECT_EQ(seen[11], (Month{65535, 12}));
    EXPECT_EQ(Count().records, 0);
}

// Ten zero bytes fail to load, yet the library stays usable afterwards with no months and no
// colours.
TEST_F(Records, AFailedLoadHoldsNoMonthsToWalk) {
    ASSERT_EQ(VeskOpen(Write(Bytes(10, 0)).c_str(), 1), VESK_E_READ);
    int32_t year = 0, month = 0;
    EXPECT_EQ(VeskDataNext(&year, &month), VESK_END);
    // The empty values are padded to zeros, but with no colours the set is refused.
    ASSERT_EQ(Set(2024, 1, {}), VESK_E_NO_VALUES);  // no colours yet
    ColorEntry color{};
    // After this colour call, a set of one nonzero value is accepted and can be walked.
    ASSERT_EQ(VeskColorSet(0, 1, &color), VESK_OK);
    ASSERT_EQ(Set(2024, 1, {9}), VESK_OK);
    EXPECT_EQ(Walk(), (std::vector<Month>{{2024, 1}}));
}

}  // namespace
