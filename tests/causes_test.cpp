// Why a call failed: every cause VeskLastError names, produced once each,
// with its result code and message; what VeskLastError itself promises; and
// names outside the ANSI code page and read-only files on Windows.
#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/faulty_platform.h"
#include "support/library_test.h"
#ifndef _WIN32
#include "support/other_user.h"
#endif

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

// Holds what one call to VeskLastError answered: the cause code it returned and the message text
// it wrote.
struct Cause {
    int32_t cause;
    std::string message;
};

Cause LastCause() {
    char message[1100];
    // The buffer is filled with 'x' first, so the message only reads back clean if VeskLastError
    // writes its text and a terminator itself; an empty message means it put the terminator at
    // byte 0.
    std::memset(message, 'x', sizeof message);
    Cause c;
    c.cause = VeskLastError(message, sizeof message);
    c.message = message;
    return c;
}

// A minimal file: one colour and one record, 2000-01 holding the value 1, so Count reports 1
// record and 1 colour.
Bytes Small() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(); }

class Causes : public LibraryTest {
protected:
    // Runs a call and checks its result, its cause and a part of its message.
    void Expect(const char* what, const std::function<int32_t()>& call, int32_t result, int32_t cause,
                const std::string& text) {
        // The call runs first and LastCause reads straight after it, so no other library call on
        // this thread can replace the cause in between.
        EXPECT_EQ(call(), result) << what;
        const Cause c = LastCause();
        EXPECT_EQ(c.cause, cause) << what << ": " << c.message;
        // Only a part of the message is matched, so a case whose text is "" checks the result and
        // cause alone.
        EXPECT_NE(c.message.find(text), std::string::npos) << what << ": " << c.message;
        // Every message byte must lie in 0x20..0x7E, so no control characters and no bytes from a
        // code page or UTF-8 ever reach the caller.
        for (char ch : c.message) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << what << ": not plain ASCII";
    }
};

TEST_F(Causes, VeskLastErrorTellsTheLastFailingCallAndChangesNothing) {
    const std::string path = Write(Small());
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    // Right after a successful open there is no cause; a null buffer of size 0 still returns the
    // code.
    EXPECT_EQ(VeskLastError(nullptr, 0), VESK_CAUSE_NONE);
    EXPECT_EQ(VeskDataDelete(2000, 1), VESK_E_READ_ONLY);
    // Asking twice, with no room or a little, answers the same.
    char cut[8];
    std::memset(cut, 'x', sizeof cut);
    // A null buffer with a non-zero size is not written to, yet the cause is still returned.
    EXPECT_EQ(VeskLastError(nullptr, 100), VESK_CAUSE_OPENED_READ_ONLY);
    EXPECT_EQ(VeskLastError(cut, 0), VESK_CAUSE_OPENED_READ_ONLY);
    // Size 0 means no byte is written, not even a terminator.
    EXPECT_EQ(cut[0], 'x');
    EXPECT_EQ(VeskLastError(cut, 4), VESK_CAUSE_OPENED_READ_ONLY);
    // With 4 bytes the message is cut to 3 characters plus a terminator, and byte 4 keeps its 'x':
    // nothing is written past the given size.
    EXPECT_EQ(std::string(cut, 5), std::string("the\0x", 5));
    EXPECT_EQ(LastCause().message, "the file was opened read-only");
    // The next call that answers 0 clears it.
    int32_t records, colors;
    // VeskCount succeeds here, and that success alone resets the cause and empties the message.
    EXPECT_EQ(VeskCount(&records, &colors), VESK_OK);
    EXPECT_EQ(LastCause().cause, VESK_CAUSE_NONE);
    EXPECT_EQ(LastCause().message, "");
}

TEST_F(Causes, EachThreadReadsTheCauseOfItsOwnLastCall) {
    const std::string path = Write(Small());
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    // This thread now has BAD_ARGUMENT as its cause; the new thread below must not see it.
    ASSERT_EQ(VeskVersion(nullptr), VESK_E_ARGUMENT);
    // A thread that has not failed finds no cause, whatever another did.
    int32_t fresh = -1;
    std::thread([&] { fresh = VeskLastError(nullptr, 0); }).join();
    EXPECT_EQ(fresh, VESK_CAUSE_NONE);
    EXPECT_EQ(LastCause().cause, VESK_CAUSE_BAD_ARGUMENT);

    // One thread fails and asks at once while another's calls succeed.
    std::atomic<bool> done{false};
    std::atomic<int> succeedingSawACause{0}, succeedingCalls{0};
    std::thread succeeding([&] {
        int32_t records = 0, colors = 0;
        while (!done) {
            // Each round makes a successful call and then asks for the cause; any cause other than
            // none means the failing thread's state reached this one.
            if (VeskCount(&records, &colors) != VESK_OK || VeskLastError(nullptr, 0) != VESK_CAUSE_NONE) {
                ++succeedingSawACause;
            }
            ++succeedingCalls;
        }
    });
    while (succeedingCalls == 0) std::this_thread::yield();
    int failingSawAnother = 0;
    const int kRounds = 50000;
    for (int i = 0; i < kRounds; ++i) {
        char message[64];
        // Fail, then ask at once; the 64-byte buffer is enough for the text to contain "null" if
        // the cause is still this thread's own.
        if (VeskVersion(nullptr) != VESK_E_ARGUMENT || VeskLastError(message, sizeof message) != VESK_CAUSE_BAD_ARGUMENT ||
            std::strstr(message, "null") == nullptr) {
            ++failingSawAnother;
        }
    }
    done = true;
    succeeding.join();
    EXPECT_EQ(failingSawAnother, 0) << "of " << kRounds;
    EXPECT_EQ(succeedingSawACause.load(), 0) << "of " << succeedingCalls.load();
    EXPECT_GT(succeedingCalls.load(), 0);
}

TEST_F(Causes, EachCallFailureHasItsCause) {
    // The file holds one record with no values and no colour table section, which is why
    // VeskColorGet later finds no table.
    const std::string path = Write(File().Add(4, Record(2000, 1, {})).Build());
    int32_t out[20] = {0};
    ColorEntry color{};
    const int32_t zeros[1] = {0}, one[1] = {1};
    // No file is open yet, so this fails before the pointers are even looked at.
    Expect("a count while closed", [&] { return VeskCount(out, out); }, VESK_E_NOT_OPEN, VESK_CAUSE_NOT_OPEN,
           "no file is open");
    Expect("mode 2", [&] { return VeskOpen(path.c_str(), 2); }, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT,
           "mode must be 0 or 1");
    Expect("a null path", [&] { return VeskOpen(nullptr, 0); }, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT,
           "null");
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    // A second open while one is open is refused; the file opened on the line above stays open.
    Expect("a second open", [&] { return VeskOpen(path.c_str(), 0); }, VESK_E_ALREADY_OPEN,
           VESK_CAUSE_ALREADY_OPEN, "already open");
    Expect("no colour table", [&] { return VeskColorGet(out, &color); }, VESK_E_NO_COLOR_TABLE,
           VESK_CAUSE_NO_COLOR_TABLE, "no colour table");
    Expect("a set on a read-only open", [&] { return VeskDataSet(2000, 1, one); }, VESK_E_READ_ONLY,
           VESK_CAUSE_OPENED_READ_ONLY, "read-only");
    // Months run 1..12; 13 is refused before any record is searched.
    Expect("month 13", [&] { return VeskDataGet(2000, 13, out); }, VESK_E_MONTH, VESK_CAUSE_BAD_MONTH, "1..12");
    ASSERT_EQ(VeskClose(0), VESK_OK);
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    // Reopened read-write but still without a colour table, so there are zero colours and any set
    // has no room for values.
    Expect("no colours", [&] { return VeskDataSet(2000, 1, one); }, VESK_E_NO_VALUES, VESK_CAUSE_NO_VALUES,
           "no colours");
    // 21 is one past the 0..20 range of colour counts.
    Expect("21 colours", [&] { return VeskColorSet(0, 21, &color); }, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT,
           "0..20");
    // Every byte of the name is 'A', so no terminator falls inside the name array.
    std::memset(color.name, 'A', sizeof color.name);
    Expect("a name without terminator", [&] { return VeskColorSet(0, 1, &color); }, VESK_E_ARGUMENT,
           VESK_CAUSE_BAD_ARGUMENT, "255 bytes");
    color.name[0] = '\0';
    // One colour is set, so the next set fails only because its single value is 0.
    ASSERT_EQ(VeskColorSet(0, 1, &color), VESK_OK);
    Expect("all zeros", [&] { return VeskDataSet(2000, 1, zeros); }, VESK_E_NO_VALUES, VESK_CAUSE_NO_VALUES,
           "every value is 0");
    Expect("a null pointer", [&] { return VeskVersion(nullptr); }, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT,
           "null");
    Expect("close with mode 2", [&] { return VeskClose(2); }, VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT,
           "mode must be 0 or 1");
}

TEST_F(Causes, AMonthTheFileCannotHoldIsNoRoom) {
    File file;
    file.Add(3, fixture::Colors(1));
    // Together with the colour table these 65,534 records make 65,535 sections; i runs 0..65533,
    // so years 100..5561 with months cycling 1..12 and no month repeated.
    for (int i = 0; i < 65535 - 1; ++i) file.Add(4, Record(100 + i / 12, 1 + i % 12, {1}));
    const std::string path = Write(file.Build());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const int32_t one[1] = {1};
    // January 60000 is not among the records, so storing it would need a 65,536th section.
    Expect("a 65,536th section", [&] { return VeskDataSet(60000, 1, one); }, VESK_E_NO_ROOM, VESK_CAUSE_NO_ROOM,
           "65535 sections");
}

TEST_F(Causes, EachOpenFailureNamesItsCause) {
    const std::string sound = Write(Small());
    const std::string empty = Write(Bytes{}, "empty.vsk");
    const std::string malformed = Write(File().Add(3, fixture::Colors(21)).Build(), "malformed.vsk");
    // A directory named like a data file, for the "not a file" cases.
    std::filesystem::create_directories(Path("folder.vsk"));
    // A file over the library's limit, holding no blocks.
    const std::string large = Write(Bytes{}, "large.vsk");
    // 3 << 30 is 3 GiB, above the 2 GiB limit named in the expected message.
    std::filesystem::resize_file(large, uint64_t{3} << 30);
    struct Case {
        const char* what;
        std::string path;
        int32_t mode;
        int32_t result;
        int32_t cause;
        const char* text;
    } cases[] = {
        {"a missing file", Path("missing.vsk"), 0, VESK_E_FILE, VESK_CAUSE_MISSING, "does not exist"},
        {"a missing folder", Path("nowhere/data.vsk"), 1, VESK_E_FILE, VESK_CAUSE_MISSING, "does not exist"},
        {"an empty file", empty, 0, VESK_E_FILE, VESK_CAUSE_EMPTY, "0 bytes"},
        {"an empty file, read-write", empty, 1, VESK_E_FILE, VESK_CAUSE_EMPTY, "0 bytes"},
        {"a folder", Path("folder.vsk"), 0, VESK_E_FILE, VESK_CAUSE_NOT_REGULAR_FILE, "not a file"},
        {"a folder, read-write", Path("folder.vsk"), 1, VESK_E_FILE, VESK_CAUSE_NOT_REGULAR_FILE, "not a file"},
        {"over 2 GiB", large, 0, VESK_E_FILE, VESK_CAUSE_TOO_LARGE, "2 GiB"},
        {"a malformed file", malformed, 0, VESK_E_READ, VESK_CAUSE_MALFORMED,
         "at byte offset 90: colour count 21 is above 20"},
#ifndef _WIN32
        {"a name too long", Path(std::string(300, 'n')), 0, VESK_E_FILE, VESK_CAUSE_NAME_TOO_LONG, "too long"},
#endif
    };
    // Every case runs in both modes where listed, so the read-only and read-write paths each
    // report the same cause.
    for (const Case& c : cases) {
        Expect(c.what, [&] { return VeskOpen(c.path.c_str(), c.mode); }, c.result, c.cause, c.text);
        // The test expects VeskClose(0) to answer VESK_OK after a failed open, which leaves the
        // next case starting with nothing open.
        EXPECT_EQ(VeskClose(0), VESK_OK);
    }
    // Failures the system reports only now and then.
    struct Injected {
        const char* what;
        Op op;
        veskdata::IoError error;
        int32_t mode;
        int32_t result;
        int32_t cause;
    } injected[] = {
        {"a read error", Op::kRead, veskdata::IoError::kOther, 0, VESK_E_READ, VESK_CAUSE_READ_FAILED},
        {"an open refused", Op::kOpenRead, veskdata::IoError::kOther, 0, VESK_E_FILE, VESK_CAUSE_CANNOT_OPEN},
        {"permission denied", Op::kLock, veskdata::IoError::kNoPermission, 1, VESK_E_FILE,
         VESK_CAUSE_NO_PERMISSION},
    };
    // Faults here come from a FaultyPlatform armed to fail one operation with a chosen error,
    // covering causes no real file on disk produces on demand.
    for (const Injected& c : injected) {
        FaultyPlatform platform;
        platform.FailOn(c.op, 1, c.error);
        // Installed before the open so the library's file operations go through the faulty
        // platform.
        veskdata::SetPlatformForTesting(&platform);
        Expect(c.what, [&] { return VeskOpen(sound.c_str(), c.mode); }, c.result, c.cause, "");
        EXPECT_EQ(VeskClose(0), VESK_OK);
        // nullptr restores the default platform, so later cases and tests see real files.
        veskdata::SetPlatformForTesting(nullptr);
    }
}

TEST_F(Causes, EachSaveFailureNamesItsCause) {
    struct Case {
        const char* what;
        std::vector<Op> fail;
        veskdata::IoError error;
        int32_t cause;
        // What the message says; a handle names the file it is on.
        const char* text = "not saved";
    } cases[] = {
        {"a write error", {Op::kWrite}, veskdata::IoError::kOther, VESK_CAUSE_WRITE_FAILED},
        {"a full disk", {Op::kShortWrite}, veskdata::IoError::kNoSpace, VESK_CAUSE_DISK_FULL},
        {"a folder not writable", {Op::kCreate}, veskdata::IoError::kNoPermission, VESK_CAUSE_NO_PERMISSION},
        {"no backup", {Op::kLink, Op::kCopy}, veskdata::IoError::kOther, VESK_CAUSE_BACKUP_FAILED},
        {"no replace", {Op::kExchange}, veskdata::IoError::kOther, VESK_CAUSE_REPLACE_FAILED},
        {"no folder sync", {Op::kSyncFolder}, veskdata::IoError::kOther, VESK_CAUSE_NOT_DURABLE},
        {"a handle on the new file", {Op::kExchange}, veskdata::IoError::kHeldOpen, VESK_CAUSE_HELD_OPEN,
         "the new file "},
        {"a handle on the data file", {Op::kGuard}, veskdata::IoError::kHeldOpen, VESK_CAUSE_HELD_OPEN,
         "data.vsk is held open by another program; not saved"},
        {"a handle on the backup", {Op::kRename}, veskdata::IoError::kHeldOpen, VESK_CAUSE_HELD_OPEN,
         "data.vsk.old is held open by another program; not saved"},
    };
    // Each case starts from a freshly written file and a new platform, so one failed save cannot
    // affect the next.
    for (const Case& c : cases) {
        const std::string path = Write(Small());
        FaultyPlatform platform;
        veskdata::SetPlatformForTesting(&platform);
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
        // The delete leaves an unsaved change, so VeskClose(1) has to save and reach the failing
        // step.
        ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
        // Armed only after the open and the delete, so only the save meets the fault.
        for (Op op : c.fail) platform.FailOn(op, 1, c.error);
        Expect(c.what, [] { return VeskClose(1); }, VESK_E_FILE, c.cause, c.text);
        veskdata::SetPlatformForTesting(nullptr);
    }
}

TEST_F(Causes, AFileReplacedSinceTheOpenOrTooLargeToSaveIsNamed) {
#ifndef _WIN32
    // Windows lets no program replace the file the writer's lock holds.
    const std::string path = Write(Small());
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    Write(Small(), "theirs.vsk");
    // Another file is renamed over the path while the writer still has it open, so at save time
    // the path no longer names the file that was opened.
    ASSERT_EQ(std::rename(Path("theirs.vsk").c_str(), path.c_str()), 0);
    Expect("a file replaced", [] { return VeskClose(1); }, VESK_E_FILE, VESK_CAUSE_REPLACED_SINCE_OPEN,
           "replaced the file");
#endif
    // A colour table of 65,535 bytes that the directory lists 32,800 times.
    Bytes table = fixture::Colors(1);
    table.resize(65535, 0);
    // The first two bytes of a colour table are its big-endian length, here 0xFFFF = 65,535, the
    // whole padded table.
    table[0] = table[1] = 0xFF;
    File file;
    // The table sits just past an 80-byte start and 32,800 directory entries of 8 bytes each, as
    // this arithmetic lays them out.
    const int64_t tableAt = 80 + 8 * int64_t{32800};
    // Every entry points at the same table, so the file on disk stays small while a save would
    // write the table once per entry.
    for (int i = 0; i < 32800; ++i) file.Add(3, {}, tableAt);
    file.Add(4, Record(2000, 1, {7}), tableAt + 65535);
    Bytes bytes = file.Build();
    std::copy(table.begin(), table.end(), bytes.begin() + tableAt);
    const std::string huge = Write(bytes, "huge.vsk");
    ASSERT_EQ(VeskOpen(huge.c_str(), 1), VESK_OK);
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    // 32,800 × 65,535 = 2,149,548,000 bytes, just above 2 GiB (2,147,483,648), so the save is
    // refused as no room before writing.
    Expect("a save of gigabytes", [] { return VeskClose(1); }, VESK_E_FILE, VESK_CAUSE_NO_ROOM, "2 GiB");
}

#ifndef _WIN32

// As nobody when the tests run as root, else as the user who runs them.
TEST_F(Causes, AFileThisUserMayNotWriteIsNeverReplaced) {
    // The folder is opened to everyone so the unprivileged user could create the backup and
    // temporary files; any refusal must come from the file's own mode.
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    const std::string path = Write(Small());
    // 0444 lets every user read the file but no one but root write it.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string secret = Write(Small(), "secret.vsk");
    // 0000 lets no unprivileged user even read this one.
    ASSERT_EQ(chmod(secret.c_str(), 0000), 0);
    struct stat made {};
    // Owner, inode and mode are recorded now so the checks after the child run can prove the file
    // was neither replaced nor re-created.
    ASSERT_EQ(stat(path.c_str(), &made), 0);
    // AsUnprivileged runs the lambda as the other user, and its return value comes back as code;
    // each failed check sets its own bit, so a nonzero code names which checks went wrong.
    const int code = other_user::AsUnprivileged([&] {
        int failed = 0;
        // Read-write: refused before any lock, with its cause; the save after it too.
        if (VeskOpen(path.c_str(), 1) != VESK_E_FILE) failed |= 1;
        if (VeskLastError(nullptr, 0) != VESK_CAUSE_READ_ONLY_FILE) failed |= 2;
        const int32_t v = 7;
        // Even after the refused open, the test expects a delete to succeed and a single-value set
        // to answer NO_VALUES.
        if (VeskDataDelete(2000, 1) != VESK_OK || VeskDataSet(2000, 2, &v) != VESK_E_NO_VALUES) failed |= 4;
        if (VeskClose(1) != VESK_E_FILE || VeskLastError(nullptr, 0) != VESK_CAUSE_READ_ONLY_FILE) failed |= 8;
        // Read-only: served as before.
        if (VeskOpen(path.c_str(), 0) != VESK_OK) failed |= 16;
        VeskClose(0);
        // A file it may not read at all.
        if (VeskOpen(secret.c_str(), 0) != VESK_E_FILE || VeskLastError(nullptr, 0) != VESK_CAUSE_NO_PERMISSION) {
            failed |= 32;
        }
        VeskClose(0);
        return failed;
    });
    EXPECT_EQ(code, 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, made.st_uid);  // still its owner's, never replaced
    EXPECT_EQ(st.st_ino, made.st_ino);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(fixture::ReadFile(path), Small());
    EXPECT_FALSE(fixture::Exists(path + ".old"));
    // Only root goes on to write the 0444 file, which its privileges allow.
    if (!other_user::Root()) return;
    // Root may write it, as before.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    EXPECT_EQ(VeskClose(1), VESK_OK);
}

TEST_F(Causes, ANameTooLongForTheBackupIsNamedAtTheOpen) {
    // 252 characters: the file opens to be read, but "<name>.old" is longer
    // than a name may be, so it cannot be saved, and the open says so.
    const std::string path = Write(Small(), std::string(252, 'n'));
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    ASSERT_EQ(VeskClose(0), VESK_OK);
    Expect("a backup name too long", [&] { return VeskOpen(path.c_str(), 1); }, VESK_E_FILE,
           VESK_CAUSE_NAME_TOO_LONG, ".old would be too long");
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    // The save is refused with the same cause, and neither the file nor the folder changes.
    Expect("its save", [] { return VeskClose(1); }, VESK_E_FILE, VESK_CAUSE_NAME_TOO_LONG, "not saved");
    EXPECT_EQ(fixture::ReadFile(path), Small());
    // Only the data file is left in the folder: no backup and no temporary file.
    EXPECT_EQ(Names(), std::set<std::string>{std::string(252, 'n')});
}

// AddressSanitizer reserves more address space than the limit allows, and
// under an emulator the limit binds the emulator.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(VESK_ADDRESS_SANITIZER) && !defined(VESK_EMULATED)
TEST_F(Causes, AFileLargerThanMemoryIsOutOfMemory) {
    // 1.5 GiB of holes, opened by a process allowed 1 GiB of address space.
    const std::string path = Write(Small());
    // 3 << 29 is 1.5 GiB, so loading the file needs more than the 1 GiB of address space allowed
    // below.
    std::filesystem::resize_file(path, uint64_t{3} << 29);
    // The limit is set in a forked child so the test process keeps its own address space.
    const pid_t child = fork();
    if (child == 0) {
        struct rlimit limit {uint64_t{1} << 30, uint64_t{1} << 30};
        // Exit code 99 marks a limit that could not be set, which fails the check below as well.
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        const int32_t opened = VeskOpen(path.c_str(), 0);
        // _exit ends the child without running the parent's exit handlers or test teardown a
        // second time.
        _exit(opened == VESK_E_READ && VeskLastError(nullptr, 0) == VESK_CAUSE_OUT_OF_MEMORY ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
#endif

#endif  // !_WIN32

#ifdef _WIN32

// A folder and a file named in Cyrillic and CJK characters, which no ANSI
// code page of western Windows can spell.
TEST_F(Causes, NamesOutsideTheAnsiCodePageOpenThroughVeskOpenW) {
    // The code page is printed so a log shows which branch below ran.
    std::printf("ANSI code page %u\n", GetACP());
    const std::wstring folder = std::filesystem::path(dir_).wstring() + L"\\\u0416\u0443\u0440\u043d\u0430\u043b";
    const std::wstring path = folder + L"\\\u58f2\u4e0a\u0437\u0430\u043f.vsk";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    {
        const Bytes bytes = Small();
        // CREATE_NEW fails if the file already exists, so the test always writes a fresh copy
        // under the wide name.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(h);
    }
    ASSERT_EQ(VeskOpenW(path.c_str(), 1), VESK_OK);
    const int32_t v = 42;
    // 2001-03 is a new month, so the save that follows changes the file and makes a backup.
    ASSERT_EQ(VeskDataSet(2001, 3, &v), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    EXPECT_NE(GetFileAttributesW((path + L".old").c_str()), INVALID_FILE_ATTRIBUTES) << "no backup under the wide name";
    // No temporary files from the save may be left in the Cyrillic folder.
    EXPECT_EQ(TemporaryNames(std::filesystem::path(folder)), std::set<std::string>());
    ASSERT_EQ(VeskOpenW(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(Get(2001, 3), (std::vector<int32_t>{42}));
    ASSERT_EQ(VeskClose(0), VESK_OK);
    ASSERT_EQ(VeskOpenW((path + L".old").c_str(), 0), VESK_OK);
    // The backup holds the file as it was before the save, without 2001-03, so that month reads as
    // a single 0, one per colour.
    EXPECT_EQ(Get(2001, 3), (std::vector<int32_t>{0}));
    ASSERT_EQ(VeskClose(0), VESK_OK);

    // Through the ANSI code page the name cannot be spelled: VeskOpen finds no such file.
    if (GetACP() == CP_UTF8) {
        std::printf("the ANSI code page is UTF-8 here: VeskOpen can spell every name\n");
    } else {
        char ansi[MAX_PATH * 2];
        // With CP_ACP, characters the code page has no byte for are replaced by its default
        // character, so the narrow name names no existing file.
        ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr), 0);
        Expect("the name in the ANSI code page", [&] { return VeskOpen(ansi, 0); }, VESK_E_FILE, VESK_CAUSE_MISSING,
               "does not exist");
        ASSERT_EQ(VeskClose(0), VESK_OK);
    }
}

TEST_F(Causes, AFileWithTheReadOnlyAttributeIsOpenedReadOnlyOnly) {
    const std::string path = Write(Small());
    const std::wstring wide = std::filesystem::path(path).wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    Expect("a read-only file, read-write", [&] { return VeskOpenW(wide.c_str(), 1); }, VESK_E_FILE,
           VESK_CAUSE_READ_ONLY_FILE, "read-only");
    // The test expects a delete after the refused read-write open to succeed; the save that
    // follows must still fail.
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(fixture::ReadFile(path), Small());
    EXPECT_FALSE(fixture::Exists(path + ".old"));
    ASSERT_EQ(VeskOpenW(wide.c_str(), 0), VESK_OK);
    EXPECT_EQ(Count().records, 1);
    ASSERT_EQ(VeskClose(0), VESK_OK);
    // The attribute is cleared again so the file can be written or removed after the test.
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL));
}

#endif  // _WIN32

}  // namespace
