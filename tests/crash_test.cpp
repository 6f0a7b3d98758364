// Crash consistency: a child process loops over open, change and save while
// the test kills it with SIGKILL at random moments. After every kill the data
// file must open whole, holding the last save the child reported or the one
// it was making; the backup must be there and whole, one generation older or
// the data file's own; and open and save must work again. Where names cannot
// be swapped, a kill in the moment the data file's name is free leaves no
// data file: its backup is then whole, and vesk's restore puts it back.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "datafile/restore.h"
#include "platform/posix_calls.h"
#include "support/library_test.h"

namespace {

// The generation a file holds: the value of January 2000, when it loads whole.
std::optional<int32_t> Generation(const std::string& path) {
    if (VeskOpen(path.c_str(), 0) != VESK_OK) {
        VeskClose(0);
        return std::nullopt;
    }
    int32_t records = 0, colors = 0, value[2] = {0, 0};
    VeskCount(&records, &colors);
    VeskDataGet(2000, 1, value);
    // Generation g holds g months besides January, so a file cut short
    // anywhere cannot pass for a complete one.
    const bool whole = records == 1 + (value[0] % 40);
    VeskClose(0);
    if (!whole) return std::nullopt;
    return value[0];
}

[[noreturn]] void SaveForever(const std::string& path, int32_t generation, int report) {
    for (;;) {
        ++generation;
        if (VeskOpen(path.c_str(), 1) != VESK_OK) _exit(3);
        const int32_t value[1] = {generation};
        VeskDataSet(2000, 1, value);
        // Grow and shrink the file: generation g keeps g % 40 other months.
        for (int32_t m = 0; m < 40; ++m) {
            const int32_t month[1] = {m + 1};
            if (m < generation % 40) {
                VeskDataSet(2001 + m / 12, 1 + m % 12, month);
            } else {
                VeskDataDelete(2001 + m / 12, 1 + m % 12);
            }
        }
        if (VeskClose(1) != VESK_OK) _exit(4);
        if (write(report, &generation, sizeof generation) != sizeof generation) _exit(5);
    }
}

// A file system that moves names to free ones but swaps none.
int RenameWithoutExchange(int from, const char* a, int to, const char* b, unsigned int flags) {
    if (flags & RENAME_EXCHANGE) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(from, a, to, b, flags);
}

class CrashConsistency : public LibraryTest {
protected:
    void KillSavesAtRandom(bool swaps);
};

TEST_F(CrashConsistency, AKilledSaveAlwaysLeavesTheDataFileWhole) { KillSavesAtRandom(true); }

TEST_F(CrashConsistency, AKilledSaveWithoutNameSwapsLeavesTheDataFileWholeOrItsBackupToPutBack) {
    KillSavesAtRandom(false);
}

void CrashConsistency::KillSavesAtRandom(bool swaps) {
    const std::string path = Write(fixture::File().Add(3, fixture::Colors(1)).Add(4, fixture::Record(2000, 1, {40})).Build());
    ASSERT_EQ(Generation(path), 40);
    // Generation 41 saved first, so that there is a backup from the start.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int32_t first[1] = {41}, month[1] = {1};
    ASSERT_EQ(VeskDataSet(2000, 1, first), VESK_OK);
    ASSERT_EQ(VeskDataSet(2001, 1, month), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    ASSERT_EQ(Generation(path), 41);
    ASSERT_EQ(Generation(path + ".old"), 40);
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> delayMicros(0, 20000);
    int32_t lastReported = 41;
    int rounds = 0, inProgress = 0, backupIsData = 0, restored = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (std::chrono::steady_clock::now() < deadline && rounds < 400) {
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipes[0]);
            if (!swaps) veskdata::PosixCallsForTesting().renameat2 = RenameWithoutExchange;
            SaveForever(path, lastReported, pipes[1]);
        }
        close(pipes[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
        int32_t g;
        while (read(pipes[0], &g, sizeof g) == sizeof g) lastReported = g;
        close(pipes[0]);

        if (!swaps && !fixture::Exists(path)) {
            // Killed while the name was free: the backup is the file the
            // save opened, whole, and goes back.
            ASSERT_EQ(Generation(path + ".old"), lastReported) << "round " << rounds;
            std::string detail;
            ASSERT_EQ(veskdata::RestoreBackup(*veskdata::SystemPlatform(), path, &detail), veskdata::FileStatus::kOk)
                << "round " << rounds << ": " << detail;
            ASSERT_EQ(Generation(path), lastReported) << "round " << rounds;
            // A save of the same generation makes the backup again.
            ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
            const int32_t same[1] = {lastReported};
            ASSERT_EQ(VeskDataSet(2000, 1, same), VESK_OK);
            ASSERT_EQ(VeskClose(1), VESK_OK);
            ASSERT_EQ(Generation(path + ".old"), lastReported) << "round " << rounds;
            ++restored;
            ++rounds;
            continue;
        }
        const std::optional<int32_t> data = Generation(path);
        ASSERT_TRUE(data.has_value()) << "round " << rounds << ": the data file does not open whole";
        const int32_t newest = *data;
        ASSERT_TRUE(newest == lastReported || newest == lastReported + 1)
            << "round " << rounds << ": the data file holds " << newest << ", last save " << lastReported;
        if (newest == lastReported + 1) ++inProgress;
        // The backup is there and whole: the generation before the data
        // file's, or the data file's own when the kill fell between making
        // the backup and putting the new file in place.
        const std::optional<int32_t> backup = Generation(path + ".old");
        ASSERT_TRUE(backup.has_value()) << "round " << rounds << ": the backup is missing or not whole";
        ASSERT_TRUE(*backup == newest - 1 || *backup == newest)
            << "round " << rounds << ": the backup holds " << *backup << ", the data file " << newest;
        if (*backup == newest) ++backupIsData;
        lastReported = newest;
        ++rounds;
    }
    // A following open and save work.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int32_t value[1] = {lastReported + 1};
    ASSERT_EQ(VeskDataSet(2000, 1, value), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(Get(2000, 1)[0], lastReported + 1);
    // Whatever the kills left under temporary names, that save removed.
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    std::printf("%d kill rounds%s, each leaving a data file and a backup that open whole; %d found the save in "
                "progress in place, %d the backup made but the new file not yet in place, %d no data file and its "
                "backup put back; last generation %d\n",
                rounds, swaps ? "" : " without name swaps", inProgress, backupIsData, restored, lastReported);
    EXPECT_GT(rounds, 10);
}

}  // namespace
