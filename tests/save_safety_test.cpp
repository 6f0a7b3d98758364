// What a save does with the names around the data file and with other
// writers: links at the backup's name are replaced, never followed; a data
// file behind a link is saved at its target; permission bits, owner and
// group stay; one writer at a time, across processes; a file replaced since
// the open is not written over; a file too large for the format is refused
// before anything is touched; threads take turns.
#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <atomic>
#include <optional>
#include <cstring>
#include <thread>

#include "support/library_test.h"
#include "support/snapshot.h"
#ifdef __linux__
#include "support/access_list.h"
#endif

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

class SaveSafety : public LibraryTest {
protected:
    static Bytes Small() {
        return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Add(4, Record(2000, 2, {2})).Build();
    }
    // Opens path read-write, adds 2001-05 and saves.
    static int32_t EditAndSave(const std::string& path) {
        const int32_t opened = VeskOpen(path.c_str(), 1);
        if (opened != VESK_OK) {
            VeskClose(0);
            return opened;
        }
        const int32_t v = 5;
        EXPECT_EQ(VeskDataSet(2001, 5, &v), VESK_OK);
        return VeskClose(1);
    }
    static int32_t ValueOf(const std::string& path, int32_t year, int32_t month) {
        int32_t v = -1;
        if (VeskOpen(path.c_str(), 0) == VESK_OK) VeskDataGet(year, month, &v);
        VeskClose(0);
        return v;
    }
};

TEST_F(SaveSafety, AFileTooLargeForTheFormatIsRefusedBeforeAnythingIsTouched) {
    // One colour table of 65,535 bytes that the directory lists many times:
    // a small file whose save would be gigabytes.
    Bytes table = fixture::Colors(1);
    table.resize(65535, 0);
    table[0] = 0xFF;
    table[1] = 0xFF;
    for (int copies : {65533, 32800}) {
        const uint32_t n = static_cast<uint32_t>(copies) + 1;
        File file;
        const int64_t tableAt = 80 + 8 * int64_t{n};
        for (int i = 0; i < copies; ++i) file.Add(3, {}, tableAt);
        file.Add(4, Record(2000, 1, {7}), tableAt + 65535);
        Bytes bytes = file.Build();
        std::copy(table.begin(), table.end(), bytes.begin() + tableAt);
        const std::string path = Write(bytes);

        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << copies;
        const int32_t v = 1;
        EXPECT_EQ(VeskDataSet(2001, 1, &v), VESK_E_NO_ROOM) << copies;  // it would only grow
        EXPECT_EQ(VeskDataDelete(2000, 1), VESK_OK);
        EXPECT_EQ(VeskClose(1), VESK_E_FILE) << copies;
        EXPECT_EQ(fixture::ReadFile(path), bytes) << copies;
        EXPECT_FALSE(fixture::Exists(path + ".old"));
        EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    }
}


#ifndef _WIN32

// Windows lets no program replace a file that the writer's lock handle
// holds open, but through ReplaceFileA, as a save does.
TEST_F(SaveSafety, AFileReplacedSinceTheOpenIsNotWrittenOver) {
    const std::string path = Write(Small());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    // Another program puts a new file in place, as a save does.
    const Bytes theirs = File().Add(3, fixture::Colors(1)).Add(4, Record(1999, 9, {9})).Build();
    Write(theirs, "theirs.vsk");
    ASSERT_EQ(std::rename(Path("theirs.vsk").c_str(), path.c_str()), 0);
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(fixture::ReadFile(path), theirs);
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}

struct stat StatOf(const std::string& path, bool followLinks = true) {
    struct stat st {};
    EXPECT_EQ(followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(SaveSafety, LinksAtTheBackupsNameAreReplacedNeverFollowed) {
    struct Case {
        const char* what;
        bool hard;
        bool toDataFile;
    } cases[] = {
        {"a symbolic link to another file", false, false},
        {"a symbolic link to the data file", false, true},
        {"a hard link to another file", true, false},
        {"a hard link to the data file", true, true},
    };
    for (const Case& c : cases) {
        const std::string path = Write(Small());
        const std::string victim = Write(Bytes{'s', 'e', 'c', 'r', 'e', 't'}, "victim.txt");
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        std::remove((path + ".old").c_str());
        const std::string pointsAt = c.toDataFile ? path : victim;
        ASSERT_EQ(c.hard ? link(pointsAt.c_str(), (path + ".old").c_str())
                         : symlink(pointsAt.c_str(), (path + ".old").c_str()), 0) << c.what;

        ASSERT_EQ(EditAndSave(path), VESK_OK) << c.what;
        EXPECT_EQ(ValueOf(path, 2001, 5), 5) << c.what;
        EXPECT_EQ(fixture::ReadFile(victim), (Bytes{'s', 'e', 'c', 'r', 'e', 't'})) << c.what;
        EXPECT_EQ(StatOf(victim).st_mode & 07777, 0600u) << c.what;
        EXPECT_TRUE(S_ISREG(StatOf(path + ".old", false).st_mode)) << c.what;
        EXPECT_EQ(fixture::ReadFile(path + ".old"), Small()) << c.what;
    }
}

TEST_F(SaveSafety, ADataFileBehindASymbolicLinkIsSavedAtItsTarget) {
    std::filesystem::create_directories(Path("real"));
    const std::string target = Write(Small(), "real/data.vsk");
    const std::string link = Path("link.vsk");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(EditAndSave(link), VESK_OK);
    EXPECT_TRUE(S_ISLNK(StatOf(link, false).st_mode));
    EXPECT_EQ(ValueOf(target, 2001, 5), 5);
    EXPECT_EQ(fixture::ReadFile(link + ".old"), Small());
    EXPECT_FALSE(fixture::Exists(target + ".old"));
    EXPECT_EQ(TemporaryNames(Path("real")), std::set<std::string>());
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
}

TEST_F(SaveSafety, PermissionBitsOwnerAndGroupStay) {
    const bool root = geteuid() == 0;
    for (mode_t mode : {0600, 0640, 0604, 0660, 0444}) {
        const std::string path = Write(Small());
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
        }
        struct stat before = StatOf(path);
        // Only root may write a file whose bits say read-only; anyone else
        // is refused at the open, and the file stays as it is.
        if (mode == 0444 && !root) {
            EXPECT_EQ(EditAndSave(path), VESK_E_FILE);
            EXPECT_EQ(fixture::ReadFile(path), Small());
            EXPECT_EQ(StatOf(path).st_ino, before.st_ino);
            continue;
        }
        ASSERT_EQ(EditAndSave(path), VESK_OK) << std::oct << mode;
        for (const std::string& name : {path, path + ".old"}) {
            const struct stat st = StatOf(name);
            EXPECT_EQ(st.st_mode & 07777, mode) << name << " " << std::oct << mode;
            EXPECT_EQ(st.st_uid, before.st_uid) << name;
            EXPECT_EQ(st.st_gid, before.st_gid) << name;
        }
    }
}

#ifdef __linux__
using access_list::Attribute;

TEST_F(SaveSafety, AnAccessListAndExtendedAttributesTravelWithTheData) {
    const char* kAcl = "system.posix_acl_access";
    const std::string path = Write(Small());
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const Bytes acl = access_list::Access(65534, 4, 4, 4);  // user nobody may read
    if (setxattr(path.c_str(), kAcl, acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access lists";
    }
    const bool userAttributes = setxattr(path.c_str(), "user.origin", "ledger", 6, 0) == 0;
    for (int save = 1; save <= 4; ++save) {
        ASSERT_EQ(EditAndSave(path), VESK_OK) << save;
        EXPECT_EQ(Attribute(path, kAcl), acl) << "save " << save;
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0640u) << "save " << save;
        if (userAttributes) {
            EXPECT_EQ(Attribute(path, "user.origin"), (Bytes{'l', 'e', 'd', 'g', 'e', 'r'})) << "save " << save;
        }
    }
    // Access taken away stays away through later saves.
    ASSERT_EQ(removexattr(path.c_str(), kAcl), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    for (int save = 1; save <= 2; ++save) {
        ASSERT_EQ(EditAndSave(path), VESK_OK) << save;
        EXPECT_EQ(Attribute(path, kAcl), std::nullopt) << "save " << save << " after the revoke";
        EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u) << "save " << save << " after the revoke";
    }
}

TEST_F(SaveSafety, AFoldersDefaultAccessListDoesNotOpenTheNewFile) {
    std::filesystem::create_directories(Path("shared"));
    const std::string path = Write(Small(), "shared/data.vsk");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // Files made in the folder from now on would be readable and writable by nobody.
    const Bytes inherited = access_list::Access(65534, 6, 4, 6);
    if (setxattr(Path("shared").c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access lists";
    }
    ASSERT_EQ(EditAndSave(path), VESK_OK);
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0600u);
    EXPECT_EQ(ValueOf(path, 2001, 5), 5);
}
#endif  // __linux__

// A child process that opens the file read-write, sends the open's result
// through a pipe, waits for a byte on another, then closes without saving.
class Holder {
public:
    explicit Holder(const std::string& path) {
        int up[2], down[2];
        EXPECT_EQ(pipe(up), 0);
        EXPECT_EQ(pipe(down), 0);
        pid_ = fork();
        if (pid_ == 0) {
            const int32_t opened = VeskOpen(path.c_str(), 1);
            if (write(up[1], &opened, sizeof opened) != sizeof opened) _exit(2);
            char go;
            if (read(down[0], &go, 1) != 1) _exit(3);
            _exit(VeskClose(0) == VESK_OK ? 0 : 4);
        }
        close(up[1]);
        close(down[0]);
        go_ = down[1];
        EXPECT_EQ(read(up[0], &result_, sizeof result_), static_cast<ssize_t>(sizeof result_));
        close(up[0]);
    }
    int32_t Result() const { return result_; }
    // Lets the child close, and waits for it.
    int Release() {
        const char go = 'g';
        EXPECT_EQ(write(go_, &go, 1), 1);
        close(go_);
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    int32_t result_ = -100;
};

TEST_F(SaveSafety, OneWriterAtATimeAcrossProcessesAndReadersAreServed) {
    const std::string path = Write(Small());
    Holder holder(path);
    ASSERT_EQ(holder.Result(), VESK_OK);

    // A second writer is refused, and its save after the refusal writes nothing.
    EXPECT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE);
    ColorEntry color{};
    ASSERT_EQ(VeskColorSet(0, 1, &color), VESK_OK);
    const int32_t v = 9;
    ASSERT_EQ(VeskDataSet(2030, 1, &v), VESK_OK);
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(fixture::ReadFile(path), Small());
    // A reader is served.
    EXPECT_EQ(ValueOf(path, 2000, 2), 2);

    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(EditAndSave(path), VESK_OK);
    EXPECT_EQ(ValueOf(path, 2001, 5), 5);
}

TEST_F(SaveSafety, AnEmptyOrMalformedFileHasOneWriterToo) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t opened;
    } cases[] = {
        {"an empty file", Bytes{}, VESK_E_FILE},
        {"a malformed file", Bytes(50, 0xEE), VESK_E_READ},
    };
    for (const Case& c : cases) {
        const std::string path = Write(c.bytes);
        std::remove((path + ".old").c_str());
        ColorEntry color{};
        std::strcpy(color.name, "Rot");
        const int32_t v = 9;
        {
            Holder first(path);
            ASSERT_EQ(first.Result(), c.opened) << c.what;
            // The second writer is refused like the first's failed load, and
            // its save too: the first writer's file stays as it is.
            EXPECT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE) << c.what;
            ASSERT_EQ(VeskColorSet(0, 1, &color), VESK_OK);
            ASSERT_EQ(VeskDataSet(2030, 1, &v), VESK_OK);
            EXPECT_EQ(VeskClose(1), VESK_E_FILE) << c.what;
            EXPECT_EQ(fixture::ReadFile(path), c.bytes) << c.what;
            EXPECT_FALSE(fixture::Exists(path + ".old")) << c.what;
            EXPECT_EQ(first.Release(), 0);
        }
        // Alone, a writer fills and saves it; the file as it was is the backup.
        EXPECT_EQ(VeskOpen(path.c_str(), 1), c.opened) << c.what;
        ASSERT_EQ(VeskColorSet(0, 1, &color), VESK_OK);
        ASSERT_EQ(VeskDataSet(2030, 1, &v), VESK_OK);
        EXPECT_EQ(VeskClose(1), VESK_OK) << c.what;
        EXPECT_EQ(ValueOf(path, 2030, 1), 9) << c.what;
        EXPECT_EQ(fixture::ReadFile(path + ".old"), c.bytes) << c.what;
    }
}

TEST_F(SaveSafety, ReadersAlwaysFindACompleteFileWhileAWriterSaves) {
    const std::string path = Write(File().Add(3, fixture::Colors(1)).Build());
    const pid_t writer = fork();
    if (writer == 0) {
        // Every save adds a month: the file grows by a record each time.
        for (int32_t i = 0; i < 300; ++i) {
            if (VeskOpen(path.c_str(), 1) != VESK_OK) _exit(2);
            const int32_t v = i + 1;
            if (VeskDataSet(2000 + i / 12, 1 + i % 12, &v) != VESK_OK || VeskClose(1) != VESK_OK) _exit(3);
        }
        _exit(0);
    }
    int reads = 0, status = 0;
    int32_t lastSeen = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) {
        ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK) << "read " << reads;
        const int32_t records = Count().records;
        VeskClose(0);
        ASSERT_GE(records, lastSeen);  // never an older file, never a part of one
        lastSeen = records;
        ++reads;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GT(reads, 10);
}

TEST_F(SaveSafety, ADescriptorKeptOnTheBackupNeverReachesTheDataFile) {
    const std::string path = Write(Small());
    ASSERT_EQ(EditAndSave(path), VESK_OK);  // the first backup
    const Bytes backup = fixture::ReadFile(path + ".old");
    ASSERT_EQ(backup, Small());
    // A backup job, an editor: a descriptor opened on the backup, read-write.
    const int fd = open((path + ".old").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int32_t v = 6;
    ASSERT_EQ(VeskDataSet(2001, 6, &v), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    // It still holds the file it opened, whole and unchanged...
    Bytes read(backup.size() + 1);
    EXPECT_EQ(pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(backup.size()));
    read.resize(backup.size());
    EXPECT_EQ(read, backup);
    // ...and what it writes lands in neither the data file nor the backup.
    const Bytes dataFile = fixture::ReadFile(path), newBackup = fixture::ReadFile(path + ".old");
    ASSERT_EQ(pwrite(fd, "XX", 2, 0), 2);
    close(fd);
    EXPECT_EQ(fixture::ReadFile(path), dataFile);
    EXPECT_EQ(fixture::ReadFile(path + ".old"), newBackup);
    EXPECT_EQ(ValueOf(path, 2001, 6), 6);
    EXPECT_EQ(ValueOf(path + ".old", 2001, 5), 5);
}

TEST_F(SaveSafety, CopiesOfTheBackupTakenDuringSavesAreEachOneGeneration) {
    // Every save writes one value, its generation, into every month; a copy
    // that mixes two saves holds two values.
    const int kMonths = 20000;
    File file;
    file.Add(3, fixture::Colors(1));
    for (int i = 0; i < kMonths; ++i) file.Add(4, Record(1000 + i / 12, 1 + i % 12, {1}));
    const std::string path = Write(file.Build());
    const auto setAll = [&](int32_t generation) {
        if (VeskOpen(path.c_str(), 1) != VESK_OK) return false;
        for (int i = 0; i < kMonths; ++i) {
            if (VeskDataSet(1000 + i / 12, 1 + i % 12, &generation) != VESK_OK) return false;
        }
        return VeskClose(1) == VESK_OK;
    };
    ASSERT_TRUE(setAll(2));  // the first backup
    const pid_t writer = fork();
    if (writer == 0) {
        for (int32_t g = 3; g < 3 + 120; ++g) {
            if (!setAll(g)) _exit(3);
        }
        _exit(0);
    }
    // A plain copier, as cp or a backup job reads: in pieces, while saves go on.
    const std::string copy = Path("copy.vsk");
    int copies = 0, status = 0;
    std::vector<uint8_t> piece(1 << 14);
    while (waitpid(writer, &status, WNOHANG) == 0) {
        const int in = open((path + ".old").c_str(), O_RDONLY);
        ASSERT_GE(in, 0) << "copy " << copies << ": no backup";
        Bytes bytes;
        ssize_t n;
        while ((n = read(in, piece.data(), piece.size())) > 0) {
            bytes.insert(bytes.end(), piece.begin(), piece.begin() + n);
            usleep(50);
        }
        close(in);
        fixture::WriteFile(copy, bytes);
        ASSERT_EQ(VeskOpen(copy.c_str(), 0), VESK_OK) << "copy " << copies;
        int32_t first = 0, value = 0;
        ASSERT_EQ(VeskDataGet(1000, 1, &first), VESK_OK);
        for (int i = 0; i < kMonths; ++i) {
            ASSERT_EQ(VeskDataGet(1000 + i / 12, 1 + i % 12, &value), VESK_OK);
            ASSERT_EQ(value, first) << "copy " << copies << " mixes two saves at month " << i;
        }
        VeskClose(0);
        ++copies;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::printf("%d copies of the backup taken during 120 saves, each one generation\n", copies);
    EXPECT_GT(copies, 0);
}

TEST_F(SaveSafety, TwoWritersThatRetryLoseNoMonth) {
    const std::string path = Write(File().Add(3, fixture::Colors(1)).Build());
    const int kMonths = 60;
    std::vector<pid_t> children;
    for (int32_t writer = 0; writer < 2; ++writer) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int32_t i = 0; i < kMonths;) {
                if (VeskOpen(path.c_str(), 1) != VESK_OK) {
                    VeskClose(0);
                    usleep(200);
                    continue;
                }
                const int32_t value = 1000 * (writer + 1) + i;
                if (VeskDataSet(3000 + writer * 100 + i / 12, 1 + i % 12, &value) != VESK_OK) _exit(3);
                if (VeskClose(1) == VESK_OK) ++i;
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Every save that answered 0 is in the file.
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    for (int32_t writer = 0; writer < 2; ++writer) {
        for (int32_t i = 0; i < kMonths; ++i) {
            int32_t got = 0;
            ASSERT_EQ(VeskDataGet(3000 + writer * 100 + i / 12, 1 + i % 12, &got), VESK_OK);
            EXPECT_EQ(got, 1000 * (writer + 1) + i) << "writer " << writer << " month " << i;
        }
    }
}

#endif  // _WIN32

TEST_F(SaveSafety, ThreadsTakeTurnsOnTheOneOpenFile) {
    const std::string path = Write(File().Add(3, fixture::Colors(2)).Build());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int kThreads = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Each thread owns one year: it fills it, reads it, empties half.
            const int32_t year = 2000 + t;
            for (int round = 0; round < 300; ++round) {
                for (int32_t m = 1; m <= 12; ++m) {
                    const int32_t v[2] = {round + 1, m};
                    int32_t got[2] = {0, 0}, records = 0, colors = 0;
                    if (VeskDataSet(year, m, v) != VESK_OK) ++failures;
                    if (VeskDataGet(year, m, got) != VESK_OK || got[0] != round + 1 || got[1] != m) ++failures;
                    if (VeskCount(&records, &colors) != VESK_OK || colors != 2) ++failures;
                    if (m % 2 == 0 && VeskDataDelete(year, m) != VESK_OK) ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Count().records, kThreads * 6);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(Get(2000 + t, 1), (std::vector<int32_t>{300, 1}));
        EXPECT_EQ(Get(2000 + t, 2), (std::vector<int32_t>{0, 0}));
    }
    ASSERT_EQ(VeskClose(1), VESK_OK);
}

}  // namespace
