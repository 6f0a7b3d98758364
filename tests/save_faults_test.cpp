// Every platform operation of a load and a save failing in turn: the result
// says so, the library is closed, and a complete copy of the data is left.
#include <optional>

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
    // What a host would find in the file, or nothing if it does not load.
    static std::optional<Snapshot> Loads(const std::string& path) {
        if (VeskOpen(path.c_str(), 0) != VESK_OK) {
            VeskClose(0);
            return std::nullopt;
        }
        Snapshot s = TakeSnapshot();
        VeskClose(0);
        return s;
    }
    FaultyPlatform platform_;
};

TEST_F(SaveFaults, LoadReportsProbeAndReadFailures) {
    const std::string path = Write(Original());
    struct Case {
        Op op;
        int32_t result;
    } cases[] = {{Op::kProbe, VESK_E_FILE}, {Op::kRead, VESK_E_READ}};
    for (const Case& c : cases) {
        platform_.FailOn(c.op);
        EXPECT_EQ(VeskOpen(path.c_str(), 1), c.result) << OpName(c.op);
        int32_t records = -1, colors = -1;
        EXPECT_EQ(VeskCount(&records, &colors), VESK_OK);
        EXPECT_EQ(records + colors, 0) << OpName(c.op);
        EXPECT_EQ(VeskClose(0), VESK_OK);
    }
}

TEST_F(SaveFaults, EveryFailureLeavesACompleteCopy) {
    enum Change { kGrow, kShrink };
    struct Case {
        Op op;
        int32_t result;
    } cases[] = {
        {Op::kCopy, VESK_E_FILE},  {Op::kRemove, VESK_OK},     {Op::kOpen, VESK_E_FILE},
        {Op::kWrite, VESK_E_FILE}, {Op::kShortWrite, VESK_E_FILE}, {Op::kSync, VESK_E_FILE},
        {Op::kClose, VESK_E_FILE},
    };
    for (Change change : {kGrow, kShrink}) {
        for (const Case& c : cases) {
            const std::string what =
                std::string(OpName(c.op)) + (change == kGrow ? " after growing" : " after shrinking");
            const std::string path = Write(Original());
            std::remove((path + ".old").c_str());
            const std::optional<Snapshot> before = Loads(path);
            ASSERT_TRUE(before.has_value());

            platform_ = FaultyPlatform();
            vesk::SetPlatformForTesting(&platform_);
            ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
            if (change == kGrow) {
                for (int32_t m = 4; m <= 12; ++m) {
                    const int32_t v[2] = {m, -m};
                    ASSERT_EQ(VeskDataSet(2000, m, v), VESK_OK);
                }
            } else {
                ASSERT_EQ(VeskDataDelete(2000, 2), VESK_OK);
            }
            const Snapshot changed = TakeSnapshot();
            platform_.FailOn(c.op);
            EXPECT_EQ(VeskClose(1), c.result) << what;
            EXPECT_TRUE(platform_.Fired()) << what;
            int32_t r, k;
            EXPECT_EQ(VeskCount(&r, &k), VESK_E_NOT_OPEN) << what;

            const std::optional<Snapshot> data = Loads(path);
            const std::optional<Snapshot> backup = Loads(path + ".old");
            if (c.op == Op::kCopy) {
                EXPECT_EQ(data, before) << what;
                EXPECT_FALSE(fixture::Exists(path + ".old")) << what;
            } else {
                EXPECT_EQ(backup, before) << what;  // the backup is always complete
            }
            if (c.op == Op::kRemove || c.op == Op::kSync || c.op == Op::kClose) {
                // Written whole; over the old file when the delete failed.
                EXPECT_EQ(data, changed) << what;
            }
            if (c.op == Op::kOpen) {
                EXPECT_FALSE(fixture::Exists(path)) << what;
            }
            if (c.op == Op::kWrite || c.op == Op::kShortWrite) {
                EXPECT_NE(data, changed) << what;  // incomplete, and reported so
            }
        }
    }
}

}  // namespace
