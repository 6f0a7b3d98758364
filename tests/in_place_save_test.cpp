// A save that writes the data file in place (for a user who may write the
// file but not give a new one its owner): until its last write the file
// holds the save's mark in the stamps' place, so that no open takes it for
// sound; readers stay off while it writes; a read-write open puts the backup
// back after a save cut short, a read-only one says so; and the save asks
// for its rights again. Saves are forced in place here by a platform that
// refuses to give the new file the owner, so the cases run as any user.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <random>
#include <thread>

#include "datafile/data_file_session.h"
#include "format/layout.h"
#include "format/verifier.h"
#include "support/faulty_platform.h"
#include "support/library_test.h"
#include "support/other_user.h"

namespace {

using fixture::Bytes;
using veskdata::IoError;

int32_t Cause() { return VeskLastError(nullptr, 0); }

std::string Message() {
    char message[1024];
    VeskLastError(message, sizeof message);
    return message;
}

// A file as a save in place leaves it between its first write and its last.
Bytes Marked(Bytes bytes) {
    const char mark[] = "saving..";
    std::copy(mark, mark + 8, bytes.begin() + 36);
    return bytes;
}

// Months besides January 2000 that every generation holds at least, and
// colours: a file of a few MiB, which a save writes in several pieces.
constexpr int kMonths = 40000;
constexpr int kColors = 16;

// A month's record with every colour at g.
Bytes RecordOf(int32_t year, int32_t month, int32_t g) {
    Bytes b;
    fixture::PutBE16(b, static_cast<uint32_t>(year));
    fixture::PutBE16(b, static_cast<uint32_t>(month));
    for (int c = 0; c < kColors; ++c) fixture::PutBE32(b, static_cast<uint32_t>(g));
    return b;
}

// Generation g: January 2000 and the first kMonths + g % 50 months from
// 2001 on, every colour at g. A file part one generation, part another,
// holds two values or a count that does not fit its value.
Bytes GenerationFile(int32_t g) {
    fixture::File file;
    file.Add(3, fixture::Colors(kColors));
    file.Add(4, RecordOf(2000, 1, g));
    for (int m = 0; m < kMonths + g % 50; ++m) file.Add(4, RecordOf(2001 + m / 12, 1 + m % 12, g));
    return file.Build();
}

// The change that turns the open file into generation g.
bool MakeGeneration(int32_t g, int months) {
    int32_t values[kColors];
    std::fill(values, values + kColors, g);
    if (VeskDataSet(2000, 1, values) != VESK_OK) return false;
    for (int m = 0; m < months; ++m) {
        const int32_t year = 2001 + m / 12, month = 1 + m % 12;
        const int rc = m < kMonths + g % 50 ? VeskDataSet(year, month, values) : VeskDataDelete(year, month);
        if (rc != VESK_OK) return false;
    }
    return true;
}

// What an open of the loaded file found: the generation when every value
// holds it and the count of records fits it, else -1 (a mixed file).
int32_t LoadedGeneration() {
    int32_t records = 0, colors = 0, values[20] = {0};
    if (VeskCount(&records, &colors) != VESK_OK || VeskDataGet(2000, 1, values) != VESK_OK) return -1;
    const int32_t g = values[0];
    if (colors != kColors || records != 1 + kMonths + g % 50) return -1;
    int32_t year = 0, month = 0;
    while (VeskDataNext(&year, &month) == VESK_OK) {
        if (VeskDataGet(year, month, values) != VESK_OK) return -1;
        for (int c = 0; c < kColors; ++c) {
            if (values[c] != g) return -1;
        }
    }
    return g;
}

// How many rounds a measurement asks for through the environment, else n.
int Rounds(const char* name, int n) {
    const char* asked = std::getenv(name);
    return asked ? std::atoi(asked) : n;
}

// Saves generation after generation in place, forever, reporting through
// report when a save begins (the generation, negated) and when it is done.
[[noreturn]] void SaveInPlaceForever(const std::string& path, int32_t generation, int report) {
    FaultyPlatform platform;
    veskdata::SetPlatformForTesting(&platform);
    const auto tell = [&](int32_t what) {
        if (report >= 0 && write(report, &what, sizeof what) != sizeof what) _exit(6);
    };
    for (;;) {
        ++generation;
        if (VeskOpen(path.c_str(), 1) != VESK_OK) _exit(3);
        if (!MakeGeneration(generation, kMonths + 50)) _exit(4);
        platform.FailOn(Op::kAccess, 1, IoError::kNoPermission);
        tell(-generation);
        if (VeskClose(1) != VESK_OK) _exit(5);
        tell(generation);
    }
}

class InPlaceSave : public LibraryTest {
protected:
    // Opens path read-only: its generation, or -1 for a mixed file, or
    // nothing when the open refused it (*cause then says why).
    static std::optional<int32_t> OpenedGeneration(const std::string& path, int32_t* cause) {
        const int32_t opened = VeskOpen(path.c_str(), 0);
        *cause = Cause();
        std::optional<int32_t> g;
        if (opened == VESK_OK) g = LoadedGeneration();
        VeskClose(0);
        return g;
    }
};

TEST_F(InPlaceSave, TheVerifierRefusesAFileThatHoldsTheMark) {
    const Bytes whole = GenerationFile(7);
    veskdata::FileLayout layout;
    EXPECT_TRUE(veskdata::VerifyDataFile(whole.data(), whole.size(), &layout));
    const Bytes marked = Marked(whole);
    EXPECT_FALSE(veskdata::VerifyDataFile(marked.data(), marked.size(), &layout));
    // Stamps that merely differ are another program's header, and read.
    Bytes differing = whole;
    differing[43] ^= 1;
    EXPECT_TRUE(veskdata::VerifyDataFile(differing.data(), differing.size(), &layout));
}

// A file left marked, built byte by byte, beside backups of every kind.
TEST_F(InPlaceSave, AnOpenAfterASaveCutShortPutsTheBackupBackOrSaysWhy) {
    const Bytes before = GenerationFile(1), partWritten = Marked(GenerationFile(2));
    struct Case {
        const char* what;
        bool backup;
        Bytes backupBytes;
        bool restores;
        bool link = false;  // the backup's name a symbolic link to a file of these bytes
    };
    const Case cases[] = {
        {"a whole backup", true, before, true},
        {"no backup", false, {}, false},
        {"a backup that holds the mark itself", true, Marked(before), false},
        {"a backup cut short", true, Bytes(before.begin(), before.begin() + 100), false},
        {"a link planted at the backup's name", true, before, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(partWritten);
        std::remove((path + ".old").c_str());
        if (c.link) {
            Write(c.backupBytes, "elsewhere.vsk");
            ASSERT_EQ(symlink(Path("elsewhere.vsk").c_str(), (path + ".old").c_str()), 0);
        } else if (c.backup) {
            Write(c.backupBytes, "data.vsk.old");
        }

        // A reader is told, and nothing changes.
        EXPECT_EQ(VeskOpen(path.c_str(), 0), VESK_E_FILE);
        EXPECT_EQ(Cause(), VESK_CAUSE_INTERRUPTED_SAVE);
        EXPECT_NE(Message().find("open it for writing or run vesk restore"), std::string::npos) << Message();
        VeskClose(0);
        EXPECT_EQ(fixture::ReadFile(path), partWritten);

        const int32_t opened = VeskOpen(path.c_str(), 1);
        if (c.restores) {
            EXPECT_EQ(opened, VESK_OK) << Message();
            EXPECT_EQ(Cause(), VESK_CAUSE_NONE);
            EXPECT_NE(Message().find("restored from " + path + ".old"), std::string::npos) << Message();
            EXPECT_EQ(LoadedGeneration(), 1);
            VeskClose(0);
            // Byte for byte the backup, which stays as it was.
            EXPECT_EQ(fixture::ReadFile(path), before);
            EXPECT_EQ(fixture::ReadFile(path + ".old"), before);
            continue;
        }
        EXPECT_EQ(opened, VESK_E_FILE);
        EXPECT_EQ(Cause(), VESK_CAUSE_INTERRUPTED_SAVE);
        EXPECT_NE(Message().find("data.vsk.old"), std::string::npos) << Message();
        // Nothing was put back, nor does the close make the part-written
        // file a backup.
        VeskClose(1);
        EXPECT_EQ(fixture::ReadFile(path), partWritten);
        if (c.backup) {
            EXPECT_EQ(fixture::ReadFile(path + ".old"), c.backupBytes);
        } else {
            EXPECT_FALSE(fixture::Exists(path + ".old"));
        }
        EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    }
}

// Another process's locks, taken as a writer in place takes them.
TEST_F(InPlaceSave, AReaderWaitsForASaveUnderWayThenSaysSo) {
    const Bytes whole = GenerationFile(3);
    struct Case {
        const char* what;
        Bytes bytes;
        uint64_t byte;  // the one the other writer holds
    };
    const Case cases[] = {
        {"the save's byte held", whole, veskdata::kSaveLockByte},
        {"the mark, and its writer alive", Marked(whole), veskdata::kWriterLockByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(c.bytes);
        const int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(c.byte);
        lock.l_len = 1;
        ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(VeskOpen(path.c_str(), 0), VESK_E_FILE);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(Cause(), VESK_CAUSE_SAVE_UNDER_WAY) << Message();
        VeskClose(0);
        // It tried again for a while before it gave up.
        EXPECT_GE(waited, std::chrono::milliseconds(500));
        // Let go, the file reads (the marked one as cut short).
        close(fd);
        const int32_t opened = VeskOpen(path.c_str(), 0);
        EXPECT_EQ(Cause(), c.bytes == whole ? VESK_CAUSE_NONE : VESK_CAUSE_INTERRUPTED_SAVE);
        EXPECT_EQ(opened == VESK_OK, c.bytes == whole);
        VeskClose(0);
    }
}

TEST_F(InPlaceSave, ASaveWhoseRightsWereTakenAwayWritesNothing) {
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "a new file in its place");
        const std::string path = Write(GenerationFile(1));
        Write(GenerationFile(0), "data.vsk.old");
        const Bytes data = fixture::ReadFile(path), backup = fixture::ReadFile(path + ".old");
        FaultyPlatform platform;
        veskdata::SetPlatformForTesting(&platform);
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
        ASSERT_TRUE(MakeGeneration(2, kMonths + 50));
        if (inPlace) platform.FailOn(Op::kAccess, 1, IoError::kNoPermission);
        platform.FailOn(Op::kMayWrite);
        EXPECT_EQ(VeskClose(1), VESK_E_FILE);
        EXPECT_EQ(Cause(), VESK_CAUSE_NO_PERMISSION);
        EXPECT_NE(Message().find("may no longer write"), std::string::npos) << Message();
        veskdata::SetPlatformForTesting(nullptr);
        EXPECT_EQ(fixture::ReadFile(path), data);
        EXPECT_EQ(fixture::ReadFile(path + ".old"), backup);
        EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    }
}

// The system's own answer: the owner takes write access away while the
// file is open (root writes anything, so the save runs as another user).
TEST_F(InPlaceSave, AFileMadeReadOnlySinceTheOpenIsNotSaved) {
    const std::string path = Write(GenerationFile(1));
    Write(GenerationFile(0), "data.vsk.old");
    if (other_user::Root()) {
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        for (const std::string& name : {path, path + ".old"}) {
            ASSERT_EQ(chown(name.c_str(), other_user::kNobody, other_user::kNobody), 0);
        }
    }
    const Bytes data = fixture::ReadFile(path), backup = fixture::ReadFile(path + ".old");
    const int code = other_user::AsUnprivileged([&] {
        if (VeskOpen(path.c_str(), 1) != VESK_OK) return 1;
        if (!MakeGeneration(2, kMonths + 50)) return 2;
        if (chmod(path.c_str(), 0444) != 0) return 3;
        const bool refused = VeskClose(1) == VESK_E_FILE && Cause() == VESK_CAUSE_NO_PERMISSION;
        return refused ? 0 : 4;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fixture::ReadFile(path), data);
    EXPECT_EQ(fixture::ReadFile(path + ".old"), backup);
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
}

// A child saves in place over and over and is killed at a random moment; no
// open afterwards takes a mixed file for sound, and a file cut short goes
// back to the generation before.
TEST_F(InPlaceSave, AKilledSaveInPlaceNeverLeavesAFileThatOpensMixed) {
    const std::string path = Write(GenerationFile(1));
    Write(GenerationFile(0), "data.vsk.old");
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> delayMicros(0, 25000);
    const int wanted = Rounds("VESK_KILL_ROUNDS", 150);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wanted > 150 ? 3600 : 8);
    int32_t last = 1;
    int rounds = 0, whole = 0, cutShort = 0, mixed = 0;
    while (rounds < wanted && std::chrono::steady_clock::now() < deadline) {
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipes[0]);
            SaveInPlaceForever(path, last, pipes[1]);
        }
        close(pipes[1]);
        // The kill falls at a random moment of a save.
        int32_t g = 0;
        while (read(pipes[0], &g, sizeof g) == sizeof g && g > 0) last = g;
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
        while (read(pipes[0], &g, sizeof g) == sizeof g) {
            if (g > 0) last = g;
        }
        close(pipes[0]);
        const std::string at = "round " + std::to_string(rounds);

        int32_t cause = 0;
        const std::optional<int32_t> found = OpenedGeneration(path, &cause);
        if (found) {
            if (*found < 0) ++mixed;
            ASSERT_TRUE(*found == last || *found == last + 1) << at << ": found " << *found << ", last " << last;
            last = *found;
            ++whole;
        } else {
            ASSERT_EQ(cause, VESK_CAUSE_INTERRUPTED_SAVE) << at;
            ++cutShort;
            ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << at << ": " << Message();
            EXPECT_NE(Message().find("restored from"), std::string::npos) << at << ": " << Message();
            EXPECT_EQ(LoadedGeneration(), last) << at;
            VeskClose(0);
        }
        // The backup opens whole, one generation before or the data file's.
        const std::optional<int32_t> backup = OpenedGeneration(path + ".old", &cause);
        ASSERT_TRUE(backup.has_value()) << at << ": the backup does not open";
        ASSERT_TRUE(*backup == last - 1 || *backup == last) << at << ": backup " << *backup << ", data " << last;
        ++rounds;
    }
    EXPECT_EQ(mixed, 0);
    std::printf("%d kills during saves in place: %d left a whole file, %d a file cut short that the next "
                "read-write open put back; %d mixed files opened\n",
                rounds, whole, cutShort, mixed);
    // A round saves a file of a few MiB: few fit in the time under sanitizers.
    EXPECT_GE(rounds, 3);
}

// Readers in this process, a writer in place in a child: every open reads
// a whole generation or says a save is under way.
TEST_F(InPlaceSave, AReaderDuringSavesInPlaceNeverGetsAMixedFile) {
    const std::string path = Write(GenerationFile(1));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveInPlaceForever(path, 1, -1);
    const int wanted = Rounds("VESK_READ_OPENS", 300);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wanted > 300 ? 3600 : 8);
    int opens = 0, read = 0, busy = 0, mixed = 0, other = 0;
    std::set<int32_t> generations;
    while (opens < wanted && std::chrono::steady_clock::now() < deadline) {
        int32_t cause = 0;
        const std::optional<int32_t> found = OpenedGeneration(path, &cause);
        ++opens;
        if (found && *found < 0) {
            ++mixed;
        } else if (found) {
            ++read;
            generations.insert(*found);
        } else if (cause == VESK_CAUSE_SAVE_UNDER_WAY) {
            ++busy;
        } else {
            ++other;
            ADD_FAILURE() << "open " << opens << ": cause " << cause;
        }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(other, 0);
    // The writer went on meanwhile: the readers saw several generations.
    EXPECT_GT(generations.size(), 1u);
    std::printf("%d reader opens during saves in place: %d read a whole generation (%zu different ones), %d "
                "found a save under way for a second, %d mixed\n",
                opens, read, generations.size(), busy, mixed);
}

}  // namespace
