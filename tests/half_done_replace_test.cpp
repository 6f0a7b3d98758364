// The replace that puts the new file in the data file's place, stopped half
// way as Windows can stop it: ReplaceFileW has moved the data file aside and
// then cannot move the new file (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), or the
// file system has no ReplaceFileW and the save makes the two moves itself.
// A scanner's handle on the new file at that moment, let go within the
// save's wait or outlasting it: the move is finished or undone, never
// started again, and the data file is at its name with its own content.
// ReplaceFileW is replaced by a stand-in that does what Windows documents.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win32_calls.h"
#include "support/library_test.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

Bytes Original() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(); }

// What the stand-in does: where it leaves the data file, what it answers,
// and whether a scanner opens the new file just then (sharing read only,
// so that the new file cannot be moved while it stays).
struct HalfDone {
    bool movesDataFileAside;
    DWORD error;
    bool scanned;
};
HalfDone g_halfDone;
std::atomic<HANDLE> g_scanner{INVALID_HANDLE_VALUE};

BOOL WINAPI StoppedReplace(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD, LPVOID, LPVOID) {
    if (g_halfDone.movesDataFileAside && !MoveFileExW(replaced, backup, MOVEFILE_WRITE_THROUGH)) return FALSE;
    if (g_halfDone.scanned) {
        g_scanner = CreateFileW(replacement, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    SetLastError(g_halfDone.error);
    return FALSE;
}

class HalfDoneReplace : public LibraryTest {
protected:
    void TearDown() override {
        veskdata::Win32CallsForTesting() = saved_;
        LetGo();
        LibraryTest::TearDown();
    }
    static void LetGo() {
        const HANDLE scanner = g_scanner.exchange(INVALID_HANDLE_VALUE);
        if (scanner != INVALID_HANDLE_VALUE) CloseHandle(scanner);
    }
    static int32_t Value(const std::string& path) {
        int32_t v = -1;
        if (VeskOpen(path.c_str(), 0) == VESK_OK) VeskDataGet(2001, 5, &v);
        VeskClose(0);
        return v;
    }
    const veskdata::Win32Calls saved_ = veskdata::Win32CallsForTesting();
};

TEST_F(HalfDoneReplace, TheMoveIsFinishedOrUndoneAndTheDataFileKeepsItsName) {
    enum Scanner { kNone, kHalfASecond, kPastTheWait };
    struct Case {
        const char* what;
        HalfDone halfDone;
        Scanner scanner;
        int32_t result;
    } cases[] = {
        {"aside, the new file free", {true, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, false}, kNone, VESK_OK},
        {"aside, the new file held half a second", {true, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true}, kHalfASecond,
         VESK_OK},
        {"aside, the new file held past the wait", {true, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, true}, kPastTheWait,
         VESK_E_FILE},
        {"no replace", {false, ERROR_NOT_SUPPORTED, false}, kNone, VESK_OK},
        {"no replace, the new file held half a second", {false, ERROR_NOT_SUPPORTED, true}, kHalfASecond, VESK_OK},
        {"no replace, the new file held past the wait", {false, ERROR_NOT_SUPPORTED, true}, kPastTheWait,
         VESK_E_FILE},
    };
    for (const Case& c : cases) {
        const std::string path = Write(Original());
        std::remove(Path("data.vsk.old").c_str());
        g_halfDone = c.halfDone;
        veskdata::Win32CallsForTesting().replaceFile = StoppedReplace;
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << c.what;
        const int32_t v = 5;
        ASSERT_EQ(VeskDataSet(2001, 5, &v), VESK_OK);
        std::thread letGo;
        if (c.scanner == kHalfASecond) {
            letGo = std::thread([] {
                while (g_scanner == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                LetGo();
            });
        }
        EXPECT_EQ(VeskClose(1), c.result) << c.what;
        char message[1100];
        const int32_t cause = VeskLastError(message, sizeof message);
        if (letGo.joinable()) letGo.join();
        veskdata::Win32CallsForTesting() = saved_;

        // The backup was made before the replace, whatever came of it.
        EXPECT_EQ(fixture::ReadFile(path + ".old"), Original()) << c.what;
        if (c.result == VESK_OK) {
            EXPECT_EQ(Value(path), 5) << c.what;
            EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"})) << c.what;
            continue;
        }
        EXPECT_EQ(cause, VESK_CAUSE_HELD_OPEN) << c.what << ": " << message;
        EXPECT_NE(std::string(message).find("the new file "), std::string::npos) << message;
        EXPECT_EQ(fixture::ReadFile(path), Original()) << c.what;
        // The new file the scanner holds is the one name left, until the
        // next save.
        EXPECT_EQ(TemporaryNames().size(), 1u) << c.what;
        LetGo();
        const int32_t w = 6;
        ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK) << c.what;
        ASSERT_EQ(VeskDataSet(2001, 5, &w), VESK_OK);
        EXPECT_EQ(VeskClose(1), VESK_OK) << c.what;
        EXPECT_EQ(Value(path), 6) << c.what;
        EXPECT_EQ(Names(), (std::set<std::string>{"data.vsk", "data.vsk.old"})) << c.what;
    }
}

}  // namespace
