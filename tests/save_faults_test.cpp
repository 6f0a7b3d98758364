// Every platform operation of a load and a save failing in turn: the result
// says so, the library is closed, the data file is exactly as it was or
// exactly the new one, and no temporary file is left behind.
#include <sys/stat.h>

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
        vesk::SetPlatformForTesting(&platform_);
    }
    FaultyPlatform platform_;
};

TEST_F(SaveFaults, LoadReportsProbeLockAndReadFailures) {
    const std::string path = Write(Original());
    struct Case {
        Op op;
        int32_t result;
    } cases[] = {{Op::kProbe, VESK_E_FILE}, {Op::kLock, VESK_E_FILE}, {Op::kRead, VESK_E_READ}};
    for (const Case& c : cases) {
        platform_ = FaultyPlatform();
        platform_.FailOn(c.op);
        EXPECT_EQ(VeskOpen(path.c_str(), 1), c.result) << OpName(c.op);
        EXPECT_EQ(Count().records + Count().colors, 0) << OpName(c.op);
        EXPECT_EQ(VeskClose(0), VESK_OK);
    }
}

TEST_F(SaveFaults, EveryFailureLeavesTheDataFileWholeAndNoTemporaryFile) {
    enum Outcome { kOld, kNew };
    enum Backup { kPrevious, kDataAsItWas };
    // A save writes the new file in the previous backup's space when that
    // backup is already the data file's in owner and permission bits; the
    // table runs both ways where the system allows it.
    enum When { kAlways, kReused, kFresh };
    struct Case {
        std::vector<Op> fail;
        When when;
        int32_t result;
        Outcome data;
        Backup backup;  // after a failure with the previous backup reused, always kDataAsItWas
    } cases[] = {
        {{Op::kResolve}, kAlways, VESK_E_FILE, kOld, kPrevious},
        {{Op::kRecycle}, kReused, VESK_OK, kNew, kDataAsItWas},  // a new file is made instead
        {{Op::kCreate}, kFresh, VESK_E_FILE, kOld, kPrevious},
        {{Op::kWrite}, kAlways, VESK_E_FILE, kOld, kPrevious},
        {{Op::kShortWrite}, kAlways, VESK_E_FILE, kOld, kPrevious},
        {{Op::kSync}, kAlways, VESK_E_FILE, kOld, kPrevious},
        {{Op::kClose}, kAlways, VESK_E_FILE, kOld, kPrevious},
        {{Op::kLink}, kAlways, VESK_OK, kNew, kDataAsItWas},  // the backup is copied instead
        {{Op::kLink, Op::kCopy}, kAlways, VESK_E_FILE, kOld, kPrevious},
        {{Op::kRename}, kFresh, VESK_E_FILE, kOld, kPrevious},
        {{Op::kReplace}, kAlways, VESK_E_FILE, kOld, kDataAsItWas},
        {{Op::kRemove}, kAlways, VESK_OK, kNew, kDataAsItWas},      // clearing a stale temporary name
        {{Op::kSyncFolder}, kAlways, VESK_E_FILE, kNew, kDataAsItWas},  // in place, but maybe not durable
    };
    const Bytes previousBackup = File().Add(3, fixture::Colors(1)).Build();
#ifdef _WIN32
    const bool ways[] = {false};
#else
    const bool ways[] = {true, false};
#endif
    for (bool reusable : ways) {
        for (const Case& c : cases) {
            if ((c.when == kReused && !reusable) || (c.when == kFresh && reusable)) continue;
            std::string what = reusable ? "reusing the backup: " : "a new file: ";
            for (Op op : c.fail) what += OpName(op) + std::string(" ");
            const std::string path = Write(Original());
            Write(previousBackup, "data.vsk.old");
#ifndef _WIN32
            // Other permission bits than the data file's keep the backup from being reused.
            ASSERT_EQ(chmod((path + ".old").c_str(), reusable ? 0644 : 0600), 0);
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
#endif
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
            const bool reusedThenFailed = reusable && c.result != VESK_OK && c.fail[0] != Op::kResolve &&
                                          c.fail[0] != Op::kLink;
            const Backup backup = reusedThenFailed ? kDataAsItWas : c.backup;
            EXPECT_EQ(fixture::ReadFile(path + ".old"), backup == kDataAsItWas ? Original() : previousBackup) << what;
            EXPECT_FALSE(fixture::Exists(path + ".new")) << what;
            EXPECT_FALSE(fixture::Exists(path + ".tmp")) << what;
        }
    }
}

}  // namespace
