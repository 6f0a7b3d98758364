// The Closed/Open lifecycle and the guards every function applies first.
#include <cstring>
#include <functional>

#include "support/library_test.h"

namespace {

using fixture::Bytes;

// Builds version 7, a zeroed limits section, two colours and one record for 2020/5 holding 11 and
// 12; tests compare a file on disk with a fresh call, so each call must build the same bytes.
Bytes SmallFile() {
    return fixture::File()
        .Add(1, fixture::Version(7))
        .Add(2, fixture::Limits(0, 0, 0, 0))
        .Add(3, fixture::Colors(2))
        .Add(4, fixture::Record(2020, 5, {11, 12}))
        .Build();
}

class Lifecycle : public LibraryTest {};

// Each test expects to begin with the library closed, though several end with a file still open.
TEST_F(Lifecycle, EveryFunctionButOpenNeedsAnOpenFileAndWritesNothing) {
    // The -100 sentinels, and the 0x5A fill below, show any write made through an output pointer.
    int32_t a = -100, b = -100, c = -100, d = -100;
    ColorEntry entry;
    std::memset(&entry, 0x5A, sizeof entry);
    int32_t values[20];
    std::fill(values, values + 20, -100);
    // Only the first two values are 1; the other eighteen are zero.
    const int32_t ones[20] = {1, 1};

    // Each case pairs a call with the name printed if it fails; the calls include a bad close
    // mode, month 13 and a null output.
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    } cases[] = {
        {"VeskClose(0)", [] { return VeskClose(0); }},
        {"VeskClose(1)", [] { return VeskClose(1); }},
        {"VeskClose(2)", [] { return VeskClose(2); }},
        {"VeskVersion", [&] { return VeskVersion(&a); }},
        {"VeskCount", [&] { return VeskCount(&a, &b); }},
        {"VeskLimit", [&] { return VeskLimit(&a, &b, &c, &d); }},
        {"VeskColorGet", [&] { return VeskColorGet(&a, &entry); }},
        {"VeskColorSet", [&] { return VeskColorSet(1, 1, &entry); }},
        {"VeskDataGet", [&] { return VeskDataGet(2020, 1, values); }},
        {"VeskDataSet", [&] { return VeskDataSet(2020, 1, ones); }},
        {"VeskDataDelete", [] { return VeskDataDelete(2020, 13); }},
        {"VeskDataNext", [&] { return VeskDataNext(&a, nullptr); }},
        {"VeskDataNext", [&] { return VeskDataNext(&a, &b); }},
    };
    // Every call gives VESK_E_NOT_OPEN, so the open check comes before the mode, month and pointer
    // checks.
    for (const Case& c : cases) EXPECT_EQ(c.call(), VESK_E_NOT_OPEN) << c.name;
    EXPECT_EQ(a, -100);
    EXPECT_EQ(b, -100);
    EXPECT_EQ(values[0], -100);
    EXPECT_EQ(static_cast<unsigned char>(entry.name[0]), 0x5A);
}

TEST_F(Lifecycle, OpenQueryAndClose) {
    std::string path = Write(SmallFile());
    // Mode 0 opens read-only.
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    int32_t version = 0;
    EXPECT_EQ(VeskVersion(&version), VESK_OK);
    EXPECT_EQ(version, 7);
    EXPECT_EQ(Count().records, 1);
    EXPECT_EQ(Count().colors, 2);
    // Limit gives the earliest year and month, then the latest; with one record both are 2020/5,
    // and the zeroed limits section plays no part.
    EXPECT_EQ(Limit(), (std::array<int32_t, 4>{2020, 5, 2020, 5}));
    EXPECT_EQ(VeskClose(0), VESK_OK);
    // After close the queries refuse again; one variable serves as both outputs since nothing is
    // written.
    EXPECT_EQ(VeskCount(&version, &version), VESK_E_NOT_OPEN);
}

TEST_F(Lifecycle, SecondOpenIsRefusedAndTheFirstStaysOpen) {
    std::string path = Write(SmallFile());
    // Mode 1 opens for writing; the deletion makes the open state differ from the file on disk.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    ASSERT_EQ(VeskDataDelete(2020, 5), VESK_OK);
    EXPECT_EQ(VeskOpen(path.c_str(), 0), VESK_E_ALREADY_OPEN);
    EXPECT_EQ(VeskOpen(nullptr, 7), VESK_E_ALREADY_OPEN);  // -4 comes before -9
    EXPECT_EQ(Count().records, 0);                          // the first file's state
    const int32_t v[2] = {1, 2};
    EXPECT_EQ(VeskDataSet(2021, 1, v), VESK_OK);  // still writable
}

// Only modes 0 and 1 are accepted; each refused mode leaves the library closed, so Count gives
// VESK_E_NOT_OPEN.
TEST_F(Lifecycle, BadModeOrNullPathLeavesTheLibraryClosed) {
    std::string path = Write(SmallFile());
    for (int32_t mode : {-1, 2, 100}) {
        EXPECT_EQ(VeskOpen(path.c_str(), mode), VESK_E_ARGUMENT) << mode;
        int32_t r, c;
        EXPECT_EQ(VeskCount(&r, &c), VESK_E_NOT_OPEN);
    }
    // A null path is an argument error and opens nothing, so the next close finds nothing open.
    EXPECT_EQ(VeskOpen(nullptr, 0), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskClose(0), VESK_E_NOT_OPEN);
    // After all the refusals a plain open still succeeds.
    EXPECT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
}

// Close with mode 2 reports VESK_E_ARGUMENT yet still closes the file, and the unsaved record for
// 2030/1 is dropped.
TEST_F(Lifecycle, CloseWithABadModeClosesAndSavesNothing) {
    std::string path = Write(SmallFile());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int32_t v[2] = {5, 6};
    ASSERT_EQ(VeskDataSet(2030, 1, v), VESK_OK);
    EXPECT_EQ(VeskClose(2), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskClose(0), VESK_E_NOT_OPEN);
    // The file keeps its bytes and no .old copy appears; these tests take that copy's absence as
    // the sign that no save ran.
    EXPECT_EQ(fixture::ReadFile(path), SmallFile());
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}

TEST_F(Lifecycle, CloseWithABadModeWhileClosedIsNotOpen) {
    // With nothing open, VESK_E_NOT_OPEN outranks the bad mode.
    EXPECT_EQ(VeskClose(2), VESK_E_NOT_OPEN);
}

TEST_F(Lifecycle, ReadOnlyFileRefusesChangesAndIsNeverSaved) {
    std::string path = Write(SmallFile());
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    const int32_t v[2] = {0, 0};
    EXPECT_EQ(VeskDataSet(2020, 13, v), VESK_E_READ_ONLY);  // -3 before -8 and -7
    // Month 0 is refused as read-only before any month check.
    EXPECT_EQ(VeskDataDelete(2020, 0), VESK_E_READ_ONLY);
    ColorEntry e{};
    std::memset(e.name, 'x', sizeof e.name);                 // a name the check would refuse
    // Colour index 0 and the unterminated name would fail their own checks, yet the read-only
    // refusal comes first.
    EXPECT_EQ(VeskColorSet(0, 1, &e), VESK_E_READ_ONLY);
    // Close with mode 1 succeeds on a read-only file but writes nothing.
    EXPECT_EQ(VeskClose(1), VESK_OK);
    EXPECT_EQ(fixture::ReadFile(path), SmallFile());
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}

TEST_F(Lifecycle, NullOutputsAreRefusedAndNothingIsWritten) {
    std::string path = Write(SmallFile());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    int32_t x = -100;
    EXPECT_EQ(VeskVersion(nullptr), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskCount(&x, nullptr), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskCount(nullptr, &x), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskLimit(&x, &x, &x, nullptr), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskLimit(nullptr, &x, &x, &x), VESK_E_ARGUMENT);
    // Each null output is refused before anything is written through the other pointers, so x
    // keeps its sentinel.
    EXPECT_EQ(x, -100);
    EXPECT_EQ(VeskDataGet(2020, 5, nullptr), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskDataGet(2020, 13, nullptr), VESK_E_MONTH);  // -8 before -9
    EXPECT_EQ(VeskDataSet(2020, 5, nullptr), VESK_E_ARGUMENT);
    // Month 0 gives VESK_E_MONTH before the null input is looked at.
    EXPECT_EQ(VeskDataSet(2020, 0, nullptr), VESK_E_MONTH);
    int32_t year = 0;
    EXPECT_EQ(VeskDataNext(&year, nullptr), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskDataNext(nullptr, &x), VESK_E_ARGUMENT);
    EXPECT_EQ(year, 0);
    EXPECT_EQ(x, -100);
    // The refused calls left the record for 2020/5 as loaded.
    EXPECT_EQ(Get(2020, 5), (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(VeskClose(1), VESK_OK);                   // nothing changed: no save
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}

TEST_F(Lifecycle, MonthAndYearOutsideTheFileFieldsAreRefused) {
    std::string path = Write(SmallFile());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int32_t v[2] = {1, 1};
    int32_t out[2] = {-100, -100};
    struct {
        int32_t year, month;
    } bad[] = {{2020, 0}, {2020, 13}, {2020, -1}, {-1, 5}, {65536, 5}, {INT32_MIN, 1}};
    // Years run 0..65535 and months 1..12; anything outside, down to INT32_MIN, is refused by
    // reads, writes and deletions alike.
    for (auto b : bad) {
        EXPECT_EQ(VeskDataGet(b.year, b.month, out), VESK_E_MONTH) << b.year << "/" << b.month;
        EXPECT_EQ(VeskDataSet(b.year, b.month, v), VESK_E_MONTH);
        EXPECT_EQ(VeskDataDelete(b.year, b.month), VESK_E_MONTH);
    }
    // Refused reads write nothing and refused deletions remove nothing.
    EXPECT_EQ(out[0], -100);
    EXPECT_EQ(Count().records, 1);
    EXPECT_EQ(VeskClose(1), VESK_OK);
    EXPECT_FALSE(fixture::Exists(path + ".old"));  // guards left dirty clear
    // The edges of the year range are storable.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    // Year 0 in January and year 65535 in December are the two ends of the key range.
    EXPECT_EQ(VeskDataSet(0, 1, v), VESK_OK);
    EXPECT_EQ(VeskDataSet(65535, 12, v), VESK_OK);
}

TEST_F(Lifecycle, FailedLoadLeavesTheLibraryOpenAndEmpty) {
    // First a file with everything, so that nothing of it may linger.
    std::string full = Write(SmallFile(), "full.vsk");
    ASSERT_EQ(VeskOpen(full.c_str(), 0), VESK_OK);
    ASSERT_EQ(VeskClose(0), VESK_OK);

    std::string missing = Path("missing.vsk");
    // A missing file gives VESK_E_FILE but leaves the library open, holding nothing of the file
    // loaded before.
    EXPECT_EQ(VeskOpen(missing.c_str(), 1), VESK_E_FILE);
    EXPECT_EQ(Count().records, 0);
    EXPECT_EQ(Count().colors, 0);
    // With no records the minimum stays at 9999/12 and the maximum at 0/1.
    EXPECT_EQ(Limit(), (std::array<int32_t, 4>{9999, 12, 0, 1}));
    int32_t version = -100, tag = -100;
    EXPECT_EQ(VeskVersion(&version), VESK_OK);
    // Version reads 0 when no version section was loaded.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_E_NO_COLOR_TABLE);
    // The library is still open, so another open is refused until it is closed.
    EXPECT_EQ(VeskOpen(full.c_str(), 0), VESK_E_ALREADY_OPEN);
    EXPECT_EQ(VeskClose(0), VESK_OK);
    EXPECT_EQ(VeskOpen(full.c_str(), 0), VESK_OK);
}

TEST_F(Lifecycle, EmptyFileAndFolderCannotBeOpened) {
    std::string empty = Write({}, "empty.vsk");
    // An empty file, a directory and an overlong path each give VESK_E_FILE, and each leaves the
    // library open, so the close succeeds.
    EXPECT_EQ(VeskOpen(empty.c_str(), 0), VESK_E_FILE);
    EXPECT_EQ(VeskClose(0), VESK_OK);
    EXPECT_EQ(VeskOpen(dir_.c_str(), 0), VESK_E_FILE);
    EXPECT_EQ(VeskClose(0), VESK_OK);
    std::string longName(5000, 'n');
    EXPECT_EQ(VeskOpen((dir_ + "/" + longName).c_str(), 0), VESK_E_FILE);
    EXPECT_EQ(VeskClose(0), VESK_OK);
}

}  // namespace
