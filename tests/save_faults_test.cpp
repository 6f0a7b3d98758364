// Every platform operation of a load and a save failing in turn: the result
// says so, the library is closed, the data file is exactly as it was or
// exactly the new one, and no temporary file is left behind.
#include "support/faulty_platform.h"
#include "support/library_test.h"
#include "support/snapshot.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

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

TEST_F(SaveFaults, LoadReportsProbeLockAndReadFailures) {
    const std::string path = Write(Original());
    // A read-only open probes the file; a read-write one locks it and takes
    // its size through the lock.
    struct Case {
        Op op;
        int32_t mode;
        int32_t result;
    } cases[] = {
        {Op::kProbe, 0, VESK_E_FILE}, {Op::kLock, 1, VESK_E_FILE}, {Op::kIdentify, 1, VESK_E_FILE},
        {Op::kRead, 0, VESK_E_READ},  {Op::kRead, 1, VESK_E_READ},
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

TEST_F(SaveFaults, EveryFailureLeavesTheDataFileAndTheBackupWholeAndNoTemporaryFile) {
    enum Outcome { kOld, kNew };
    enum Backup { kPrevious, kDataAsItWas };
    struct Case {
        std::vector<Op> fail;
        int32_t result;
        Outcome data;
        Backup backup;
    } cases[] = {
        {{Op::kResolve}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kCreate}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kWrite}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kShortWrite}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kSync}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kClose}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kLink}, VESK_OK, kNew, kDataAsItWas},  // the backup is copied instead
        {{Op::kLink, Op::kCopy}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kLink, Op::kCreate}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kRename}, VESK_E_FILE, kOld, kPrevious},
        {{Op::kReplace}, VESK_E_FILE, kOld, kDataAsItWas},
        {{Op::kRemove}, VESK_OK, kNew, kDataAsItWas},      // clearing a stale temporary name
        {{Op::kSyncFolder}, VESK_E_FILE, kNew, kDataAsItWas},  // in place, but maybe not durable
    };
    const Bytes previousBackup = File().Add(3, fixture::Colors(1)).Build();
    for (const Case& c : cases) {
        std::string what;
        for (Op op : c.fail) what += OpName(op) + std::string(" ");
        const std::string path = Write(Original());
        Write(previousBackup, "data.vsk.old");
        platform_ = FaultyPlatform();
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << what;
        for (int32_t m = 4; m <= 12; ++m) {
            const int32_t v[2] = {m, -m};
            ASSERT_EQ(VeskDataSet(2000, m, v), VESK_OK);
        }
        const Snapshot changed = TakeSnapshot();
        // With the link failing, the backup's copy is the second file made.
        for (Op op : c.fail) platform_.FailOn(op, op == Op::kCreate && c.fail.size() > 1 ? 2 : 1);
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
        EXPECT_FALSE(fixture::Exists(path + ".new")) << what;
        EXPECT_FALSE(fixture::Exists(path + ".tmp")) << what;
    }
}

}  // namespace
