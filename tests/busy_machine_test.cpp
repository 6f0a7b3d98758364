// The shipped DLL on a busy Windows machine, through its exports only: other
// programs' brief handles on the data file or its backup (scanners,
// indexers, preview panes), names that Windows shortens or reserves, and
// names too long for a backup. Built for Windows only, against the DLL under
// test.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VeskData.h"
#include "support/fixture.h"
#include "support/windows_files.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

// A file with one colour section of one colour and one record for 2000/1. The tests edit 2001/5, a
// month it lacks, so a saved file no longer equals Small() and Small() stays the picture of the
// file before any save.
Bytes Small() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(); }

class BusyMachine : public ::testing::Test {
protected:
    // Each test gets its own folder under the temp directory, named from the test and a random
    // number, so one run never meets another's files.
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() /
               ("vesk_busy_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Closes any default file that a failed assertion left open, before the folder is removed;
        // errors from the removal are ignored.
        VeskClose(0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::wstring Path(const std::wstring& name) const { return (dir_ / name).wstring(); }
    void Put(const std::wstring& name, const Bytes& bytes) const { windows_files::Put(Path(name), bytes); }
    Bytes Read(const std::wstring& name) const { return windows_files::Read(Path(name)); }
    // The names in a folder, the test's own unless given.
    std::set<std::wstring> Names(const std::wstring& folder = std::wstring()) const {
        return windows_files::Names(folder.empty() ? dir_.wstring() : folder);
    }
    // Opens name read-write, changes a month and closes with a save.
    int32_t EditAndSave(const std::wstring& name, int32_t value = 5) {
        const int32_t opened = VeskOpenW(Path(name).c_str(), 1);
        // A read-write open that fails can still leave the default file open, as the device-name
        // and long-name tests show with a delete that then succeeds. It is closed here without a
        // save before the open's code is returned.
        if (opened != VESK_OK) {
            VeskClose(0);
            return opened;
        }
        EXPECT_EQ(VeskDataSet(2001, 5, &value), VESK_OK);
        // Closing with 1 saves, and the save's code is what the tests check.
        return VeskClose(1);
    }
    int32_t ValueOf(const std::wstring& name) {
        // Stays -1 when the read-only open fails.
        int32_t v = -1;
        if (VeskOpenW(Path(name).c_str(), 0) == VESK_OK) VeskDataGet(2001, 5, &v);
        VeskClose(0);
        return v;
    }
    // The cause of the last failing call, without copying its message.
    static int32_t Cause() { return VeskLastError(nullptr, 0); }
    static std::string Message() {
        char message[1100];
        VeskLastError(message, sizeof message);
        return message;
    }

    std::filesystem::path dir_;
};

// A program that holds a file open for a while, with the sharing it chooses.
class Holder {
public:
    // Asks only for read access and shares only what it is given. Without FILE_SHARE_DELETE,
    // Windows lets no one rename or delete the file while this handle lives, and that is what
    // stands in a save's way.
    Holder(const std::wstring& path, DWORD share)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr)) {}
    ~Holder() { Release(); }
    bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
    Bytes ReadAll() const {
        Bytes bytes(1 << 16);
        DWORD read = 0;
        // On a synchronous handle, an OVERLAPPED with offset zero makes the read start at byte 0
        // whatever the handle's position. At most 64 KiB are read, and the result is cut to what
        // came back.
        OVERLAPPED start = {};
        ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &start);
        bytes.resize(read);
        return bytes;
    }
    // Resetting the handle makes a second call do nothing, so the destructor may follow an early
    // Release.
    void Release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

TEST_F(BusyMachine, AnotherProgramsHandleOnTheDataFileIsWaitedOutAndNamed) {
    struct Case {
        const char* what;
        DWORD share;
    } cases[] = {
        {"sharing read", FILE_SHARE_READ},
        {"sharing read and write", FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    // Neither sharing includes delete, so the data file cannot be moved aside: the save gives up
    // as held open and leaves the file as it was.
    for (const Case& c : cases) {
        Put(L"d.vsk", Small());
        Holder scanner(Path(L"d.vsk"), c.share);
        ASSERT_TRUE(scanner.Holds()) << c.what;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(EditAndSave(L"d.vsk"), VESK_E_FILE) << c.what;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(Cause(), VESK_CAUSE_HELD_OPEN) << c.what << ": " << Message();
        // That it waits at all is shown by the handle let go within a second
        // below; how long it waited is a figure, not a check.
        std::printf("a handle %s: the save gave up after %.2f s\n", c.what, waited);
        scanner.Release();
        EXPECT_EQ(Read(L"d.vsk"), Small()) << c.what;
        // Once it has let go, the next save works and leaves nothing behind.
        EXPECT_EQ(EditAndSave(L"d.vsk"), VESK_OK) << c.what << ": " << Message();
        EXPECT_EQ(ValueOf(L"d.vsk"), 5) << c.what;
        EXPECT_EQ(Names(), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"})) << c.what;
        // Removes the backup so that the next case starts from one file; Put then rewrites d.vsk.
        DeleteFileW(Path(L"d.vsk.old").c_str());
    }
}

TEST_F(BusyMachine, AHandleLetGoWithinASecondIsWaitedFor) {
    Put(L"d.vsk", Small());
    Holder scanner(Path(L"d.vsk"), FILE_SHARE_READ);
    ASSERT_TRUE(scanner.Holds());
    ASSERT_EQ(VeskOpenW(Path(L"d.vsk").c_str(), 1), VESK_OK);
    const int32_t v = 5;
    ASSERT_EQ(VeskDataSet(2001, 5, &v), VESK_OK);
    // The handle is let go 200 ms in, while the save is already waiting, and the save must retry
    // past that and succeed.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        scanner.Release();
    });
    EXPECT_EQ(VeskClose(1), VESK_OK) << Message();
    // Joined before the checks, and before scanner is destroyed, since the thread uses scanner by
    // reference.
    letGo.join();
    EXPECT_EQ(ValueOf(L"d.vsk"), 5);
    EXPECT_EQ(Names(), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"}));
}

TEST_F(BusyMachine, AHandleOnTheBackupSharingDeleteDoesNotBlockTheSave) {
    Put(L"d.vsk", Small());
    ASSERT_EQ(EditAndSave(L"d.vsk", 5), VESK_OK) << Message();
    const Bytes firstBackup = Read(L"d.vsk.old"), firstSave = Read(L"d.vsk");
    ASSERT_EQ(firstBackup, Small());
    // A reader of the backup, sharing delete as the library's own readers do.
    Holder reader(Path(L"d.vsk.old"), FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.Holds());
    EXPECT_EQ(EditAndSave(L"d.vsk", 6), VESK_OK) << Message();
    EXPECT_EQ(ValueOf(L"d.vsk"), 6);
    // The new backup is the first save's data file, while the reader's handle still reads the old
    // backup, so the old backup was not rewritten under the handle.
    EXPECT_EQ(Read(L"d.vsk.old"), firstSave);
    // The holder still reads the backup it opened.
    EXPECT_EQ(reader.ReadAll(), firstBackup);
    reader.Release();
    // Once the handle closes, no third name is left over from the backup it held.
    EXPECT_EQ(Names(), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"}));
}

TEST_F(BusyMachine, AHandleOnTheBackupThatSharesNoDeleteIsNamed) {
    Put(L"d.vsk", Small());
    ASSERT_EQ(EditAndSave(L"d.vsk", 5), VESK_OK) << Message();
    const Bytes saved = Read(L"d.vsk");
    Holder reader(Path(L"d.vsk.old"), FILE_SHARE_READ);
    ASSERT_TRUE(reader.Holds());
    // Without FILE_SHARE_DELETE the old backup cannot be removed, so the save fails as held open
    // and the data file keeps the first save.
    EXPECT_EQ(EditAndSave(L"d.vsk", 6), VESK_E_FILE);
    EXPECT_EQ(Cause(), VESK_CAUSE_HELD_OPEN) << Message();
    EXPECT_EQ(Read(L"d.vsk"), saved);
    reader.Release();
    EXPECT_EQ(Names(), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"}));
}

TEST_F(BusyMachine, TrailingDotsAndSpacesNameTheFileTheBackupBacksUp) {
    // Win32 drops trailing dots and spaces from a name, so each of these opens d.vsk. The backup
    // must be named from that file, d.vsk.old.
    for (const wchar_t* name : {L"d.vsk.", L"d.vsk ", L"d.vsk. . "}) {
        Put(L"d.vsk", Small());
        DeleteFileW(Path(L"d.vsk.old").c_str());
        EXPECT_EQ(EditAndSave(name), VESK_OK) << Message();
        EXPECT_EQ(ValueOf(L"d.vsk"), 5);
        EXPECT_EQ(Read(L"d.vsk.old"), Small());
        EXPECT_EQ(Names(), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"}));
    }
}

TEST_F(BusyMachine, ReservedDeviceNamesAreNoFilesInEitherMode) {
    // Names that Win32 maps to devices, with or without an extension and in either case. Every
    // open fails as not a regular file.
    for (const wchar_t* name : {L"NUL.vsk", L"COM1.vsk", L"CON", L"AUX.vsk", L"nul"}) {
        for (int32_t mode : {0, 1}) {
            EXPECT_EQ(VeskOpenW(Path(name).c_str(), mode), VESK_E_FILE) << mode;
            EXPECT_EQ(Cause(), VESK_CAUSE_NOT_REGULAR_FILE) << mode << ": " << Message();
            if (mode == 1) {
                // The failed read-write open still takes an edit, but its save is refused, so
                // nothing is written to the device.
                ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
                EXPECT_EQ(VeskClose(1), VESK_E_FILE);
            } else {
                VeskClose(0);
            }
        }
    }
    EXPECT_EQ(Names(), std::set<std::wstring>());
}

TEST_F(BusyMachine, ANameWhoseBackupCannotExistIsRefusedAtTheOpen) {
    // 251 characters: the backup's name is 255, the most a name may have.
    const std::wstring fits(251, L'n'), tooLong(252, L'n');
    Put(fits, Small());
    EXPECT_EQ(EditAndSave(fits), VESK_OK) << Message();
    EXPECT_EQ(Read(fits + L".old"), Small());
    Put(tooLong, Small());
    // One character more makes the backup's name 256 characters, so the read-write open is
    // refused. The edit and the failing close below show that the refusal holds until the close
    // and the file stays as it was.
    EXPECT_EQ(VeskOpenW(Path(tooLong).c_str(), 1), VESK_E_FILE);
    EXPECT_EQ(Cause(), VESK_CAUSE_NAME_TOO_LONG) << Message();
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_EQ(Cause(), VESK_CAUSE_NAME_TOO_LONG);
    EXPECT_EQ(Read(tooLong), Small());
    // Read-only it opens: no backup is made.
    EXPECT_EQ(VeskOpenW(Path(tooLong).c_str(), 0), VESK_OK);
    VeskClose(0);
    EXPECT_EQ(Names(), (std::set<std::wstring>{fits, fits + L".old", tooLong}));
}

TEST_F(BusyMachine, APathPastTheOldLimitSavesBesideItself) {
    // Folders that take the path past 260 characters, given without \\?\.
    std::filesystem::path deep = dir_;
    // Four folders of 60 characters each add 244 characters to the temp folder's path.
    for (int i = 0; i < 4; ++i) deep /= std::wstring(60, L'a' + i);
    std::filesystem::create_directories(deep);
    const std::wstring path = (deep / L"d.vsk").wstring();
    ASSERT_GT(path.size(), 260u);
    {
        HANDLE h = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const Bytes bytes = Small();
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
    }
    ASSERT_EQ(VeskOpenW(path.c_str(), 1), VESK_OK) << Message();
    const int32_t v = 5;
    ASSERT_EQ(VeskDataSet(2001, 5, &v), VESK_OK);
    EXPECT_EQ(VeskClose(1), VESK_OK) << Message();
    // The listing goes through the prefix for the same reason.
    EXPECT_EQ(Names(L"\\\\?\\" + deep.wstring()), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"}));
}

}  // namespace
