// Putting a data file's backup back: the two swap, so a second restore
// undoes the first; where names cannot be swapped every move goes to a free
// name, and a file another program puts at either name between the steps
// survives byte for byte.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "datafile/restore.h"
#include "support/faulty_platform.h"
#include "support/library_test.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;
using veskdata::FileStatus;

Bytes Older() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(); }
Bytes Newer() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Add(4, Record(2000, 2, {2})).Build(); }
Bytes Theirs() { return File().Add(3, fixture::Colors(2)).Add(4, Record(1999, 7, {7, 8})).Build(); }

class Restore : public LibraryTest {
protected:
    FileStatus RestoreWith(veskdata::Platform& platform, std::string* detail) {
        return veskdata::RestoreBackup(platform, Path("data.vsk"), detail);
    }
    // Another program's file moved onto name, as editors save.
    void TheyPut(const std::string& name) {
        Write(Theirs(), "theirs.vsk");
#ifdef _WIN32
        const std::wstring from = std::filesystem::u8path(Path("theirs.vsk")).wstring();
        const std::wstring to = std::filesystem::u8path(Path(name)).wstring();
        // Over a file the restore holds open, only ReplaceFileW can.
        if (GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ASSERT_TRUE(ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                     nullptr));
        } else {
            ASSERT_TRUE(MoveFileExW(from.c_str(), to.c_str(), 0));
        }
#else
        ASSERT_EQ(std::rename(Path("theirs.vsk").c_str(), Path(name).c_str()), 0);
#endif
    }
};

TEST_F(Restore, TwoRestoresGiveBackTheFilesAsTheyWereWithOrWithoutSwaps) {
    for (bool swaps : {true, false}) {
        const std::string path = Write(Newer());
        Write(Older(), "data.vsk.old");
        FaultyPlatform platform;
        if (!swaps) platform.RefuseSwaps();
        std::string detail;
        ASSERT_EQ(RestoreWith(platform, &detail), FileStatus::kOk) << detail;
        EXPECT_EQ(fixture::ReadFile(path), Older());
        EXPECT_EQ(fixture::ReadFile(path + ".old"), Newer());
        ASSERT_EQ(RestoreWith(platform, &detail), FileStatus::kOk) << detail;
        EXPECT_EQ(fixture::ReadFile(path), Newer());
        EXPECT_EQ(fixture::ReadFile(path + ".old"), Older());
        // Windows swaps no names.
#ifdef _WIN32
        EXPECT_EQ(platform.Calls(Op::kRenameToNew), 6) << swaps;
#else
        EXPECT_EQ(platform.Calls(Op::kRenameToNew), swaps ? 0 : 6) << swaps;
#endif
        EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    }
}

// A save cut short in place leaves the data file part written: the backup
// goes back all the same, and the part-written file is kept as the backup.
TEST_F(Restore, ADataFileLeftPartWrittenIsReplacedByItsBackup) {
    Bytes part = Newer();
    part.resize(part.size() / 2);
    const std::string path = Write(part);
    Write(Older(), "data.vsk.old");
    std::string detail;
    ASSERT_EQ(veskdata::RestoreBackup(*veskdata::SystemPlatform(), path, &detail), FileStatus::kOk) << detail;
    EXPECT_EQ(fixture::ReadFile(path), Older());
    EXPECT_EQ(fixture::ReadFile(path + ".old"), part);
}

// A crash in the moment a save without name swaps leaves the data file's
// name free: the backup takes it, and only while it is free.
TEST_F(Restore, WhereTheDataFileIsMissingTheBackupAloneTakesItsName) {
    for (bool theyComeFirst : {false, true}) {
        std::filesystem::remove_all(Path(""));
        std::filesystem::create_directories(Path(""));
        Write(Older(), "data.vsk.old");
        FaultyPlatform platform;
        platform.RefuseSwaps();
        if (theyComeFirst) platform.Before(Op::kRenameToNew, 1, [&] { TheyPut("data.vsk"); });
        std::string detail;
        if (!theyComeFirst) {
            ASSERT_EQ(RestoreWith(platform, &detail), FileStatus::kOk) << detail;
            EXPECT_NE(detail.find("was missing"), std::string::npos) << detail;
            EXPECT_EQ(fixture::ReadFile(Path("data.vsk")), Older());
            EXPECT_FALSE(fixture::Exists(Path("data.vsk.old")));
        } else {
            EXPECT_EQ(RestoreWith(platform, &detail), FileStatus::kReplacedSinceOpen) << detail;
            EXPECT_EQ(fixture::ReadFile(Path("data.vsk")), Theirs());
            EXPECT_EQ(fixture::ReadFile(Path("data.vsk.old")), Older());
        }
        EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    }
}

TEST_F(Restore, WithoutSwapsAFileThatTakesANameBetweenTheStepsStays) {
    struct Case {
        const char* what;
        int beforeMove;          // the move (from 1) before which their file takes a name; 0 the swap
        const char* name;        // the name it takes
        bool keptAside;          // the data file stays at a temporary name the message tells
    } cases[] = {
        // Swapped in, found, and swapped back out (where names swap).
        {"at the data file's name before the swap", 0, "data.vsk", false},
        // Their file is moved aside, found not to be the data file, and goes back.
        {"at the data file's name before it moves aside", 1, "data.vsk", false},
        {"at the data file's free name before the backup moves in", 2, "data.vsk", true},
        // The backup is the data file now; what it replaced cannot take the backup's name.
        {"at the backup's free name before the data file moves there", 3, "data.vsk.old", true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Path(""));
        std::filesystem::create_directories(Path(""));
        const std::string path = Write(Newer());
        Write(Older(), "data.vsk.old");
        FaultyPlatform platform;
        if (c.beforeMove == 0) {
            platform.Before(Op::kSwap, 1, [&] { TheyPut(c.name); });
        } else {
            platform.RefuseSwaps();
            platform.Before(Op::kRenameToNew, c.beforeMove, [&] { TheyPut(c.name); });
        }
        std::string detail;
        EXPECT_EQ(RestoreWith(platform, &detail), FileStatus::kReplacedSinceOpen) << c.what << ": " << detail;
        // Their file is where they put it, whole, and the backup's file is
        // at the other name.
        EXPECT_EQ(fixture::ReadFile(Path(c.name)), Theirs()) << c.what;
        const std::string other = std::string(c.name) == "data.vsk" ? "data.vsk.old" : "data.vsk";
        EXPECT_EQ(fixture::ReadFile(Path(other)), Older()) << c.what;
        const std::set<std::string> left = TemporaryNames();
        if (c.keptAside) {
            ASSERT_EQ(left.size(), 1u) << c.what;
            EXPECT_EQ(fixture::ReadFile(Path(*left.begin())), Newer()) << c.what;
            EXPECT_NE(detail.find(*left.begin()), std::string::npos) << c.what << ": " << detail;
        } else {
            EXPECT_EQ(left, std::set<std::string>()) << c.what;
        }
    }
}

// The checks before any name moves: nothing changes on a refusal.
TEST_F(Restore, WhatCannotBePutBackIsRefusedWithNothingChanged) {
    Bytes truncated = Older();
    truncated.resize(truncated.size() - 3);
    const std::string old = Path("data.vsk.old");
    struct Case {
        const char* what;
        std::function<void()> make;  // the backup, or its absence; what holds a file
        FileStatus status;
        const char* said;
    } cases[] = {
        {"no backup", [] {}, FileStatus::kMissing, "data.vsk.old is missing"},
        {"an empty backup", [&] { Write(Bytes(), "data.vsk.old"); }, FileStatus::kMalformed, "is empty"},
        {"a backup cut short", [&] { Write(truncated, "data.vsk.old"); }, FileStatus::kMalformed,
         "no data file the library reads"},
        {"a folder at the backup's name", [&] { std::filesystem::create_directories(old); },
         FileStatus::kNotRegularFile, "no regular file"},
        {"the backup is the data file itself",
         [&] { std::filesystem::create_hard_link(Path("data.vsk"), old); }, FileStatus::kMalformed,
         "the data file itself"},
        {"a backup another program has open for writing",
         [&] {
             Write(Older(), "data.vsk.old");
             ASSERT_EQ(VeskOpen(old.c_str(), 1), VESK_OK);
         },
         FileStatus::kHeldOpen, "data.vsk.old is open for writing by another program"},
        {"a data file another program has open for writing",
         [&] {
             Write(Older(), "data.vsk.old");
             ASSERT_EQ(VeskOpen(Path("data.vsk").c_str(), 1), VESK_OK);
         },
         FileStatus::kInUse, "data.vsk is open for writing by another program"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(Path(""));
        std::filesystem::create_directories(Path(""));
        const std::string path = Write(Newer());
        c.make();
        const std::set<std::string> before = Names();
        const bool backup = std::filesystem::is_regular_file(old);
        const Bytes backupBytes = backup ? fixture::ReadFile(old) : Bytes();
        std::string detail;
        EXPECT_EQ(veskdata::RestoreBackup(*veskdata::SystemPlatform(), path, &detail), c.status) << c.what;
        VeskClose(0);
        EXPECT_NE(detail.find(c.said), std::string::npos) << c.what << ": " << detail;
        EXPECT_EQ(fixture::ReadFile(path), Newer()) << c.what;
        if (backup) {
            EXPECT_EQ(fixture::ReadFile(old), backupBytes) << c.what;
        }
        EXPECT_EQ(Names(), before) << c.what;
    }
}

}  // namespace
