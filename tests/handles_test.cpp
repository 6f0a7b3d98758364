// Several files held at once through handles, through the shared library
// (the DLL under test on Windows) and its exports only: handles that name no
// open file, each handle function against its classic twin, the host's
// array lengths, writers and readers of one file, the classic functions
// beside handles, threads on one handle and on many, and fork.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "VeskData.h"
#include "support/fixture.h"

namespace {

using fixture::Bytes;

// A file of colors colours holding months 1..months of 2000; every value
// tells the file, the month and the colour it belongs to.
int32_t Mark(int file, int month, int color) { return file * 10000 + month * 100 + color; }

// Builds a colour table of colors entries and then one tag-4 record per month: a big-endian 16-bit
// year and 16-bit month, followed by one 32-bit value per colour. For example, Marked(1, 3) stores
// 10201 for month 2, colour 1.
Bytes Marked(int file, int colors, int months = 3) {
    fixture::File built;
    built.Add(3, fixture::Colors(colors));
    for (int month = 1; month <= months; ++month) {
        fixture::Bytes record;
        fixture::PutBE16(record, 2000);
        fixture::PutBE16(record, static_cast<uint32_t>(month));
        // Mark keeps file, month and colour apart only while colour and month stay below 100;
        // these tests use at most 20 colours and 12 months.
        for (int color = 0; color < colors; ++color) fixture::PutBE32(record, static_cast<uint32_t>(Mark(file, month, color)));
        built.Add(4, record);
    }
    return built.Build();
}

// Passing a null buffer of length zero reads only the cause of the calling thread's last call, and
// copies no message.
int32_t Cause() { return VeskLastError(nullptr, 0); }

// Compared whole against the classic twin's message, so any difference in wording shows up.
std::string Message() {
    char message[512];
    VeskLastError(message, sizeof message);
    return message;
}

// The test never follows these pointers; it only hands them to the library. The value 7 also
// serves as a sentinel that shows whether an out-parameter was written.
VeskFile* MadeUp(uintptr_t value) { return reinterpret_cast<VeskFile*>(value); }

class Handles : public ::testing::Test {
protected:
    // Each test gets a directory named after the test plus a random number, so repeated or
    // parallel runs do not meet each other's files.
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("vesk_handles_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    // VeskClose(0) closes the default file without saving if a test left it open. The error_code
    // keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        VeskClose(0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = Path(name);
        fixture::WriteFile(path, bytes);
        return path;
    }
    // A handle on path, or a failed test.
    static VeskFile* Open(const std::string& path, int32_t mode) {
        // Uses EXPECT rather than ASSERT because a static helper that returns a value cannot
        // ASSERT. On failure it returns whatever the library wrote, which may be null.
        VeskFile* file = nullptr;
        EXPECT_EQ(VeskFileOpen(path.c_str(), mode, &file), VESK_OK) << path << ": " << Message();
        EXPECT_NE(file, nullptr);
        return file;
    }
    // The values of one month through a handle, as many as the file has colours.
    static std::vector<int32_t> Values(VeskFile* file, int32_t month) {
        int32_t records = 0, colors = 0;
        EXPECT_EQ(VeskFileCount(file, &records, &colors), VESK_OK);
        // One slot more than the colour count, all set to -1, is passed with the length colors. If
        // the last slot changes, the library wrote past the length it was given: with 3 colours,
        // slot 3 must still hold -1.
        std::vector<int32_t> values(static_cast<size_t>(colors) + 1, -1);
        EXPECT_EQ(VeskFileDataGet(file, 2000, month, values.data(), colors), VESK_OK);
        EXPECT_EQ(values.back(), -1) << "written past the colour count";
        values.pop_back();
        return values;
    }
    // The values Marked stored for that file and month, one per colour.
    static std::vector<int32_t> Expected(int file, int colors, int month) {
        std::vector<int32_t> values;
        for (int color = 0; color < colors; ++color) values.push_back(Mark(file, month, color));
        return values;
    }

    std::filesystem::path dir_;
};

// ---- handles that name no open file ---------------------------------------

// Every handle function given handle: -1 with its cause, and nothing written.
void ExpectNotOpen(VeskFile* handle, const std::string& what) {
    // The sentinels -100 and 0x5A show afterwards that no call wrote through its out-parameters.
    int32_t a = -100, b = -100, c = -100, d = -100;
    ColorEntry entry;
    std::memset(&entry, 0x5A, sizeof entry);
    int32_t values[20];
    std::fill(values, values + 20, -100);
    // Every argument except the handle is usable (real pointers, month 1, length 20, values that
    // are not all zero), so each call can fail only on the handle.
    const int32_t ones[20] = {1, 1, 1};
    struct Case {
        const char* name;
        std::function<int32_t()> call;
    } cases[] = {
        {"VeskFileClose(0)", [&] { return VeskFileClose(handle, 0); }},
        {"VeskFileClose(1)", [&] { return VeskFileClose(handle, 1); }},
        {"VeskFileVersion", [&] { return VeskFileVersion(handle, &a); }},
        {"VeskFileCount", [&] { return VeskFileCount(handle, &a, &b); }},
        {"VeskFileLimit", [&] { return VeskFileLimit(handle, &a, &b, &c, &d); }},
        {"VeskFileColorGet", [&] { return VeskFileColorGet(handle, &a, &entry, 1); }},
        {"VeskFileColorSet", [&] { return VeskFileColorSet(handle, 1, 1, &entry); }},
        {"VeskFileDataGet", [&] { return VeskFileDataGet(handle, 2000, 1, values, 20); }},
        {"VeskFileDataSet", [&] { return VeskFileDataSet(handle, 2000, 1, ones, 20); }},
        {"VeskFileDataDelete", [&] { return VeskFileDataDelete(handle, 2000, 1); }},
        {"VeskFileDataNext", [&] { return VeskFileDataNext(handle, &a, &b); }},
    };
    // Each call must answer VESK_E_NOT_OPEN and leave VESK_CAUSE_NOT_OPEN as the thread's cause.
    for (const Case& call : cases) {
        EXPECT_EQ(call.call(), VESK_E_NOT_OPEN) << what << ", " << call.name;
        EXPECT_EQ(Cause(), VESK_CAUSE_NOT_OPEN) << what << ", " << call.name;
    }
    EXPECT_EQ(a, -100) << what;
    EXPECT_EQ(b, -100) << what;
    EXPECT_EQ(values[0], -100) << what;
    EXPECT_EQ(static_cast<unsigned char>(entry.name[0]), 0x5A) << what;
}

TEST_F(Handles, EveryFunctionAnswersNotOpenForAHandleThatNamesNoOpenFile) {
    const std::string path = Write("a.vsk", Marked(1, 3));
    // One file stays open throughout, so that slots are there to be named.
    VeskFile* open = Open(path, 1);
    // A handle the library really gave out, now closed: the case closest to a live one.
    VeskFile* closed = Open(path, 0);
    ASSERT_EQ(VeskFileClose(closed, 0), VESK_OK);
    // These are real, readable addresses that were never handles.
    int32_t local = 0;
    const std::unique_ptr<int> heap(new int(0));
    const struct {
        const char* what;
        VeskFile* handle;
    } cases[] = {
        {"null", nullptr},
        {"closed", closed},
        {"1", MadeUp(1)},
        {"0xFFFF", MadeUp(0xFFFF)},
        {"all ones", MadeUp(~uintptr_t{0})},
        {"the open handle plus one", MadeUp(reinterpret_cast<uintptr_t>(open) + 1)},
        {"an address on the stack", reinterpret_cast<VeskFile*>(&local)},
        {"an address on the heap", reinterpret_cast<VeskFile*>(heap.get())},
    };
    for (const auto& c : cases) ExpectNotOpen(c.handle, c.what);
    // None of it reached the open file: it is as it was, and still open.
    EXPECT_EQ(Values(open, 2), Expected(1, 3, 2));
    // The test made no change through open, so this save must leave no backup; a .old file would
    // mean one of the bad handles reached the file.
    EXPECT_EQ(VeskFileClose(open, 1), VESK_OK);
    EXPECT_FALSE(fixture::Exists(path + ".old")) << "a bad handle's set or delete reached the file";
    // Once closed with a save, the same handle answers like all the made-up ones.
    ExpectNotOpen(open, "closed after a save");
}

// A closed handle stays closed: more opens than a slot has generations in a
// 32-bit process (65,534) never give out a handle twice, nor bring back one.
TEST_F(Handles, AHandleIsNeverGivenOutTwice) {
    const std::string missing = Path("missing.vsk");
    std::set<uintptr_t> seen;
    VeskFile* first = nullptr;
    VeskFile* kept = Open(Write("kept.vsk", Marked(2, 1)), 0);
    // 70,000 rounds is more than the 65,534 generations a slot has in a 32-bit process, so any
    // reuse of a handle value would show up here.
    for (int round = 0; round < 70000; ++round) {
        VeskFile* file = nullptr;
        // A missing file still makes a handle, open and empty: the cheapest open.
        ASSERT_EQ(VeskFileOpen(missing.c_str(), round % 2, &file), VESK_E_FILE);
        // insert reports false for a value already in the set, which means the same handle was
        // given out a second time.
        ASSERT_TRUE(seen.insert(reinterpret_cast<uintptr_t>(file)).second) << "given out twice, round " << round;
        if (round == 0) first = file;
        ASSERT_EQ(VeskFileClose(file, 0), VESK_OK);
    }
    // After 69,999 later handles, the first one still names no open file.
    ExpectNotOpen(first, "the first of 70,000");
    // The handle opened before all that churn still reads its own figures.
    EXPECT_EQ(Values(kept, 1), Expected(2, 1, 1));
    EXPECT_EQ(VeskFileClose(kept, 0), VESK_OK);
}

// ---- each handle function against its classic twin ------------------------

// One situation, met by a classic function on the default file and by its
// twin on a handle opened the same way.
struct Twin {
    // The mode that both the default file and the handle are opened with.
    const char* name;
    int32_t mode;
    // Runs on the default file; the test records its result, cause and message.
    std::function<int32_t()> classic;
    // Runs on a handle, and must repeat all three exactly.
    std::function<int32_t(VeskFile*)> handle;
};

TEST_F(Handles, EachFunctionAnswersAsItsClassicTwinDoes) {
    const std::string path = Write("a.vsk", Marked(1, 3));
    // This file holds only a version record and no colour table.
    const std::string noColors = Write("none.vsk", fixture::File().Add(1, fixture::Version(2)).Build());
    // This file holds two colour tables, the second with two colours.
    const std::string twoTables =
        Write("two.vsk", fixture::File().Add(3, fixture::Colors(1)).Add(3, fixture::Colors(2)).Build());
    int32_t a = 0, b = 0, c = 0, values[20] = {};
    const int32_t zeros[20] = {}, ones[20] = {1, 2, 3};
    ColorEntry entries[21];
    std::memset(entries, 0, sizeof entries);
    ColorEntry unterminated[1];
    // The name is filled with 'x' so that it has no terminator; only word0 and word1 are zeroed.
    std::memset(unterminated, 'x', sizeof unterminated);
    unterminated[0].word0 = unterminated[0].word1 = 0;
    // Handle calls that take an array length pass 20, so the length plays no part in any twin's
    // answer.
    const std::vector<Twin> twins = {
        {"Version, null", 0, [&] { return VeskVersion(nullptr); }, [&](VeskFile* f) { return VeskFileVersion(f, nullptr); }},
        {"Count, null", 0, [&] { return VeskCount(&a, nullptr); }, [&](VeskFile* f) { return VeskFileCount(f, &a, nullptr); }},
        {"Limit, null", 0, [&] { return VeskLimit(&a, &b, &c, nullptr); },
         [&](VeskFile* f) { return VeskFileLimit(f, &a, &b, &c, nullptr); }},
        {"ColorGet, null tag", 0, [&] { return VeskColorGet(nullptr, entries); },
         [&](VeskFile* f) { return VeskFileColorGet(f, nullptr, entries, 20); }},
        {"ColorGet, null entries", 0, [&] { return VeskColorGet(&a, nullptr); },
         [&](VeskFile* f) { return VeskFileColorGet(f, &a, nullptr, 20); }},
        {"ColorSet, read-only", 0, [&] { return VeskColorSet(0, 1, entries); },
         [&](VeskFile* f) { return VeskFileColorSet(f, 0, 1, entries); }},
        {"ColorSet, 21 colours", 1, [&] { return VeskColorSet(0, 21, entries); },
         [&](VeskFile* f) { return VeskFileColorSet(f, 0, 21, entries); }},
        {"ColorSet, null", 1, [&] { return VeskColorSet(0, 2, nullptr); },
         [&](VeskFile* f) { return VeskFileColorSet(f, 0, 2, nullptr); }},
        {"ColorSet, a name without its terminator", 1, [&] { return VeskColorSet(0, 1, unterminated); },
         [&](VeskFile* f) { return VeskFileColorSet(f, 0, 1, unterminated); }},
        {"DataGet, month 13", 0, [&] { return VeskDataGet(2000, 13, values); },
         [&](VeskFile* f) { return VeskFileDataGet(f, 2000, 13, values, 20); }},
        {"DataGet, year 65536", 0, [&] { return VeskDataGet(65536, 1, values); },
         [&](VeskFile* f) { return VeskFileDataGet(f, 65536, 1, values, 20); }},
        {"DataGet, null", 0, [&] { return VeskDataGet(2000, 1, nullptr); },
         [&](VeskFile* f) { return VeskFileDataGet(f, 2000, 1, nullptr, 20); }},
        {"DataSet, read-only before the month", 0, [&] { return VeskDataSet(2000, 0, ones); },
         [&](VeskFile* f) { return VeskFileDataSet(f, 2000, 0, ones, 20); }},
        {"DataSet, month 0", 1, [&] { return VeskDataSet(2000, 0, ones); },
         [&](VeskFile* f) { return VeskFileDataSet(f, 2000, 0, ones, 20); }},
        {"DataSet, all zero", 1, [&] { return VeskDataSet(2000, 1, zeros); },
         [&](VeskFile* f) { return VeskFileDataSet(f, 2000, 1, zeros, 20); }},
        {"DataSet, null", 1, [&] { return VeskDataSet(2000, 1, nullptr); },
         [&](VeskFile* f) { return VeskFileDataSet(f, 2000, 1, nullptr, 20); }},
        {"DataSet, a new month", 1, [&] { return VeskDataSet(2001, 1, ones); },
         [&](VeskFile* f) { return VeskFileDataSet(f, 2001, 1, ones, 20); }},
        {"DataDelete, read-only before the month", 0, [&] { return VeskDataDelete(2000, 13); },
         [&](VeskFile* f) { return VeskFileDataDelete(f, 2000, 13); }},
        {"DataDelete, month 13", 1, [&] { return VeskDataDelete(2000, 13); },
         [&](VeskFile* f) { return VeskFileDataDelete(f, 2000, 13); }},
        {"DataNext, null", 0, [&] { return VeskDataNext(nullptr, &b); },
         [&](VeskFile* f) { return VeskFileDataNext(f, nullptr, &b); }},
        {"DataNext, past the last month", 0, [&] { a = 2000, b = 3; return VeskDataNext(&a, &b); },
         [&](VeskFile* f) { a = 2000, b = 3; return VeskFileDataNext(f, &a, &b); }},
        {"Close, mode 2", 1, [&] { return VeskClose(2); }, [&](VeskFile* f) { return VeskFileClose(f, 2); }},
        {"Close, a save", 1, [&] { VeskDataDelete(2000, 1); return VeskClose(1); },
         [&](VeskFile* f) { VeskFileDataDelete(f, 2000, 1); return VeskFileClose(f, 1); }},
    };
    // The file is rewritten before each side so that both sides start from the same bytes,
    // whatever the other side saved or changed.
    for (const Twin& twin : twins) {
        fixture::WriteFile(path, Marked(1, 3));
        ASSERT_EQ(VeskOpen(path.c_str(), twin.mode), VESK_OK);
        const int32_t classic = twin.classic();
        const int32_t classicCause = Cause();
        const std::string classicMessage = Message();
        // Closes without saving, whatever the classic call changed.
        VeskClose(0);

        fixture::WriteFile(path, Marked(1, 3));
        VeskFile* file = Open(path, twin.mode);
        EXPECT_EQ(twin.handle(file), classic) << twin.name;
        EXPECT_EQ(Cause(), classicCause) << twin.name;
        EXPECT_EQ(Message(), classicMessage) << twin.name;
        VeskFileClose(file, 0);
    }

    // Files that hold no colours, or two colour tables.
    for (const std::string& odd : {noColors, twoTables}) {
        ASSERT_EQ(VeskOpen(odd.c_str(), 1), VESK_OK);
        VeskFile* file = Open(odd, 0);
        EXPECT_EQ(VeskColorGet(&a, entries), VeskFileColorGet(file, &a, entries, 20)) << odd;
        EXPECT_EQ(VeskDataGet(2000, 1, nullptr), VeskFileDataGet(file, 2000, 1, nullptr, 0)) << odd;
        EXPECT_EQ(VeskFileClose(file, 0), VESK_OK);
        // A second writer in this process, open and empty.
        file = nullptr;
        // A second writer is refused with VESK_E_FILE and cause IN_USE, but still receives a
        // handle that must be closed.
        EXPECT_EQ(VeskFileOpen(odd.c_str(), 1, &file), VESK_E_FILE) << odd;
        EXPECT_EQ(Cause(), VESK_CAUSE_IN_USE) << odd;
        EXPECT_EQ(VeskFileClose(file, 0), VESK_OK) << odd;
        VeskClose(0);
    }
}

TEST_F(Handles, AnOpenAnswersAsTheClassicOpenAndMakesAHandleWhereItLeavesAFileOpen) {
    // An empty file and a three-byte file, which need separate causes.
    const Bytes sound = Marked(1, 2), empty, malformed = {1, 2, 3};
    const struct {
        const char* what;
        const Bytes* bytes;  // null: no file at the path
        int32_t mode;
        int32_t result;
        int32_t cause;
        bool handle;  // one is made, open and empty, and must be closed
    } cases[] = {
        {"a data file", &sound, 0, VESK_OK, VESK_CAUSE_NONE, true},
        {"a data file, read-write", &sound, 1, VESK_OK, VESK_CAUSE_NONE, true},
        {"no file", nullptr, 0, VESK_E_FILE, VESK_CAUSE_MISSING, true},
        {"no file, read-write", nullptr, 1, VESK_E_FILE, VESK_CAUSE_MISSING, true},
        {"an empty file", &empty, 0, VESK_E_FILE, VESK_CAUSE_EMPTY, true},
        {"three bytes", &malformed, 1, VESK_E_READ, VESK_CAUSE_MALFORMED, true},
        {"mode 2", &sound, 2, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, false},
        {"mode -1", &sound, -1, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, false},
    };
    // The file is removed before each case, so the case with a null bytes pointer finds nothing at
    // the path.
    for (const auto& c : cases) {
        const std::string path = Path("open.vsk");
        std::filesystem::remove(path);
        if (c.bytes != nullptr) fixture::WriteFile(path, *c.bytes);
        // The classic open's result is checked here and its message kept. VeskClose(0) follows
        // even after a failure, since a failed open can leave the default file open and empty.
        EXPECT_EQ(VeskOpen(path.c_str(), c.mode), c.result) << c.what;
        const std::string classicMessage = Message();
        VeskClose(0);
        // Pre-set to 7 so the test can see whether the open wrote a handle.
        VeskFile* file = MadeUp(7);
        EXPECT_EQ(VeskFileOpen(path.c_str(), c.mode, &file), c.result) << c.what;
        EXPECT_EQ(Cause(), c.cause) << c.what;
        EXPECT_EQ(Message(), classicMessage) << c.what;
        if (!c.handle) {
            // Opens refused for their mode write no handle at all.
            EXPECT_EQ(file, MadeUp(7)) << c.what << ": written without a handle";
            continue;
        }
        int32_t records = -1, colors = -1;
        ASSERT_EQ(VeskFileCount(file, &records, &colors), VESK_OK) << c.what;
        if (c.result != VESK_OK) {
            // Both counts start at -1. A sum of 0 on a failed open means the handle came back with
            // no records and no colours.
            EXPECT_EQ(records + colors, 0) << c.what << ": not empty";
        }
        EXPECT_EQ(VeskFileClose(file, 0), VESK_OK) << c.what;
    }
    VeskFile* file = MadeUp(7);
    // A null path or a null out-pointer is refused as an argument error, and the out-pointer stays
    // untouched.
    EXPECT_EQ(VeskFileOpen(nullptr, 0, &file), VESK_E_ARGUMENT);
    EXPECT_EQ(file, MadeUp(7));
    EXPECT_EQ(VeskFileOpen(Path("open.vsk").c_str(), 0, nullptr), VESK_E_ARGUMENT);
    EXPECT_EQ(Cause(), VESK_CAUSE_BAD_ARGUMENT);
}

// ---- the host's array lengths ------------------------------------------------

TEST_F(Handles, AnArrayShorterThanTheColourCountIsRefusedAndNothingIsWritten) {
    const std::string path = Write("a.vsk", Marked(1, 3));
    VeskFile* file = Open(path, 1);
    const struct {
        const char* what;
        int32_t length;
        int32_t result;
    } lengths[] = {
        {"0", 0, VESK_E_NO_ROOM},         {"2", 2, VESK_E_NO_ROOM},   {"3", 3, VESK_OK},
        {"20", 20, VESK_OK},              {"-1", -1, VESK_E_ARGUMENT}, {"INT32_MIN", INT32_MIN, VESK_E_ARGUMENT},
    };
    for (const auto& c : lengths) {
        ColorEntry entries[20];
        // The 0x5A fill shows which entries the call wrote. On success entry 3 must stay
        // unwritten; on refusal entry 0 and the tag must stay unwritten.
        std::memset(entries, 0x5A, sizeof entries);
        int32_t tag = -100;
        EXPECT_EQ(VeskFileColorGet(file, &tag, entries, c.length), c.result) << "ColorGet, " << c.what;
        if (c.result == VESK_OK) {
            EXPECT_STREQ(entries[2].name, "c2") << c.what;
            EXPECT_EQ(static_cast<unsigned char>(entries[3].name[0]), 0x5A) << c.what;
        } else {
            EXPECT_EQ(tag, -100) << c.what;
            EXPECT_EQ(static_cast<unsigned char>(entries[0].name[0]), 0x5A) << c.what;
            EXPECT_EQ(Cause(), c.result == VESK_E_NO_ROOM ? VESK_CAUSE_NO_ROOM : VESK_CAUSE_BAD_ARGUMENT) << c.what;
        }
        if (c.length == 2) {
            // The message states both numbers, the buffer's length and the file's colour count.
            EXPECT_EQ(Message(), "the buffer holds 2 entries, the file has 3 colours");
        }

        int32_t values[20];
        std::fill(values, values + 20, -100);
        EXPECT_EQ(VeskFileDataGet(file, 2000, 1, values, c.length), c.result) << "DataGet, " << c.what;
        EXPECT_EQ(values[0], c.result == VESK_OK ? Mark(1, 1, 0) : -100) << c.what;
        EXPECT_EQ(values[3], -100) << c.what;

        // On success month 2 becomes 7, 8, 9; on refusal it keeps the values Marked stored.
        const int32_t set[20] = {7, 8, 9};
        EXPECT_EQ(VeskFileDataSet(file, 2000, 2, set, c.length), c.result) << "DataSet, " << c.what;
        const std::vector<int32_t> stored = c.result == VESK_OK ? std::vector<int32_t>{7, 8, 9} : Expected(1, 3, 2);
        EXPECT_EQ(Values(file, 2), stored) << c.what;
        // Puts month 2 back each round, so that the next length is tested against Marked's values.
        ASSERT_EQ(VeskFileDataSet(file, 2000, 2, Expected(1, 3, 2).data(), 3), VESK_OK);
    }
    // Closing without a save throws away the round's changes.
    EXPECT_EQ(VeskFileClose(file, 0), VESK_OK);

    // No colours: nothing to write, whatever the length.
    const std::string none = Write("none.vsk", fixture::File().Add(3, fixture::Colors(0)).Build());
    file = Open(none, 0);
    int32_t tag = -1;
    EXPECT_EQ(VeskFileColorGet(file, &tag, nullptr, 0), VESK_OK);
    EXPECT_EQ(VeskFileDataGet(file, 2000, 1, nullptr, 0), VESK_OK);
    EXPECT_EQ(VeskFileClose(file, 0), VESK_OK);
}

// ---- writers, readers and the default file ---------------------------------

TEST_F(Handles, OneWriterPerFileAndAnyNumberOfReaders) {
    const std::string path = Write("a.vsk", Marked(1, 2));
    const Bytes before = fixture::ReadFile(path);
    VeskFile* writer = Open(path, 1);

    VeskFile* second = nullptr;
    // The file already has a writer, so this open is refused. It still makes a handle, which the
    // next line requires.
    EXPECT_EQ(VeskFileOpen(path.c_str(), 1, &second), VESK_E_FILE);
    EXPECT_EQ(Cause(), VESK_CAUSE_IN_USE);
    ASSERT_NE(second, nullptr);
    // Open and empty: its colours and a month, which it may not save.
    const int32_t five[2] = {5, 5};
    ColorEntry colors[2];
    std::memset(colors, 0, sizeof colors);
    // The refused writer may change its empty copy in memory, but the save below is refused with
    // the same cause.
    EXPECT_EQ(VeskFileColorSet(second, 0, 2, colors), VESK_OK);
    EXPECT_EQ(VeskFileDataSet(second, 2000, 1, five, 2), VESK_OK);
    EXPECT_EQ(VeskFileClose(second, 1), VESK_E_FILE) << "the second writer saved";
    EXPECT_EQ(Cause(), VESK_CAUSE_IN_USE);
    EXPECT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE) << "the default file as a second writer";
    EXPECT_EQ(Cause(), VESK_CAUSE_IN_USE);
    // Closes the default file, which the refused open above left open and empty.
    EXPECT_EQ(VeskClose(0), VESK_OK);
    // None of the refused writers changed a byte of the file.
    EXPECT_EQ(fixture::ReadFile(path), before);

    std::vector<VeskFile*> readers;
    // Five reader handles and the read-only default file all sit beside the one writer.
    for (int i = 0; i < 5; ++i) readers.push_back(Open(path, 0));
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    for (VeskFile* reader : readers) EXPECT_EQ(Values(reader, 3), Expected(1, 2, 3));

    EXPECT_EQ(VeskFileDataSet(writer, 2000, 3, five, 2), VESK_OK);
    // The writer saves month 3 as 5, 5 while all six readers stay open.
    EXPECT_EQ(VeskFileClose(writer, 1), VESK_OK);
    // Readers keep what they read; a writer gets in once the first is gone.
    for (VeskFile* reader : readers) EXPECT_EQ(Values(reader, 3), Expected(1, 2, 3));
    // A new writer is let in once the first has closed, and it sees the saved 5, 5.
    writer = Open(path, 1);
    EXPECT_EQ(Values(writer, 3), (std::vector<int32_t>{5, 5}));
    EXPECT_EQ(VeskFileClose(writer, 0), VESK_OK);
    for (VeskFile* reader : readers) EXPECT_EQ(VeskFileClose(reader, 0), VESK_OK);
}

TEST_F(Handles, TheClassicFunctionsKeepTheirOwnFileBesideHandles) {
    const std::string a = Write("a.vsk", Marked(1, 2)), b = Write("b.vsk", Marked(2, 3));
    // The default file writes a, while the handles write b and read a.
    ASSERT_EQ(VeskOpen(a.c_str(), 1), VESK_OK);
    VeskFile* onB = Open(b, 1);
    VeskFile* onA = Open(a, 0);
    // The default file is already open, so VeskOpen refuses with ALREADY_OPEN; the two handles did
    // not count as it.
    EXPECT_EQ(VeskOpen(b.c_str(), 0), VESK_E_ALREADY_OPEN) << "handles do not open the default file";

    int32_t values[20] = {};
    ASSERT_EQ(VeskDataGet(2000, 1, values), VESK_OK);
    EXPECT_EQ(std::vector<int32_t>(values, values + 2), Expected(1, 2, 1));
    EXPECT_EQ(Values(onB, 1), Expected(2, 3, 1));
    EXPECT_EQ(Values(onA, 1), Expected(1, 2, 1));

    // Changes stay with their own file.
    const int32_t sevens[3] = {7, 7, 7};
    // Sets month 1 in the default file's memory; a has 2 colours, so two sevens are what gets
    // kept.
    ASSERT_EQ(VeskDataSet(2000, 1, sevens), VESK_OK);
    EXPECT_EQ(Values(onA, 1), Expected(1, 2, 1));
    ASSERT_EQ(VeskFileDataDelete(onB, 2000, 2), VESK_OK);
    int32_t records = 0, colors = 0;
    // a still has its 3 months, so deleting a month from b through its handle left a's count
    // alone.
    ASSERT_EQ(VeskCount(&records, &colors), VESK_OK);
    EXPECT_EQ(records, 3);

    // Closing one closes no other.
    EXPECT_EQ(VeskFileClose(onB, 1), VESK_OK);
    ASSERT_EQ(VeskDataGet(2000, 1, values), VESK_OK);
    EXPECT_EQ(values[0], 7);
    // Saving a through the default file does not change what the reader handle on a already holds.
    EXPECT_EQ(VeskClose(1), VESK_OK);
    EXPECT_EQ(Values(onA, 1), Expected(1, 2, 1));
    EXPECT_EQ(VeskFileClose(onA, 0), VESK_OK);

    // Reopened, both files hold what their own writer saved: a's month 1 is 7, 7, and b is down to
    // 2 months.
    onA = Open(a, 0);
    onB = Open(b, 0);
    EXPECT_EQ(Values(onA, 1), (std::vector<int32_t>{7, 7}));
    ASSERT_EQ(VeskFileCount(onB, &records, &colors), VESK_OK);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(VeskFileClose(onA, 0), VESK_OK);
    EXPECT_EQ(VeskFileClose(onB, 0), VESK_OK);
}

// ---- threads -----------------------------------------------------------------

// Memory whose end is followed by a page that may not be touched, so that a
// write past the end of an array placed there stops the test at once.
class GuardedMemory {
public:
    explicit GuardedMemory(size_t bytes) {
#if defined(_WIN32)
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
        // Rounds up to whole pages: with 4096-byte pages, 80 bytes take one usable page, and a
        // second page follows as the guard.
        usable_ = (bytes + page_ - 1) / page_ * page_;
#if defined(_WIN32)
        base_ = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, usable_ + page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD was = 0;
        // If the guard page cannot be protected, ok() reports false and the test stops.
        if (base_ != nullptr && !VirtualProtect(base_ + usable_, page_, PAGE_NOACCESS, &was)) base_ = nullptr;
#else
        void* mapped = mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
        if (base_ != nullptr && mprotect(base_ + usable_, page_, PROT_NONE) != 0) base_ = nullptr;
#endif
    }
    ~GuardedMemory() {
#if defined(_WIN32)
        if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
        // Frees the usable pages together with the guard page.
        if (base_ != nullptr) munmap(base_, usable_ + page_);
#endif
    }
    bool ok() const { return base_ != nullptr; }
    // count Ts that end where the guard page begins.
    template <typename T>
    T* Last(size_t count) const {
        // The count elements end exactly where the guard page begins. For example,
        // Last<int32_t>(3) is base_ + usable_ - 12, and a count of 0 points at the guard itself.
        return reinterpret_cast<T*>(base_ + usable_ - count * sizeof(T));
    }

private:
    size_t page_ = 0, usable_ = 0;
    unsigned char* base_ = nullptr;
};

// One thread changes the colour count between 1 and 20 while another sizes
// its arrays from VeskFileCount and fills them: an array the count outgrew
// in between is refused, never written past.
TEST_F(Handles, TwoThreadsOnOneHandleWhileTheColourCountChanges) {
    // One colour and 12 months, so every month the changer sets already exists.
    const std::string path = Write("a.vsk", Marked(1, 1, 12));
    VeskFile* file = Open(path, 1);
    GuardedMemory colorsMemory(20 * sizeof(ColorEntry)), valuesMemory(20 * sizeof(int32_t));
    ASSERT_TRUE(colorsMemory.ok() && valuesMemory.ok());

    std::atomic<bool> done{false};
    // Alternates the colour count between 20 and 1, then sets one month with exactly that many
    // values.
    std::thread changer([&] {
        ColorEntry entries[20];
        std::memset(entries, 0, sizeof entries);
        for (int round = 0; !done; ++round) {
            const int32_t count = round % 2 == 0 ? 20 : 1;
            if (VeskFileColorSet(file, round, count, entries) != VESK_OK) ADD_FAILURE() << "ColorSet";
            int32_t values[20];
            for (int32_t& v : values) v = round + 1;
            if (VeskFileDataSet(file, 2000, 1 + round % 12, values, count) != VESK_OK) ADD_FAILURE() << "DataSet";
        }
    });
    int refused = 0, served = 0, other = 0;
    // Runs at least 1.5 seconds and until both a refusal and a served call are seen, giving up 20
    // seconds later or at the first unexpected answer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    const auto deadline = until + std::chrono::seconds(20);
    while (other == 0 && (std::chrono::steady_clock::now() < until || refused == 0 || served == 0) &&
           std::chrono::steady_clock::now() < deadline) {
        int32_t records = 0, colors = 0, tag = 0;
        if (VeskFileCount(file, &records, &colors) != VESK_OK) ++other;
        // The arrays are sized from the count just read and end at the guard page. If the count
        // grows before the call, the library must answer NO_ROOM, because writing more would hit
        // the guard page and crash the test.
        ColorEntry* entries = colorsMemory.Last<ColorEntry>(static_cast<size_t>(colors));
        const int32_t gotColors = VeskFileColorGet(file, &tag, entries, colors);
        int32_t* values = valuesMemory.Last<int32_t>(static_cast<size_t>(colors));
        // The month follows served % 12, so the reads move through all 12 months.
        const int32_t gotValues = VeskFileDataGet(file, 2000, 1 + served % 12, values, colors);
        // Each of the two answers is counted as served, refused, or a failure.
        for (const int32_t got : {gotColors, gotValues}) {
            if (got == VESK_OK) {
                ++served;
            } else if (got == VESK_E_NO_ROOM) {
                ++refused;
            } else {
                ADD_FAILURE() << "answered " << got;
                ++other;
            }
        }
    }
    done = true;
    changer.join();
    EXPECT_GT(refused, 0) << "the colour count never outgrew an array";
    EXPECT_GT(served, 0);
    EXPECT_EQ(VeskFileClose(file, 0), VESK_OK);
}

// A handle closed by one thread while another uses it answers -1 from then
// on, never with the figures of files opened after it (which may take its
// slot).
TEST_F(Handles, AHandleClosedByAnotherThreadNeverReadsTheFileOpenedAfterIt) {
    const std::string a = Write("a.vsk", Marked(1, 4)), b = Write("b.vsk", Marked(2, 4));
    for (int round = 0; round < 20; ++round) {
        VeskFile* file = Open(a, 0);
        // reading tells the main thread the reader has started; closed marks the moment the close
        // has returned.
        std::atomic<bool> closed{false}, reading{false};
        std::atomic<int> afterClose{0};
        std::thread reader([&] {
            int32_t values[20];
            // Reads at least 2000 times, and keeps reading until the close has happened.
            for (int reads = 0; reads < 2000 || !closed; ++reads) {
                reading = true;
                // The flag is read before the call. If the close had already returned by then, any
                // VESK_OK is a failure.
                const bool wasClosed = closed;
                std::fill(values, values + 20, -1);
                const int32_t got = VeskFileDataGet(file, 2000, 2, values, 20);
                if (got == VESK_OK) {
                    if (wasClosed) ADD_FAILURE() << "read after its close";
                    // Any figures read must be a's month 2, since every value in b carries file
                    // number 2.
                    if (std::vector<int32_t>(values, values + 4) != Expected(1, 4, 2)) {
                        ADD_FAILURE() << "read " << values[0] << ", another file's figures";
                        return;
                    }
                } else if (got != VESK_E_NOT_OPEN) {
                    ADD_FAILURE() << got;
                    return;
                }
                // After the close it reads 200 more times, while other files take the freed slot.
                if (wasClosed && ++afterClose > 200) return;
            }
        });
        while (!reading) std::this_thread::yield();
        EXPECT_EQ(VeskFileClose(file, 0), VESK_OK);
        closed = true;
        // Other files, many of them through the closed handle's slot.
        for (int i = 0; i < 50; ++i) {
            VeskFile* other = Open(b, i % 2);
            EXPECT_EQ(VeskFileClose(other, 0), VESK_OK);
        }
        // kept holds b open in a slot until the reader is done.
        VeskFile* kept = Open(b, 0);
        reader.join();
        EXPECT_EQ(VeskFileClose(kept, 0), VESK_OK);
        // Stops at the first failed round, so one fault does not flood the output.
        if (HasFailure()) break;
    }
}

// Threads on files of their own, each reading its own figures and its own
// cause, while the others' calls succeed and fail.
TEST_F(Handles, ThreadsOnFilesOfTheirOwnEachReadTheirOwnFiguresAndCauses) {
    constexpr int kThreads = 8;
    std::vector<std::string> paths;
    // File t has 1 + t colours and 12 months, so values[t] is its last colour. For thread 3, month
    // 5 reads 30503.
    for (int t = 0; t < kThreads; ++t) paths.push_back(Write("f" + std::to_string(t) + ".vsk", Marked(t, 1 + t, 12)));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            VeskFile* file = nullptr;
            if (VeskFileOpen(paths[static_cast<size_t>(t)].c_str(), t % 2, &file) != VESK_OK) {
                ++wrong;
                return;
            }
            int32_t values[20];
            for (int round = 0; round < 20000; ++round) {
                const int32_t month = 1 + round % 12;
                // A successful call must leave the thread's cause at NONE, whatever the other
                // threads' calls are doing.
                if (VeskFileDataGet(file, 2000, month, values, 20) != VESK_OK || values[t] != Mark(t, month, t) ||
                    Cause() != VESK_CAUSE_NONE) {
                    ++wrong;
                }
                // Half the threads fail a call now and then, each with a cause of its own.
                if (t % 2 == 0 && round % 7 == 0 &&
                    (VeskFileDataGet(file, 2000, 13, values, 20) != VESK_E_MONTH || Cause() != VESK_CAUSE_BAD_MONTH)) {
                    ++wrong;
                }
            }
            if (VeskFileClose(file, 0) != VESK_OK) ++wrong;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

// ---- fork ----------------------------------------------------------------------

#if !defined(_WIN32)

// Runs child in a forked child; its exit code, or 128 + the signal that ended it.
int InChild(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        // _exit runs no atexit handlers and does not flush the parent's copied stdio buffers in
        // the child.
        alarm(20);  // a child that hangs fails instead of stopping the suite
        _exit(child());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // If the alarm fires, the result is 128 + SIGALRM; if fork or waitpid fails, it is -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#if defined(__linux__)
// How many of this process's descriptors lead to path.
int DescriptorsOf(const std::string& path) {
    int found = 0;
    // Each entry in /proc/self/fd is a link to what the descriptor opens. Errors are ignored and
    // count as no match.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::equivalent(std::filesystem::read_symlink(entry.path(), error), path, error)) ++found;
    }
    return found;
}
#endif

TEST_F(Handles, AForkedChildHoldsNoneOfItsParentsFiles) {
    const std::string a = Write("a.vsk", Marked(1, 2)), b = Write("b.vsk", Marked(2, 2));
    const std::string c = Write("c.vsk", Marked(3, 2));
    VeskFile* writer = Open(a, 1);
    VeskFile* reader = Open(b, 0);
    // The default file writes c, alongside the writer handle on a and the reader handle on b.
    ASSERT_EQ(VeskOpen(c.c_str(), 1), VESK_OK);
    // The child tells the parent when it has checked what it inherited; the
    // parent tells the child when it has closed its writer.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        int failed = 0;
        int32_t records = 0, colors = 0;
        // Inherited handles and the default file: not open, holding nothing.
        if (VeskFileCount(writer, &records, &colors) != VESK_E_NOT_OPEN) failed |= 1;
        if (VeskFileCount(reader, &records, &colors) != VESK_E_NOT_OPEN) failed |= 1;
        if (VeskCount(&records, &colors) != VESK_E_NOT_OPEN) failed |= 2;
        if (VeskFileClose(writer, 1) != VESK_E_NOT_OPEN || VeskClose(1) != VESK_E_NOT_OPEN) failed |= 2;
#if defined(__linux__)
        // The child holds no descriptor of a or c.
        if (DescriptorsOf(a) + DescriptorsOf(c) != 0) failed |= 4;
#endif
        // Files of its own: the parent's writer still holds a.
        VeskFile* own = nullptr;
        if (VeskFileOpen(b.c_str(), 0, &own) != VESK_OK || VeskFileClose(own, 0) != VESK_OK) failed |= 8;
        // The parent's writer still holds a, so a write open here gets IN_USE.
        if (VeskFileOpen(a.c_str(), 1, &own) != VESK_E_FILE || VeskLastError(nullptr, 0) != VESK_CAUSE_IN_USE) {
            failed |= 16;
        }
        // Closes the empty handle the refused open made.
        VeskFileClose(own, 0);
        char go = 0;
        // Tells the parent the checks are done, then waits until the parent has closed its writer
        // on a.
        if (write(toParent[1], "x", 1) != 1 || read(toChild[0], &go, 1) != 1) failed |= 32;
        // The parent has closed its writer: the lock went with it.
        if (VeskFileOpen(a.c_str(), 1, &own) != VESK_OK || VeskFileClose(own, 0) != VESK_OK) failed |= 64;
        if (VeskOpen(c.c_str(), 1) != VESK_E_FILE) failed |= 128;  // the parent's default file still writes c
        _exit(failed);
    }
    char ready = 0;
    // Waits until the child has checked everything it inherited.
    ASSERT_EQ(read(toParent[0], &ready, 1), 1);
    // The parent's files are as they were.
    EXPECT_EQ(Values(reader, 2), Expected(2, 2, 2));
    // Closes the writer on a before letting the child go on; the child's next check needs a to be
    // free.
    EXPECT_EQ(VeskFileClose(writer, 0), VESK_OK);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    // A nonzero code lists, bit by bit, the child's checks that failed.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "checks that failed in the child (bits)";
    // With the child gone, the parent writes a again.
    writer = Open(a, 1);
    EXPECT_EQ(VeskFileClose(writer, 0), VESK_OK);
    EXPECT_EQ(VeskFileClose(reader, 0), VESK_OK);
    EXPECT_EQ(VeskClose(0), VESK_OK);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

// The parent's writer lock goes with the parent's close while a child that
// inherited it lives on.
TEST_F(Handles, TheParentsCloseReleasesTheWritersLockWhileAForkedChildLives) {
    const std::string a = Write("a.vsk", Marked(1, 2));
    VeskFile* writer = Open(a, 1);
    int toChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        char stop = 0;
        // The child only waits on the pipe, keeping whatever it inherited alive until the parent
        // writes.
        _exit(read(toChild[0], &stop, 1) == 1 ? 0 : 1);
    }
    // The child still lives, so this write open shows the lock went with the parent's close.
    EXPECT_EQ(VeskFileClose(writer, 0), VESK_OK);
    VeskFile* again = nullptr;
    EXPECT_EQ(VeskFileOpen(a.c_str(), 1, &again), VESK_OK) << Message();
    EXPECT_EQ(VeskFileClose(again, 0), VESK_OK);
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A status of 0 means the child exited normally with code 0.
    EXPECT_EQ(status, 0);
    close(toChild[0]);
    close(toChild[1]);
}

// Forks while other threads are in calls on handles of their own: each
// child finds no lock held and opens a file of its own.
TEST_F(Handles, ForksWhileOtherThreadsCallTheLibrary) {
    const std::string a = Write("a.vsk", Marked(1, 3, 12)), b = Write("b.vsk", Marked(2, 3));
    std::atomic<bool> done{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 3; ++t) {
        // Thread 0 opens a for writing, deletes month 1 and saves; the other threads only read. A
        // refused open simply tries again.
        busy.emplace_back([&, t] {
            int32_t values[20];
            while (!done) {
                VeskFile* file = nullptr;
                if (VeskFileOpen(a.c_str(), t == 0 ? 1 : 0, &file) != VESK_OK) continue;
                for (int month = 1; month <= 12; ++month) VeskFileDataGet(file, 2000, month, values, 20);
                if (t == 0) VeskFileDataDelete(file, 2000, 1);
                VeskFileClose(file, t == 0 ? 1 : 0);
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        // If a library lock held by a busy thread at the fork stayed held in the child, the child
        // would hang until its alarm, giving 128 + SIGALRM instead of 0.
        const int code = InChild([&] {
            VeskFile* own = nullptr;
            if (VeskFileOpen(b.c_str(), 0, &own) != VESK_OK) return 1;
            int32_t values[20];
            // Exit codes 1, 2 and 3 tell apart a failed open, a wrong read and a failed close.
            if (VeskFileDataGet(own, 2000, 3, values, 20) != VESK_OK || values[2] != Mark(2, 3, 2)) return 2;
            return VeskFileClose(own, 0) == VESK_OK ? 0 : 3;
        });
        EXPECT_EQ(code, 0) << "round " << round;
    }
    done = true;
    for (std::thread& thread : busy) thread.join();
}

#endif  // !_WIN32

}  // namespace
