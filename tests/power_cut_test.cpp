// A save cut short by a power cut after each of its platform operations in
// turn: afterwards the data file opens with the old contents or the new, the
// backup is whole, and the next save works and leaves exactly the data file,
// its backup and the user's own files. A save that writes the file in place
// (for a user who is not its owner) may leave the file part old and part
// new, marked so: no open takes it for sound, the backup holds it whole, and
// the next read-write open puts the backup back.
#include <gtest/gtest.h>

#include "VeskData.h"
#include "datafile/file_names.h"
#include "support/fixture.h"
#include "support/power_cut_platform.h"
#include "support/snapshot.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

const std::string kPath = "/data/sales.vsk";

Bytes Original() {
    File file;
    file.Add(1, fixture::Version(3)).Add(2, fixture::Limits(0, 0, 0, 0)).Add(3, fixture::Colors(2));
    for (int m = 1; m <= 12; ++m) file.Add(4, Record(2000, static_cast<uint32_t>(m), {m, -m}));
    return file.Build();
}

class PowerCut : public ::testing::Test {
protected:
    void SetUp() override { veskdata::SetPlatformForTesting(&platform_); }
    void TearDown() override {
        VeskClose(0);
        veskdata::SetPlatformForTesting(nullptr);
    }
    // Opens the data file read-only and reads it whole, or says it does not
    // open, and why.
    bool Read(Snapshot* s, int32_t* cause = nullptr) {
        const bool opened = VeskOpen(kPath.c_str(), 0) == VESK_OK;
        if (cause) *cause = VeskLastError(nullptr, 0);
        if (opened) *s = TakeSnapshot();
        VeskClose(0);
        return opened;
    }
    // The change every save makes: 2000-03 deleted, 2001 filled.
    static void Change() {
        ASSERT_EQ(VeskDataDelete(2000, 3), VESK_OK);
        for (int32_t m = 1; m <= 12; ++m) {
            const int32_t v[2] = {100 + m, 7};
            ASSERT_EQ(VeskDataSet(2001, m, v), VESK_OK);
        }
    }

    // Cuts a save after its first operation, then after its second, and so
    // on until one runs to its end; checks each time what the cut left.
    // Returns the number of cuts.
    int CutAfterEachOperation(bool previousBackup, bool inPlace, bool swaps = true) {
        int cuts = 0;
        for (int after = 0;; ++after) {
            platform_ = PowerCutPlatform();
            if (inPlace) platform_.OwnerCannotBeGiven();
            if (!swaps) platform_.NoSwaps();
            platform_.Put(kPath, Original());
            if (previousBackup) platform_.Put(kPath + ".old", Bytes(80, 0));
            // Left by an earlier save that was cut short, and the user's own.
            platform_.Put(kLeftover, Bytes(10, 0xAB));
            platform_.Put(kPath + ".new", Bytes(3, 1));
            platform_.Put(kPath + ".tmp", Bytes(3, 2));

            Snapshot old, changed, found;
            EXPECT_TRUE(Read(&old));
            EXPECT_EQ(VeskOpen(kPath.c_str(), 1), VESK_OK);
            Change();
            changed = TakeSnapshot();
            platform_.CutAfter(after);
            const int32_t result = VeskClose(1);
            if (!platform_.CutFell()) {
                // The save ran to its end before the cut: every cut has been tried.
                EXPECT_EQ(result, VESK_OK);
                return cuts;
            }
            ++cuts;
            platform_.PowerCut();
            const std::string at = "cut after " + std::to_string(after) + " operations";
            int32_t cause = 0;
            const bool opens = Read(&found, &cause);
            const bool whole = opens && (found == old || found == changed);
            EXPECT_FALSE(opens && !whole) << at << ": a file part old, part new opened as sound";
            if (!whole) ++torn_;
            // A save cut short reported failure, or the cut fell after its work.
            EXPECT_TRUE(result == VESK_E_FILE || (whole && found == changed)) << at;
            // The backup is the previous one or the data file as it was,
            // whole, and never missing once there was one.
            if (previousBackup) {
                EXPECT_TRUE(platform_.Has(kPath + ".old")) << at;
            }
            if (platform_.Has(kPath + ".old")) {
                const Bytes backup = platform_.Get(kPath + ".old");
                EXPECT_TRUE(backup == Original() || (previousBackup && backup == Bytes(80, 0))) << at;
                ++(backup == Original() ? backupWasData_ : backupWasPrevious_);
                // A file cut short in place: the backup holds it as it was.
                if (!whole) {
                    EXPECT_EQ(backup, Original()) << at;
                }
            } else {
                ++noBackup_;
            }
            if (!inPlace) {
                EXPECT_TRUE(whole) << at << ": the data file does not open as the old or the new";
            } else if (!whole) {
                EXPECT_EQ(cause, VESK_CAUSE_INTERRUPTED_SAVE) << at;
                // The read-write open puts the backup back, and says so.
                EXPECT_EQ(VeskOpen(kPath.c_str(), 1), VESK_OK) << at;
                char message[256];
                EXPECT_EQ(VeskLastError(message, sizeof message), VESK_CAUSE_NONE);
                EXPECT_NE(std::string(message).find("restored from /data/sales.vsk.old"), std::string::npos)
                    << at << ": " << message;
                EXPECT_EQ(TakeSnapshot(), old) << at;
                VeskClose(0);
            }
            EXPECT_EQ(platform_.Get(kPath + ".new"), Bytes(3, 1)) << at;
            EXPECT_EQ(platform_.Get(kPath + ".tmp"), Bytes(3, 2)) << at;

            // The next save clears what the cut left and works.
            EXPECT_EQ(VeskOpen(kPath.c_str(), 1), VESK_OK) << at;
            EXPECT_EQ(VeskDataDelete(1, 1), VESK_OK);
            EXPECT_EQ(VeskClose(1), VESK_OK) << at;
            EXPECT_EQ(platform_.Names(),
                      (std::set<std::string>{kPath, kPath + ".old", kPath + ".new", kPath + ".tmp"}))
                << at;
            EXPECT_TRUE(Read(&found)) << at;
            EXPECT_TRUE(found == old || found == changed) << at;
        }
    }

    const std::string kLeftover = "/data/" + veskdata::TemporaryName("sales.vsk", 0xfeed);
    PowerCutPlatform platform_;
    // What the cuts left as the backup, and data files left part old, part new.
    int backupWasPrevious_ = 0, backupWasData_ = 0, noBackup_ = 0, torn_ = 0;
};

TEST_F(PowerCut, EveryCutLeavesTheOldFileOrTheNewOne) {
    for (bool previousBackup : {true, false}) {
        backupWasPrevious_ = backupWasData_ = noBackup_ = torn_ = 0;
        const int cuts = CutAfterEachOperation(previousBackup, false);
        // Link, create, writes, sync, close, rename, exchange, folder sync...
        EXPECT_GT(cuts, 8);
        std::printf("%d power cuts, one after each operation of the save %s a previous backup; the backup was "
                    "the previous one %d times, the data file as it was %d times, missing %d times\n",
                    cuts, previousBackup ? "with" : "without", backupWasPrevious_, backupWasData_, noBackup_);
    }
}

// Where names cannot be swapped, the data file moves aside and the new file
// onto the name it left, each to a free name.
TEST_F(PowerCut, WithoutNameSwapsEveryCutLeavesTheOldFileOrTheNewOne) {
    for (bool previousBackup : {true, false}) {
        backupWasPrevious_ = backupWasData_ = noBackup_ = torn_ = 0;
        const int cuts = CutAfterEachOperation(previousBackup, false, false);
        EXPECT_GT(cuts, 8);
        EXPECT_EQ(torn_, 0);
        std::printf("%d power cuts in a save without name swaps %s a previous backup; the backup was the previous "
                    "one %d times, the data file as it was %d times, missing %d times\n",
                    cuts, previousBackup ? "with" : "without", backupWasPrevious_, backupWasData_, noBackup_);
    }
}

TEST_F(PowerCut, WrittenInPlaceTheBackupHoldsTheFileWholeWhateverTheCutLeaves) {
    for (bool previousBackup : {true, false}) {
        backupWasPrevious_ = backupWasData_ = noBackup_ = torn_ = 0;
        const int cuts = CutAfterEachOperation(previousBackup, true);
        EXPECT_GT(cuts, 8);
        // Cuts during the write in place leave the file part old, part new.
        EXPECT_GT(torn_, 0);
        std::printf("%d power cuts in a save in place %s a previous backup; the file was left part written, and "
                    "marked so, %d times, each time with a whole backup that the next open put back; the backup was "
                    "the previous one %d times, the data file as it was %d times, missing %d times\n",
                    cuts, previousBackup ? "with" : "without", torn_, backupWasPrevious_, backupWasData_, noBackup_);
    }
}

}  // namespace
