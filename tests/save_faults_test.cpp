// Every platform operation of a load and a save failing in turn: the result
// says so, the library is closed, the data file is exactly as it was or
// exactly the new one, the backup is whole, and no temporary name is left.
#include "datafile/file_names.h"
#include "support/faulty_platform.h"
#include "support/library_test.h"
#include "support/snapshot.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;
using veskdata::IoError;

Bytes Original() {
    return File()
        .Add(1, fixture::Version(3))
        .Add(2, fixture::Limits(0, 0, 0, 0))
        .Add(3, fixture::Colors(2))
        .Add(4, Record(2000, 1, {1, 1}))
        .Add(4, Record(2000, 2, {2, 2}))
        .Add(4, Record(2000, 3, {3, 3}))
        .Build();
}

class SaveFaults : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        veskdata::SetPlatformForTesting(&platform_);
    }
    FaultyPlatform platform_;
};

TEST_F(SaveFaults, LoadReportsLocateOpenLockAndReadFailures) {
    const std::string path = Write(Original());
    // A read-only open opens the file the path leads to and reads it; a
    // read-write one finds and holds its folder, opens the file for writing
    // with the lock, and reads through that.
    struct Case {
        Op op;
        int32_t mode;
        int32_t result;
    } cases[] = {
        {Op::kOpenRead, 0, VESK_E_FILE}, {Op::kRead, 0, VESK_E_READ}, {Op::kLocate, 1, VESK_E_FILE},
        {Op::kLock, 1, VESK_E_FILE},     {Op::kRead, 1, VESK_E_READ},
    };
    for (const Case& c : cases) {
        platform_ = FaultyPlatform();
        platform_.FailOn(c.op);
        EXPECT_EQ(VeskOpen(path.c_str(), c.mode), c.result) << OpName(c.op) << " " << c.mode;
        EXPECT_TRUE(platform_.Fired()) << OpName(c.op) << " " << c.mode;
        EXPECT_EQ(Count().records + Count().colors, 0) << OpName(c.op);
        EXPECT_EQ(VeskClose(0), VESK_OK);
    }
}

TEST_F(SaveFaults, EveryFailureLeavesTheDataFileAndTheBackupWholeAndNoTemporaryName) {
    enum Outcome { kOld, kNew };
    enum Backup { kPrevious, kDataAsItWas };
    struct Fault {
        Op op;
        int n;
        IoError error;
    };
    // Where the owner cannot be given to a new file, the file is written in place.
    [[maybe_unused]] const Fault notOwner{Op::kAccess, 1, IoError::kNoPermission};
    const Fault noLinks{Op::kLink, 1, IoError::kNoLinks};
    struct Case {
        std::vector<Fault> fail;
        int32_t result;
        Outcome data;
        Backup backup;
    } cases[] = {
        {{{Op::kIdentify, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kCreate, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kAccess, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kWrite, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kShortWrite, 1, IoError::kNoSpace}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kSync, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kClose, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kLink, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{noLinks}, VESK_OK, kNew, kDataAsItWas},  // the backup is copied instead
        {{noLinks, {Op::kCopy, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{noLinks, {Op::kCreate, 2, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kGuard, 1, IoError::kHeldOpen}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kRename, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{{Op::kExchange, 1, IoError::kOther}}, VESK_E_FILE, kOld, kDataAsItWas},
        {{{Op::kList, 1, IoError::kOther}}, VESK_OK, kNew, kDataAsItWas},    // leftovers stay for the next save
        {{{Op::kRemove, 1, IoError::kOther}}, VESK_OK, kNew, kDataAsItWas},  // a spare name stays for the next save
        {{{Op::kSyncFolder, 1, IoError::kOther}}, VESK_E_FILE, kNew, kDataAsItWas},  // in place, maybe not durable
#ifndef _WIN32
        // Written in place (never on Windows, whose replace keeps the file's
        // security): the backup first, whole and on disk, then the file.
        {{notOwner}, VESK_OK, kNew, kDataAsItWas},
        {{notOwner, {Op::kCopy, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{notOwner, {Op::kRename, 1, IoError::kOther}}, VESK_E_FILE, kOld, kPrevious},
        {{notOwner, {Op::kSyncFolder, 1, IoError::kOther}}, VESK_E_FILE, kOld, kDataAsItWas},
        {{notOwner, {Op::kOverwrite, 1, IoError::kOther}}, VESK_E_FILE, kOld, kDataAsItWas},
        // The copy's one write, then the file's: a failure puts the file back.
        {{notOwner, {Op::kWrite, 2, IoError::kOther}}, VESK_E_FILE, kOld, kDataAsItWas},
        {{notOwner, {Op::kShortWrite, 2, IoError::kNoSpace}}, VESK_E_FILE, kOld, kDataAsItWas},
        {{notOwner, {Op::kTruncate, 1, IoError::kOther}}, VESK_E_FILE, kOld, kDataAsItWas},
        {{notOwner, {Op::kSync, 2, IoError::kOther}}, VESK_E_FILE, kOld, kDataAsItWas},
#endif
    };
    const Bytes previousBackup = File().Add(3, fixture::Colors(1)).Build();
    for (const Case& c : cases) {
        std::string what;
        for (const Fault& f : c.fail) what += OpName(f.op) + std::string(" ") + std::to_string(f.n) + " ";
        const std::string path = Write(Original());
        Write(previousBackup, "data.vsk.old");
        platform_ = FaultyPlatform();
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << what;
        for (int32_t m = 4; m <= 12; ++m) {
            const int32_t v[2] = {m, -m};
            ASSERT_EQ(VeskDataSet(2000, m, v), VESK_OK);
        }
        const Snapshot changed = TakeSnapshot();
        for (const Fault& f : c.fail) platform_.FailOn(f.op, f.n, f.error);
        EXPECT_EQ(VeskClose(1), c.result) << what;
        EXPECT_TRUE(platform_.Fired()) << what;
        EXPECT_EQ(VeskCount(nullptr, nullptr), VESK_E_NOT_OPEN) << what;

        if (c.data == kOld) {
            EXPECT_EQ(fixture::ReadFile(path), Original()) << what;
        } else {
            ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK) << what;
            EXPECT_EQ(TakeSnapshot(), changed) << what;
            VeskClose(0);
        }
        EXPECT_EQ(fixture::ReadFile(path + ".old"), c.backup == kDataAsItWas ? Original() : previousBackup)
            << what;
        // A name a failed remove left is the next save's to clear.
        if (c.fail[0].op != Op::kRemove) {
            EXPECT_EQ(TemporaryNames(), std::set<std::string>()) << what;
        }
        platform_ = FaultyPlatform();
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << what;
        ASSERT_EQ(VeskDataDelete(1, 1), VESK_OK);
        ASSERT_EQ(VeskClose(1), VESK_OK) << what;
        EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"})) << what;
    }
}

TEST_F(SaveFaults, ALeftoverAnotherProgramStillHoldsStopsTheSaveBeforeItMakesAName) {
    // A new file that an earlier save could not remove, another program's
    // handle on it outlasting that save.
    const std::string leftover = veskdata::TemporaryName("data.vsk", 7);
    struct Case {
        const char* what;
        IoError error;
        int32_t result;
    } cases[] = {
        {"still held", IoError::kHeldOpen, VESK_E_FILE},
        // Any other failure is no holder: the next save tries again.
        {"not removable now", IoError::kNoPermission, VESK_OK},
    };
    for (const Case& c : cases) {
        const std::string path = Write(Original());
        std::remove(Path("data.vsk.old").c_str());
        Write(Bytes{'n', 'e', 'w'}, leftover);
        platform_ = FaultyPlatform();
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << c.what;
        ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
        platform_.FailOn(Op::kRemove, 1, c.error);
        EXPECT_EQ(VeskClose(1), c.result) << c.what;
        if (c.result == VESK_OK) {
            EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old", leftover})) << c.what;
        } else {
            char message[1100];
            EXPECT_EQ(VeskLastError(message, sizeof message), VESK_CAUSE_HELD_OPEN) << c.what;
            EXPECT_NE(std::string(message).find(leftover + " is held open"), std::string::npos) << message;
            EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", leftover})) << c.what;
            EXPECT_EQ(fixture::ReadFile(path), Original()) << c.what;
        }
        // Let go, it goes with the next save.
        platform_ = FaultyPlatform();
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << c.what;
        ASSERT_EQ(VeskDataDelete(2000, 2), VESK_OK);
        EXPECT_EQ(VeskClose(1), VESK_OK) << c.what;
        EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"})) << c.what;
    }
}

}  // namespace
