// A save in a shared folder, among other programs and other users: the save
// holds the file it opened, not its name. Another program's file put in its
// place at any step is never written over; the backup is copied from the
// opened file, never from whatever the name leads to; a relative path means
// the folder of the open; the user's own files beside the data file are
// never touched; a reader cannot keep the writer out; a save never changes
// who owns the file; and what a save cannot do is said at the open.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstring>
#include <optional>

#include "datafile/file_names.h"
#include "support/faulty_platform.h"
#include "support/library_test.h"
#include "support/snapshot.h"
#ifdef __linux__
#include "support/access_list.h"
#endif
#ifndef _WIN32
#include "platform/posix_calls.h"
#include "support/other_user.h"
#endif

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

Bytes Ours() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(); }
// Another program's edit of the same file: three months.
Bytes Theirs() {
    return File()
        .Add(3, fixture::Colors(1))
        .Add(4, Record(2000, 1, {1}))
        .Add(4, Record(2000, 2, {2}))
        .Add(4, Record(2000, 3, {3}))
        .Build();
}

int32_t LastCause() { return VeskLastError(nullptr, 0); }
std::string LastMessage() {
    char message[1100];
    VeskLastError(message, sizeof message);
    return message;
}

class SharedFolder : public LibraryTest {
protected:
    // Opens path read-write and changes one month, whatever its colours
    // (the first gets 5); true when the open worked.
    static bool OpenAndEdit(const std::string& path) {
        if (VeskOpen(path.c_str(), 1) != VESK_OK) return false;
        const int32_t v[20] = {5};
        return VeskDataSet(2001, 5, v) == VESK_OK;
    }
#ifndef _WIN32
    // Opens, edits and saves path as a user without privileges: 0 when saved,
    // 1 when the open failed, 2 when the save did.
    static int SaveAsUnprivileged(const std::string& path) {
        return other_user::AsUnprivileged([&] {
            if (!OpenAndEdit(path)) return 1;
            return VeskClose(1) == VESK_OK ? 0 : 2;
        });
    }
#endif
    // Another program saving its edit the way editors do: a new file, put in
    // the data file's place in one step (on Windows through ReplaceFileW,
    // the one way while the writer's handle is open).
    void TheyReplace(const std::string& path) {
        Write(Theirs(), "theirs.vsk");
#ifdef _WIN32
        const std::wstring theirs = std::filesystem::u8path(Path("theirs.vsk")).wstring();
        const std::wstring replaced = std::filesystem::u8path(path).wstring();
        ASSERT_TRUE(ReplaceFileW(replaced.c_str(), theirs.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                 nullptr));
#else
        ASSERT_EQ(std::rename(Path("theirs.vsk").c_str(), path.c_str()), 0);
#endif
    }
};

TEST_F(SharedFolder, AFileReplacedAtAnyStepOfTheSaveIsNeverWrittenOver) {
    struct Step {
        Op op;
        const char* what;
    } steps[] = {
        {Op::kCreate, "the new file is made"},        {Op::kWrite, "the new file is written"},
        {Op::kSync, "the new file is pushed to disk"}, {Op::kLink, "the backup is linked"},
        {Op::kRename, "the backup takes its name"},    {Op::kExchange, "the new file takes the name"},
    };
#ifndef _WIN32
    const veskdata::PosixCalls system = veskdata::PosixCallsForTesting();
#endif
    for (bool canSwap : {true, false}) {
#ifdef _WIN32
        if (!canSwap) continue;
#else
        // A file system that cannot swap two names: checked before the rename.
        if (!canSwap) {
            veskdata::PosixCallsForTesting().renameat2 = [](int, const char*, int, const char*, unsigned int) {
                errno = EINVAL;
                return -1;
            };
        }
#endif
        for (const Step& step : steps) {
            const std::string what = std::string(step.what) + (canSwap ? "" : ", without name swaps");
            const std::string path = Write(Ours());
            std::remove((path + ".old").c_str());
            FaultyPlatform platform;
            veskdata::SetPlatformForTesting(&platform);
            ASSERT_TRUE(OpenAndEdit(path)) << what;
            platform.Before(step.op, 1, [&] { TheyReplace(path); });
            EXPECT_EQ(VeskClose(1), VESK_E_FILE) << what;
            EXPECT_EQ(LastCause(), VESK_CAUSE_REPLACED_SINCE_OPEN) << what << ": " << LastMessage();
            EXPECT_EQ(fixture::ReadFile(path), Theirs()) << what;
            // The backup, where it was made, is the file the open read.
            if (fixture::Exists(path + ".old")) {
                EXPECT_EQ(fixture::ReadFile(path + ".old"), Ours()) << what;
            }
            EXPECT_EQ(TemporaryNames(), std::set<std::string>()) << what;
            veskdata::SetPlatformForTesting(nullptr);
        }
#ifndef _WIN32
        veskdata::PosixCallsForTesting() = system;
#endif
    }
}

// Where names cannot be swapped, the save moves names only to free ones.
// Other programs put files at the data file's name between its steps: at
// the name before the data file moves aside, at the free name before the
// new file moves in, and at the name again before their first file goes
// back. Every byte of theirs survives, under the data file's name or one
// the message tells.
TEST_F(SharedFolder, WithoutNameSwapsEveryMoveGoesToAFreeName) {
    const Bytes second = File().Add(3, fixture::Colors(2)).Add(4, Record(1999, 7, {7, 8})).Build();
    auto put = [&](const std::string& path) {
        Write(second, "second.vsk");
        ASSERT_EQ(std::rename(Path("second.vsk").c_str(), path.c_str()), 0);
    };
    enum class Refusal { kByThePlatform, kNoExchange, kNoRenameFlags };
    struct Case {
        const char* what;
        bool replaceFirst;  // theirs takes the name before the data file moves aside
        bool putSecond;     // a second file of theirs takes the free name before the next move
    } cases[] = {
        {"no other program", false, false},
        {"their file takes the name before the data file moves aside", true, false},
        {"their file takes the free name before the new file moves in", false, true},
        {"a second file of theirs takes the name before their first goes back", true, true},
    };
    std::vector<Refusal> refusals = {Refusal::kByThePlatform};
#ifdef __linux__
    refusals.push_back(Refusal::kNoExchange);
    refusals.push_back(Refusal::kNoRenameFlags);
    const veskdata::PosixCalls system = veskdata::PosixCallsForTesting();
#endif
    for (Refusal refusal : refusals) {
#ifdef __linux__
        if (refusal == Refusal::kNoExchange) {
            // As a FUSE file system that moves to free names but swaps none.
            veskdata::PosixCallsForTesting().renameat2 = [](int from, const char* a, int to, const char* b,
                                                            unsigned int flags) {
                if (flags & RENAME_EXCHANGE) {
                    errno = EINVAL;
                    return -1;
                }
                return ::renameat2(from, a, to, b, flags);
            };
        } else if (refusal == Refusal::kNoRenameFlags) {
            // As a network file system: second names by link only.
            veskdata::PosixCallsForTesting().renameat2 = [](int, const char*, int, const char*, unsigned int) {
                errno = EINVAL;
                return -1;
            };
        }
#endif
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", refusal " + std::to_string(static_cast<int>(refusal));
            std::filesystem::remove_all(Path(""));
            std::filesystem::create_directories(Path(""));
            const std::string path = Write(Ours());
            FaultyPlatform platform;
            if (refusal == Refusal::kByThePlatform) platform.RefuseSwaps();
            veskdata::SetPlatformForTesting(&platform);
            ASSERT_TRUE(OpenAndEdit(path)) << what;
            if (c.replaceFirst) {
                platform.Before(Op::kRenameToNew, 1, [&] { TheyReplace(path); });
                if (c.putSecond) platform.Before(Op::kRenameToNew, 2, [&] { put(path); });
            } else if (c.putSecond) {
                platform.Before(Op::kRenameToNew, 2, [&] { put(path); });
            }
            if (!c.replaceFirst && !c.putSecond) {
                EXPECT_EQ(VeskClose(1), VESK_OK) << what << ": " << LastMessage();
                veskdata::SetPlatformForTesting(nullptr);
                EXPECT_EQ(fixture::ReadFile(path + ".old"), Ours()) << what;
                ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK) << what;
                int32_t v = 0;
                EXPECT_EQ(VeskDataGet(2001, 5, &v), VESK_OK) << what;
                EXPECT_EQ(v, 5) << what;
                VeskClose(0);
                EXPECT_EQ(TemporaryNames(), std::set<std::string>()) << what;
                continue;
            }
            EXPECT_EQ(VeskClose(1), VESK_E_FILE) << what;
            EXPECT_EQ(LastCause(), VESK_CAUSE_REPLACED_SINCE_OPEN) << what << ": " << LastMessage();
            veskdata::SetPlatformForTesting(nullptr);
            EXPECT_EQ(fixture::ReadFile(path), c.putSecond ? second : Theirs()) << what;
            // The backup is the file the open read.
            EXPECT_EQ(fixture::ReadFile(path + ".old"), Ours()) << what;
            EXPECT_EQ(TemporaryNames(), std::set<std::string>()) << what;
            const std::set<std::string> kept = KeptNames();
            if (c.replaceFirst && c.putSecond) {
                // Their first file, which the save found aside, is kept under
                // a name of its own, and the message says where.
                ASSERT_EQ(kept.size(), 1u) << what;
                EXPECT_EQ(fixture::ReadFile(Path(*kept.begin())), Theirs()) << what;
                EXPECT_NE(LastMessage().find(*kept.begin()), std::string::npos) << what << ": " << LastMessage();
                // The next save sweeps its own leftovers, not their file.
                ASSERT_TRUE(OpenAndEdit(path)) << what;
                EXPECT_EQ(VeskClose(1), VESK_OK) << what << ": " << LastMessage();
                EXPECT_EQ(fixture::ReadFile(Path(*kept.begin())), Theirs()) << what;
            } else {
                EXPECT_EQ(kept, std::set<std::string>()) << what;
            }
        }
#ifdef __linux__
        veskdata::PosixCallsForTesting() = system;
#endif
    }
}

#ifndef _WIN32
// A file system that can neither swap names nor move one only to a free
// name (no such rename, no links): nothing is renamed onto the data file's
// name; the file is kept and written in place, after a whole copy as the
// backup. (Windows always moves to a free name, and writes nothing in place.)
TEST_F(SharedFolder, WithoutSwapsOrFreeNameMovesTheFileIsWrittenInPlace) {
    const std::string path = Write(Ours());
    // Which file a path leads to, as the library tells files apart.
    auto identity = [](const std::string& p) {
        veskdata::Platform* system = veskdata::SystemPlatform();
        veskdata::Location where;
        veskdata::FileInfo info;
        EXPECT_TRUE(system->Locate(p, &where) && system->Identify(*where.folder, where.name, false, &info)) << p;
        return info;
    };
    const veskdata::FileInfo opened = identity(path);
    FaultyPlatform platform;
    platform.RefuseSwaps();
    platform.FailOn(Op::kRenameToNew, 1, veskdata::IoError::kNoLinks);
    veskdata::SetPlatformForTesting(&platform);
    ASSERT_TRUE(OpenAndEdit(path));
    EXPECT_EQ(VeskClose(1), VESK_OK) << LastMessage();
    veskdata::SetPlatformForTesting(nullptr);
    EXPECT_TRUE(identity(path).SameFile(opened)) << "written in place";
    EXPECT_EQ(fixture::ReadFile(path + ".old"), Ours());
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    int32_t v = 0;
    EXPECT_EQ(VeskDataGet(2001, 5, &v), VESK_OK);
    EXPECT_EQ(v, 5);
    VeskClose(0);
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
}
#endif

#ifdef __linux__
// The swap finds another program's file at the name and swaps it back; a
// second file of theirs that took the name in the moment between the two
// swaps comes out at the new file's name, and is kept under a name of its
// own, not removed.
std::string g_secondFile, g_dataFile;
int g_exchanges = 0;

TEST_F(SharedFolder, TheSwapBackKeepsAFileThatTookTheNameMeanwhile) {
    const Bytes second = File().Add(3, fixture::Colors(2)).Add(4, Record(1999, 7, {7, 8})).Build();
    const veskdata::PosixCalls system = veskdata::PosixCallsForTesting();
    const std::string path = Write(Ours());
    g_secondFile = Write(second, "second.vsk");
    g_dataFile = path;
    g_exchanges = 0;
    veskdata::PosixCallsForTesting().renameat2 = [](int from, const char* a, int to, const char* b,
                                                    unsigned int flags) {
        const int rc = ::renameat2(from, a, to, b, flags);
        if (rc == 0 && (flags & RENAME_EXCHANGE) && ++g_exchanges == 1) {
            ::rename(g_secondFile.c_str(), g_dataFile.c_str());
        }
        return rc;
    };
    FaultyPlatform platform;
    veskdata::SetPlatformForTesting(&platform);
    ASSERT_TRUE(OpenAndEdit(path));
    platform.Before(Op::kExchange, 1, [&] { TheyReplace(path); });
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(LastCause(), VESK_CAUSE_REPLACED_SINCE_OPEN) << LastMessage();
    veskdata::SetPlatformForTesting(nullptr);
    veskdata::PosixCallsForTesting() = system;
    EXPECT_EQ(g_exchanges, 2);
    EXPECT_EQ(fixture::ReadFile(path), Theirs());
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    const std::set<std::string> kept = KeptNames();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(fixture::ReadFile(Path(*kept.begin())), second);
    EXPECT_NE(LastMessage().find(*kept.begin()), std::string::npos) << LastMessage();
    // The next save sweeps its own leftovers, not their file.
    ASSERT_TRUE(OpenAndEdit(path));
    EXPECT_EQ(VeskClose(1), VESK_OK) << LastMessage();
    EXPECT_EQ(fixture::ReadFile(Path(*kept.begin())), second);
}
#endif

TEST_F(SharedFolder, TheBackupIsCopiedFromTheOpenedFileNotFromItsName) {
    // No second name can be made here (another disk, a file at its limit of
    // names): the backup is a copy. Meanwhile the name is made to lead to a
    // file only its owner may read.
    const std::string path = Write(Ours());
    const std::string secret = Write(Bytes{'s', 'e', 'c', 'r', 'e', 't'}, "secret.txt");
#ifndef _WIN32
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
#endif
    FaultyPlatform platform;
    veskdata::SetPlatformForTesting(&platform);
    ASSERT_TRUE(OpenAndEdit(path));
    platform.FailOn(Op::kLink, 1, veskdata::IoError::kNoLinks);
    platform.Before(Op::kCopy, 1, [&] {
        ASSERT_EQ(std::rename(path.c_str(), Path("moved.vsk").c_str()), 0);
#ifdef _WIN32
        fixture::WriteFile(path, fixture::ReadFile(secret));
#else
        ASSERT_EQ(symlink(secret.c_str(), path.c_str()), 0);
#endif
    });
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(LastCause(), VESK_CAUSE_REPLACED_SINCE_OPEN) << LastMessage();
    EXPECT_EQ(fixture::ReadFile(path + ".old"), Ours());
    EXPECT_EQ(fixture::ReadFile(secret), (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(stat((path + ".old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
#endif
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
}

TEST_F(SharedFolder, AFileThatAppearedSinceAFailedOpenIsNotReplaced) {
    const std::string path = Path("data.vsk");
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE);
    EXPECT_EQ(LastCause(), VESK_CAUSE_MISSING);
    ColorEntry color{};
    std::strcpy(color.name, "Rot");
    const int32_t v = 7;
    ASSERT_EQ(VeskColorSet(0, 1, &color), VESK_OK);
    ASSERT_EQ(VeskDataSet(2030, 1, &v), VESK_OK);
    // Another program makes the file meanwhile.
    Write(Theirs());
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(LastCause(), VESK_CAUSE_REPLACED_SINCE_OPEN) << LastMessage();
    EXPECT_EQ(fixture::ReadFile(path), Theirs());
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}

TEST_F(SharedFolder, TheUsersOwnFilesBesideTheDataFileAreNeverTouched) {
    const std::string path = Write(Ours());
    // Names the library once used for its own files, and leftovers of other
    // kinds under its present names.
    Write(Bytes{'m', 'i', 'n', 'e'}, "data.vsk.tmp");
    std::filesystem::create_directories(Path("data.vsk.new"));
    Write(Bytes{'o', 't', 'h', 'e', 'r'}, veskdata::TemporaryName("other.vsk", 1));
    std::filesystem::create_directories(Path(veskdata::TemporaryName("data.vsk", 2)));
    // A leftover of this data file's own, from a save cut short: it goes.
    Write(Bytes{'o', 'l', 'd'}, veskdata::TemporaryName("data.vsk", 3));
    std::set<std::string> kept = Names();
    kept.erase(veskdata::TemporaryName("data.vsk", 3));
    for (int save = 1; save <= 2; ++save) {
        ASSERT_TRUE(OpenAndEdit(path)) << save;
        ASSERT_EQ(VeskClose(1), VESK_OK) << save << ": " << LastMessage();
        std::set<std::string> names = kept;
        names.insert("data.vsk.old");
        EXPECT_EQ(Names(), names) << save;
    }
    EXPECT_EQ(fixture::ReadFile(Path("data.vsk.tmp")), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(fixture::ReadFile(Path(veskdata::TemporaryName("other.vsk", 1))), (Bytes{'o', 't', 'h', 'e', 'r'}));
}

TEST_F(SharedFolder, AFolderAtTheBackupsNameIsNamedAndMovedNowhere) {
    // Made before the open, the open names it; made after, the save does.
    for (bool beforeTheOpen : {true, false}) {
        const std::string path = Write(Ours());
        std::filesystem::remove_all(Path("data.vsk.old"));
        const auto makeFolder = [&] {
            std::filesystem::create_directories(Path("data.vsk.old"));
            Write(Bytes{'m', 'i', 'n', 'e'}, "data.vsk.old/inside");
        };
        if (beforeTheOpen) makeFolder();
        EXPECT_EQ(VeskOpen(path.c_str(), 1), beforeTheOpen ? VESK_E_FILE : VESK_OK);
        if (beforeTheOpen) {
            EXPECT_EQ(LastCause(), VESK_CAUSE_BACKUP_FAILED);
            EXPECT_NE(LastMessage().find("data.vsk.old is in the way"), std::string::npos) << LastMessage();
        } else {
            makeFolder();
        }
        ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
        EXPECT_EQ(VeskClose(1), VESK_E_FILE) << beforeTheOpen;
        EXPECT_EQ(LastCause(), VESK_CAUSE_BACKUP_FAILED) << beforeTheOpen;
        EXPECT_NE(LastMessage().find("data.vsk.old is in the way"), std::string::npos) << LastMessage();
        EXPECT_EQ(fixture::ReadFile(path), Ours()) << beforeTheOpen;
        // The folder stays where the user made it, with what it holds.
        EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"})) << beforeTheOpen;
        EXPECT_EQ(fixture::ReadFile(Path("data.vsk.old/inside")), (Bytes{'m', 'i', 'n', 'e'})) << beforeTheOpen;
        // Read-only, it opens as ever.
        EXPECT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
        VeskClose(0);
    }
}

#ifndef _WIN32

TEST_F(SharedFolder, ARelativePathMeansTheFolderOfTheOpen) {
    std::filesystem::create_directories(Path("a"));
    std::filesystem::create_directories(Path("b"));
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (bool otherHasOne : {true, false}) {
        const std::string inA = Write(Ours(), "a/data.vsk");
        std::remove((inA + ".old").c_str());
        std::remove(Path("b/data.vsk").c_str());
        if (otherHasOne) Write(Theirs(), "b/data.vsk");
        ASSERT_EQ(chdir(Path("a").c_str()), 0);
        const bool opened = OpenAndEdit("data.vsk");
        // The host moves on to another folder, as Office does.
        ASSERT_EQ(chdir(Path("b").c_str()), 0);
        const int32_t saved = VeskClose(1);
        ASSERT_EQ(chdir(here), 0);
        ASSERT_TRUE(opened);
        EXPECT_EQ(saved, VESK_OK) << LastMessage();
        EXPECT_EQ(fixture::ReadFile(inA + ".old"), Ours());
        ASSERT_EQ(VeskOpen(inA.c_str(), 0), VESK_OK);
        EXPECT_EQ(Get(2001, 5), (std::vector<int32_t>{5}));
        VeskClose(0);
        EXPECT_EQ(fixture::Exists(Path("b/data.vsk")), otherHasOne);
        if (otherHasOne) {
            EXPECT_EQ(fixture::ReadFile(Path("b/data.vsk")), Theirs());
        }
        EXPECT_EQ(Names(Path("b")), otherHasOne ? std::set<std::string>{"data.vsk"} : std::set<std::string>{});
    }
}

TEST_F(SharedFolder, AReaderHoldingALockDoesNotKeepTheWriterOut) {
    const std::string path = Write(Ours());
    // A reader's descriptor: it may lock the whole file with flock, and its
    // own bytes with a read lock, but it cannot take the writer's lock.
    const int reader = open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(flock(reader, LOCK_EX | LOCK_NB), 0);
#ifdef F_OFD_SETLK
    struct flock bytes {};
    bytes.l_type = F_RDLCK;
    bytes.l_whence = SEEK_SET;
    bytes.l_len = 80;
    ASSERT_EQ(fcntl(reader, F_OFD_SETLK, &bytes), 0);
    struct flock writers {};
    writers.l_type = F_WRLCK;
    writers.l_whence = SEEK_SET;
    writers.l_start = 0x7FFFFFFF;
    writers.l_len = 1;
    EXPECT_EQ(fcntl(reader, F_OFD_SETLK, &writers), -1);
    EXPECT_EQ(errno, EBADF);
#endif
    ASSERT_TRUE(OpenAndEdit(path)) << LastMessage();
    EXPECT_EQ(VeskClose(1), VESK_OK) << LastMessage();
    close(reader);
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(Get(2001, 5), (std::vector<int32_t>{5}));
}

#ifdef __linux__
// Another program that saves its edit the moment something happens in the
// folder: it watches the folder's events, and when a name it waits for
// appears, renames its own file onto the data file.
class Editor {
public:
    Editor(const std::string& folder, const std::string& theirs, const std::string& dataFile,
           const std::function<bool(const inotify_event&)>& when) {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_ = fork();
        if (pid_ == 0) {
            const int events = inotify_init1(IN_CLOEXEC);
            if (events < 0 || inotify_add_watch(events, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) _exit(2);
            if (write(ready[1], "r", 1) != 1) _exit(3);
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t n = read(events, buffer, sizeof buffer);
                if (n <= 0) _exit(4);
                for (char* at = buffer; at < buffer + n;) {
                    const inotify_event* event = reinterpret_cast<const inotify_event*>(at);
                    if (when(*event)) _exit(std::rename(theirs.c_str(), dataFile.c_str()) == 0 ? 0 : 5);
                    at += sizeof(inotify_event) + event->len;
                }
            }
        }
        close(ready[1]);
        char r;
        EXPECT_EQ(read(ready[0], &r, 1), 1);
        close(ready[0]);
    }
    // Waits until it has saved; its exit code.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(SharedFolder, AnotherProgramsSaveDuringOursIsNeverLost) {
    struct Moment {
        const char* what;
        std::function<bool(const inotify_event&)> when;
    } moments[] = {
        {"while the new file is written",
         [](const inotify_event& e) { return (e.mask & IN_CREATE) && std::strcmp(e.name, "theirs.vsk") != 0; }},
        {"just after the backup appears",
         [](const inotify_event& e) { return (e.mask & IN_MOVED_TO) && std::strcmp(e.name, "data.vsk.old") == 0; }},
    };
    for (const Moment& moment : moments) {
        int refused = 0, answeredAfterThem = 0;
        for (int round = 0; round < 20; ++round) {
            const std::string path = Write(Ours());
            const std::string theirs = Write(Theirs(), "theirs.vsk");
            ASSERT_TRUE(OpenAndEdit(path));
            Editor editor(dir_, theirs, path, moment.when);
            const int32_t saved = VeskClose(1);
            const int32_t cause = LastCause();
            ASSERT_EQ(editor.Wait(), 0) << moment.what;
            // Their edit is the data file, whenever they saved it: a save of
            // ours that came first was replaced by theirs, one that came
            // after them was refused.
            EXPECT_EQ(fixture::ReadFile(path), Theirs()) << moment.what << ", round " << round;
            if (saved == VESK_OK) {
                ++answeredAfterThem;
            } else {
                EXPECT_EQ(cause, VESK_CAUSE_REPLACED_SINCE_OPEN) << moment.what << ", round " << round;
                ++refused;
            }
            EXPECT_EQ(TemporaryNames(), std::set<std::string>()) << moment.what;
        }
        std::printf("another program's save %s: ours refused %d times, done before theirs %d times; their edit "
                    "kept every time\n",
                    moment.what, refused, answeredAfterThem);
    }
}

using access_list::Attribute;

TEST_F(SharedFolder, ASaveByAUserWhoIsNotTheOwnerKeepsOwnerGroupAndAccessList) {
    if (!other_user::Root()) GTEST_SKIP() << "needs root, to make a file of another user's and save as nobody";
    const char* kAcl = "system.posix_acl_access";
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string path = Write(Ours());
    // alice's (4321) file of group 8765, which nobody may write through an
    // entry of its access list.
    ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    const Bytes acl = access_list::Access(other_user::kNobody, 6, 6, 6);
    if (setxattr(path.c_str(), kAcl, acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access lists";
    }
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    for (int save = 1; save <= 2; ++save) {
        const Bytes previous = fixture::ReadFile(path);
        const int code = SaveAsUnprivileged(path);
        ASSERT_EQ(code, 0) << "save " << save;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
        EXPECT_EQ(after.st_uid, 4321u);
        EXPECT_EQ(after.st_gid, 8765u);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        EXPECT_EQ(Attribute(path, kAcl), acl);
        ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
        EXPECT_EQ(Get(2001, 5), (std::vector<int32_t>{5}));
        VeskClose(0);
        // The backup is a whole copy, nobody's, its group given no rights:
        // never open to more people than the data file.
        struct stat backup {};
        ASSERT_EQ(stat((path + ".old").c_str(), &backup), 0);
        EXPECT_EQ(backup.st_uid, other_user::kNobody);
        EXPECT_EQ(backup.st_mode & 0077, 0u) << std::oct << backup.st_mode;
        EXPECT_EQ(fixture::ReadFile(path + ".old"), previous);
        EXPECT_EQ(TemporaryNames(), std::set<std::string>());
    }
}

TEST_F(SharedFolder, ASaveInAStickyFolderOfAnotherUsersFileWorksAndLeavesNothing) {
    if (!other_user::Root()) GTEST_SKIP() << "needs root, to make a file of another user's and save as nobody";
    // A folder like /tmp: anyone makes names, only a name's owner removes it.
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
    const std::string path = Write(Ours());
    ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // Turns about: whoever saved last, the backup's owner may differ from the
    // next saver, who can neither replace nor remove it, only write it.
    struct Round {
        uid_t user;
        int32_t month;
    };
    const Round rounds[] = {{other_user::kNobody, 5}, {4321, 6}, {other_user::kNobody, 7}, {4321, 8}, {4321, 9}};
    std::vector<int> months;
    for (const Round& round : rounds) {
        const Bytes previous = fixture::ReadFile(path);
        const pid_t child = fork();
        if (child == 0) {
            if (setgid(round.user) != 0 || setuid(round.user) != 0) _exit(99);
            if (VeskOpen(path.c_str(), 1) != VESK_OK) _exit(1);
            const int32_t v = round.month;
            if (VeskDataSet(2001, round.month, &v) != VESK_OK) _exit(2);
            _exit(VeskClose(1) == VESK_OK ? 0 : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "user " << round.user << ": " << status;
        months.push_back(round.month);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(fixture::ReadFile(path + ".old"), previous) << "user " << round.user;
        EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"})) << "user " << round.user;
        ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
        for (int month : months) EXPECT_EQ(Get(2001, month), (std::vector<int32_t>{month}));
        VeskClose(0);
    }
    // A backup of another user's that its owner may not even write stands
    // in the way: the open says so, and names it.
    ASSERT_EQ(chown((path + ".old").c_str(), other_user::kNobody, other_user::kNobody), 0);
    ASSERT_EQ(chmod((path + ".old").c_str(), 0600), 0);
    const int owner = fork();
    if (owner == 0) {
        if (setgid(4321) != 0 || setuid(4321) != 0) _exit(99);
        const int32_t opened = VeskOpen(path.c_str(), 1);
        const bool named = LastMessage().find("data.vsk.old belongs to another user") != std::string::npos;
        _exit(opened == VESK_E_FILE && LastCause() == VESK_CAUSE_NO_PERMISSION && named ? 0 : 1);
    }
    int status = 0;
    waitpid(owner, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(SharedFolder, AnAppendOnlyOrImmutableFileIsReadOnlyAtTheOpen) {
    if (!other_user::Root()) GTEST_SKIP() << "needs root, to mark a file append-only or immutable";
    for (int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
        const std::string path = Write(Ours(), flag == FS_APPEND_FL ? "append.vsk" : "immutable.vsk");
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            close(fd);
            GTEST_SKIP() << "this file system keeps no such marks";
        }
        flags |= flag;
        const bool marked = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        if (!marked) GTEST_SKIP() << "this file system keeps no such marks";
        EXPECT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE) << path;
        EXPECT_EQ(LastCause(), VESK_CAUSE_READ_ONLY_FILE) << path;
        ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
        EXPECT_EQ(VeskClose(1), VESK_E_FILE);
        EXPECT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
        VeskClose(0);
        const int unmark = open(path.c_str(), O_RDONLY);
        flags &= ~flag;
        ASSERT_EQ(ioctl(unmark, FS_IOC_SETFLAGS, &flags), 0);
        close(unmark);
        EXPECT_EQ(fixture::ReadFile(path), Ours());
    }
}
#endif  // __linux__

TEST_F(SharedFolder, AFolderThisUserMayNotChangeIsNamedAtTheOpen) {
    // A file anyone may write, in a folder where this user may make no names:
    // no backup could be made, so no save.
    std::filesystem::create_directories(Path("closed"));
    const std::string path = Write(Ours(), "closed/data.vsk");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chmod(Path("closed").c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const int code = other_user::AsUnprivileged([&] {
        int failed = 0;
        if (VeskOpen(path.c_str(), 1) != VESK_E_FILE) failed |= 1;
        if (LastCause() != VESK_CAUSE_NO_PERMISSION || LastMessage().find(Path("closed")) == std::string::npos) {
            failed |= 2;
        }
        if (VeskDataDelete(2000, 1) != VESK_OK || VeskClose(1) != VESK_E_FILE) failed |= 4;
        if (LastCause() != VESK_CAUSE_NO_PERMISSION) failed |= 8;
        if (VeskOpen(path.c_str(), 0) != VESK_OK) failed |= 16;
        VeskClose(0);
        return failed;
    });
    ASSERT_EQ(chmod(Path("closed").c_str(), 0755), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fixture::ReadFile(path), Ours());
    EXPECT_EQ(Names(Path("closed")), std::set<std::string>{"data.vsk"});
}

TEST_F(SharedFolder, AFileSystemThatKeepsNoPermissionsSavesWithoutThem) {
    const veskdata::PosixCalls system = veskdata::PosixCallsForTesting();
    struct Case {
        const char* what;
        int error;
        int32_t result;
    } cases[] = {
        {"no permission bits at all (FAT through FUSE)", ENOSYS, VESK_OK},
        {"no permission bits at all, said otherwise", EOPNOTSUPP, VESK_OK},
        {"bits it will not change, no more open than asked (FAT)", EPERM, VESK_OK},
        {"bits it keeps, but an error", EIO, VESK_E_FILE},
    };
    for (const Case& c : cases) {
        const std::string path = Write(Ours());
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        static int error;
        error = c.error;
        veskdata::PosixCallsForTesting().fchmod = [](int, mode_t) {
            errno = error;
            return -1;
        };
        ASSERT_TRUE(OpenAndEdit(path)) << c.what;
        EXPECT_EQ(VeskClose(1), c.result) << c.what << ": " << LastMessage();
        veskdata::PosixCallsForTesting() = system;
        if (c.result == VESK_OK) {
            ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
            EXPECT_EQ(Get(2001, 5), (std::vector<int32_t>{5})) << c.what;
            VeskClose(0);
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777 & ~0640u, 0u) << c.what << ": more open than the file it replaced";
        } else {
            EXPECT_EQ(LastCause(), VESK_CAUSE_WRITE_FAILED) << c.what;
            EXPECT_EQ(fixture::ReadFile(path), Ours()) << c.what;
        }
        EXPECT_EQ(TemporaryNames(), std::set<std::string>()) << c.what;
    }
}

TEST_F(SharedFolder, ASaverWhoMayNotGiveTheFileAwayWritesItInPlace) {
    // Any user: a saver who may not give the new file the old one's owner
    // and group keeps the file itself, backed up first as a whole copy.
    const std::string path = Write(Ours());
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    FaultyPlatform platform;
    veskdata::SetPlatformForTesting(&platform);
    for (int save = 1; save <= 2; ++save) {
        const Bytes previous = fixture::ReadFile(path);
        ASSERT_TRUE(OpenAndEdit(path));
        const int32_t v = save;
        ASSERT_EQ(VeskDataSet(2002, 1, &v), VESK_OK);
        platform.FailOn(Op::kAccess, 1, veskdata::IoError::kNoPermission);
        EXPECT_EQ(VeskClose(1), VESK_OK) << LastMessage();
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "save " << save;
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(fixture::ReadFile(path + ".old"), previous) << "save " << save;
        ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
        EXPECT_EQ(Get(2002, 1), (std::vector<int32_t>{save}));
        EXPECT_EQ(Count().records, 3);
        VeskClose(0);
        EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"}));
    }
}

#endif  // !_WIN32

}  // namespace
