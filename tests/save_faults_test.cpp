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
    struct Case {
        std::vector<Op> fail;
        int32_t result;
        Outcome data;
        const char* backup;  // "previous", "old" or "none"
    } cases[] = {
        {{Op::kResolve}, VESK_E_FILE, kOld, "previous"},
        {{Op::kCreate}, VESK_E_FILE, kOld, "previous"},
        {{Op::kWrite}, VESK_E_FILE, kOld, "previous"},
        {{Op::kShortWrite}, VESK_E_FILE, kOld, "previous"},
        {{Op::kSync}, VESK_E_FILE, kOld, "previous"},
        {{Op::kClose}, VESK_E_FILE, kOld, "previous"},
        {{Op::kLink}, VESK_OK, kNew, "old"},  // the backup is copied instead
        {{Op::kLink, Op::kCopy}, VESK_E_FILE, kOld, "previous"},
        {{Op::kLink, Op::kCreate}, VESK_E_FILE, kOld, "previous"},
        {{Op::kRename}, VESK_E_FILE, kOld, "previous"},
        {{Op::kReplace}, VESK_E_FILE, kOld, "old"},
        {{Op::kRemove}, VESK_OK, kNew, "old"},      // clearing a stale temporary name
        {{Op::kSyncFolder}, VESK_E_FILE, kNew, "old"},  // in place, but maybe not durable
    };
    const Bytes previousBackup = File().Add(3, fixture::Colors(1)).Build();
    for (const Case& c : cases) {
        std::string what;
        for (Op op : c.fail) what += std::string(what.empty() ? "" : " and ") + OpName(op);
        const std::string path = Write(Original());
        Write(previousBackup, "data.vsk.old");

        platform_ = FaultyPlatform();
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << what;
        for (int32_t m = 4; m <= 12; ++m) {
            const int32_t v[2] = {m, -m};
            ASSERT_EQ(VeskDataSet(2000, m, v), VESK_OK);
        }
        const Snapshot changed = TakeSnapshot();
        // The second create is the backup's copy, when the link fails.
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
        const Bytes backup = fixture::ReadFile(path + ".old");
        EXPECT_EQ(backup, std::string(c.backup) == "old" ? Original() : previousBackup) << what;
        EXPECT_FALSE(fixture::Exists(path + ".new")) << what;
        EXPECT_FALSE(fixture::Exists(path + ".tmp")) << what;
    }
}

}  // namespace
