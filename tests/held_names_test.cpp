// Another program's handle on each name a save goes through, through the
// shipped DLL's exports only: the data file and its backup, held from before
// the save, and the save's new file and the backup's second name (a link of
// the data file), held from the moment they appear. Each is held with each
// sharing a scanner, an indexer or a reader may choose, for half a second
// (which the save waits out), a second and a half and ten seconds (which
// outlast its wait). Whatever happens, the data file keeps its name and its
// bytes unless the save succeeds, the backup is a whole generation, while a
// handle is on it no more than one name of the save's is left, and that one
// is the held file; once the handle has gone and the next save has run, the
// folder holds the data file and its backup alone. Built for Windows only,
// against the DLL under test.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VeskData.h"
#include "support/fixture.h"
#include "support/windows_files.h"

namespace {

using Clock = std::chrono::steady_clock;
using fixture::Bytes;
using fixture::File;
using fixture::Record;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Bytes Original() { return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(); }
Bytes PriorBackup() { return File().Add(3, fixture::Colors(1)).Add(4, Record(1999, 12, {9})).Build(); }
// The original with a month set to value, as a save writes it, but for the
// time stamp in the header.
Bytes Saved(int32_t value) {
    return File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Add(4, Record(2001, 5, {value})).Build();
}
// Whether bytes are a save of expected: the same, but for the time stamp,
// which is written twice.
bool IsSaveOf(Bytes bytes, const Bytes& expected) {
    if (bytes.size() != expected.size() || !std::equal(bytes.begin() + 36, bytes.begin() + 40, bytes.begin() + 40)) {
        return false;
    }
    std::copy(expected.begin() + 36, expected.begin() + 44, bytes.begin() + 36);
    return bytes == expected;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Which file a handle or a name holds (volume and index); none where the
// name cannot be opened.
using FileId = std::pair<DWORD, uint64_t>;
FileId IdOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data)) return FileId{};
    return FileId{data.dwVolumeSerialNumber, (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow};
}
FileId IdOf(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileId{};
    const FileId id = IdOf(h);
    CloseHandle(h);
    return id;
}

using windows_files::Names;

bool IsTemporary(const std::wstring& name) { return name.compare(0, 7, L".~vesk-") == 0; }

// The names a save goes through.
enum class Held { kDataFile, kBackup, kNewFile, kSecondName };

const char* NameOf(Held held) {
    switch (held) {
    case Held::kDataFile: return "DataFile";
    case Held::kBackup: return "Backup";
    case Held::kNewFile: return "NewFile";
    case Held::kSecondName: return "SecondName";
    }
    return "?";
}

struct Sharing {
    const char* name;
    DWORD share;
    bool sharesDelete() const { return (share & FILE_SHARE_DELETE) != 0; }
};
const Sharing kSharings[] = {
    {"R", FILE_SHARE_READ},
    {"RW", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"RD", FILE_SHARE_READ | FILE_SHARE_DELETE},
    {"RWD", kShareAll},
};

// One case: a folder with a data file and a backup, the host's edit, and
// another program's handle on one name, let go at its time by a thread.
class Case {
public:
    Case(const std::wstring& root, Held held, Sharing sharing, std::chrono::milliseconds hold)
        : held_(held), sharing_(sharing), hold_(hold), dir_(root + L"\\" + Wide(sharing.name)) {
        what_ = std::string(NameOf(held)) + " " + sharing.name + " " + std::to_string(hold.count()) + " ms";
        CreateDirectoryW(dir_.c_str(), nullptr);
    }
    ~Case() {
        if (thread_.joinable()) thread_.join();
        if (staller_ != INVALID_HANDLE_VALUE) CloseHandle(staller_);
    }

    // The save the host makes while the handle is on, and what it must
    // leave while the handle stays.
    void SaveWhileHeld() {
        Put(L"d.vsk", Original());
        Put(L"d.vsk.old", PriorBackup());
        dataId_ = IdOf(Path(L"d.vsk"));
        ASSERT_EQ(VeskOpenW(Path(L"d.vsk").c_str(), 1), VESK_OK) << what_;
        ASSERT_EQ(Set(5), VESK_OK) << what_;
        if (held_ == Held::kDataFile || held_ == Held::kBackup) {
            heldName_ = held_ == Held::kDataFile ? L"d.vsk" : L"d.vsk.old";
            handle_ = CreateFileW(Path(heldName_).c_str(), GENERIC_READ, sharing_.share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(handle_, INVALID_HANDLE_VALUE) << what_;
            Took();
            thread_ = std::thread([this] { LetGoInTime(); });
        } else {
            // The save waits at the backup for a moment while this handle on
            // it stays, so that its temporary names are there to be found;
            // it goes as soon as the one asked for is held or refused.
            staller_ = CreateFileW(Path(L"d.vsk.old").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(staller_, INVALID_HANDLE_VALUE) << what_;
            thread_ = std::thread([this] { HoldWhenItAppears(); });
        }
        Save("save");
        // The name was found while the save waited at the backup.
        if (thread_.joinable() && !taken_ && !refused_) thread_.join();
        ASSERT_TRUE(taken_ || refused_) << what_ << ": the save's " << NameOf(held_) << " never appeared";
        // The save's own handles keep out one that would pin the data
        // file's names, under any of them, while it moves them.
        EXPECT_EQ(refused_, held_ == Held::kSecondName && !sharing_.sharesDelete()) << what_;
        // A handle stops the save where it pins a name the save must move:
        // the data file's or the backup's held without sharing delete, or
        // the new file's, which the replace opens sharing nothing.
        ExpectWhatTheHandleLeaves(taken_ && (held_ == Held::kNewFile ||
                                             (held_ != Held::kSecondName && !sharing_.sharesDelete())));

        // A second save while a ten-second handle is still on: it may not add
        // a name to the one left. A new file left behind whose holder shares
        // delete is going already, and stops nothing.
        if (result_ != VESK_OK && hold_.count() >= 10000 && StillHeld()) {
            ASSERT_EQ(VeskOpenW(Path(L"d.vsk").c_str(), 1), VESK_OK) << what_;
            ASSERT_EQ(Set(5), VESK_OK) << what_;
            Save("again");
            ExpectWhatTheHandleLeaves(!sharing_.sharesDelete());
        }
    }

    // Once the handle has gone, the next save leaves the data file and its
    // backup alone.
    void AfterTheHandleWent() {
        if (thread_.joinable()) thread_.join();
        if (!taken_ && !refused_) return;  // its failure is told already
        std::set<std::wstring> left = Names(dir_);
        left.erase(L"d.vsk");
        left.erase(L"d.vsk.old");
        // Only a new file a failed save left where the handle did not share
        // delete, which the next save removes.
        if (result_ != VESK_OK && held_ == Held::kNewFile && !sharing_.sharesDelete()) left.erase(heldName_);
        EXPECT_EQ(left, std::set<std::wstring>()) << what_;
        ASSERT_EQ(VeskOpenW(Path(L"d.vsk").c_str(), 1), VESK_OK) << what_;
        ASSERT_EQ(Set(6), VESK_OK) << what_;
        const Bytes before = Read(L"d.vsk");
        EXPECT_EQ(VeskClose(1), VESK_OK) << what_ << ": " << Message();
        EXPECT_EQ(Names(dir_), (std::set<std::wstring>{L"d.vsk", L"d.vsk.old"})) << what_;
        EXPECT_TRUE(IsSaveOf(Read(L"d.vsk"), Saved(6))) << what_;
        EXPECT_EQ(Read(L"d.vsk.old"), before) << what_;
    }

private:
    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }
    void Put(const std::wstring& name, const Bytes& bytes) const { windows_files::Put(Path(name), bytes); }
    Bytes Read(const std::wstring& name) const { return windows_files::Read(Path(name)); }
    static int32_t Set(int32_t value) { return VeskDataSet(2001, 5, &value); }
    static std::string Message() {
        char message[1100];
        VeskLastError(message, sizeof message);
        return message;
    }

    void Took() {
        heldId_ = IdOf(handle_);
        letGoAt_ = Clock::now() + hold_;
        taken_ = true;
    }
    bool StillHeld() const { return taken_ && Clock::now() + std::chrono::milliseconds(50) < letGoAt_; }
    void LetGoInTime() {
        std::this_thread::sleep_until(letGoAt_);
        CloseHandle(handle_);
    }

    // Finds the save's temporary name asked for (the second name is another
    // name of the data file, the new file another file) and opens it with
    // the sharing of the case. A handle the save's own handles keep out is
    // tried again: the new file's for a second, until the save has written
    // it; the second name's for 200 ms, well within the save's wait at the
    // backup, where it goes on under the guard that keeps such handles out.
    void HoldWhenItAppears() {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
        while (!taken_ && !refused_ && Clock::now() < giveUp) {
            for (const std::wstring& name : Names(dir_)) {
                const FileId id = IdOf(Path(name));
                if (!IsTemporary(name) || id == FileId{} || (id == dataId_) != (held_ == Held::kSecondName)) continue;
                heldName_ = name;
                const Clock::time_point tryUntil =
                    Clock::now() + std::chrono::milliseconds(held_ == Held::kNewFile ? 1000 : 200);
                DWORD error = ERROR_SUCCESS;
                do {
                    handle_ = CreateFileW(Path(name).c_str(), GENERIC_READ, sharing_.share, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
                    error = handle_ == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
                    if (error == ERROR_SHARING_VIOLATION) Sleep(1);
                } while (error == ERROR_SHARING_VIOLATION && Clock::now() < tryUntil);
                if (handle_ != INVALID_HANDLE_VALUE) {
                    Took();
                } else if (error == ERROR_SHARING_VIOLATION) {
                    refused_ = true;
                }
                break;
            }
        }
        CloseHandle(staller_);
        staller_ = INVALID_HANDLE_VALUE;
        if (taken_) LetGoInTime();
    }

    // Closes with a save, and says how long it took.
    void Save(const char* which) {
        const Clock::time_point start = Clock::now();
        result_ = VeskClose(1);
        returnedAt_ = Clock::now();
        message_ = Message();
        cause_ = VeskLastError(nullptr, 0);
        std::printf("%-24s %s: %s after %.2f s\n", what_.c_str(), which, result_ == VESK_OK ? "saved" : "held open",
                    std::chrono::duration<double>(returnedAt_ - start).count());
    }

    // What a save must have answered, where the handle stops it (it waits
    // out half a second) or not, and what it leaves while the handle is on.
    void ExpectWhatTheHandleLeaves(bool stops) {
        if (!stops || hold_.count() <= 500) {
            EXPECT_EQ(result_, VESK_OK) << what_ << ": " << message_;
        } else if (returnedAt_ + std::chrono::milliseconds(50) < letGoAt_) {
            EXPECT_EQ(result_, VESK_E_FILE) << what_;
            EXPECT_EQ(cause_, VESK_CAUSE_HELD_OPEN) << what_ << ": " << message_;
            const std::string named = "\\" + Narrow(heldName_) + " is held open by another program";
            EXPECT_NE(message_.find(named), std::string::npos) << what_ << ": " << message_;
        }
        const Bytes data = Read(L"d.vsk"), backup = Read(L"d.vsk.old");
        if (result_ == VESK_OK) {
            EXPECT_TRUE(IsSaveOf(data, Saved(5))) << what_;
            EXPECT_EQ(backup, Original()) << what_;
        } else {
            EXPECT_EQ(data, Original()) << what_;
            // The backup was made before the replace that the new file's
            // handle stopped; the other handles stop the save before it.
            EXPECT_EQ(backup, held_ == Held::kNewFile ? Original() : PriorBackup()) << what_;
        }
        // While the handle is on, at most one name of the save's is left,
        // and only the file the handle holds (which another program's
        // handle keeps from going).
        if (StillHeld()) {
            std::set<std::wstring> left;
            for (const std::wstring& name : Names(dir_)) {
                if (IsTemporary(name)) left.insert(name);
            }
            EXPECT_LE(left.size(), 1u) << what_;
            for (const std::wstring& name : left) {
                const FileId id = IdOf(Path(name));
                EXPECT_TRUE(id == heldId_ || (id == FileId{} && GetLastError() == ERROR_ACCESS_DENIED))
                    << what_ << ": " << Narrow(name) << " is not the held file";
            }
        }
    }

    Held held_;
    Sharing sharing_;
    std::chrono::milliseconds hold_;
    std::wstring dir_;
    std::string what_;
    FileId dataId_, heldId_;
    std::wstring heldName_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE staller_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
    std::atomic<bool> taken_{false}, refused_{false};
    Clock::time_point letGoAt_ = Clock::time_point::max();
    int32_t result_ = VESK_OK, cause_ = VESK_CAUSE_NONE;
    std::string message_;
    Clock::time_point returnedAt_;
};

class HeldName : public ::testing::TestWithParam<std::tuple<Held, int>> {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("vesk_held_" + std::string(NameOf(std::get<0>(GetParam()))) +
                                                         "_" + std::to_string(random()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        VeskClose(0);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path dir_;
};

// The sharings one after another, each in a folder of its own; the handles
// of the ones before are let go meanwhile, so that a ten-second handle is
// not waited for four times.
TEST_P(HeldName, EachSharing) {
    const Held held = std::get<0>(GetParam());
    const std::chrono::milliseconds hold(std::get<1>(GetParam()));
    std::vector<std::unique_ptr<Case>> cases;
    for (const Sharing& sharing : kSharings) {
        cases.emplace_back(new Case(dir_.wstring(), held, sharing, hold));
        cases.back()->SaveWhileHeld();
        VeskClose(0);
    }
    for (const std::unique_ptr<Case>& c : cases) c->AfterTheHandleWent();
}

INSTANTIATE_TEST_SUITE_P(Hold, HeldName,
                         ::testing::Combine(::testing::Values(Held::kDataFile, Held::kBackup, Held::kNewFile,
                                                              Held::kSecondName),
                                            ::testing::Values(500, 1500, 10000)),
                         [](const ::testing::TestParamInfo<std::tuple<Held, int>>& info) {
                             return std::string(NameOf(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "ms";
                         });

}  // namespace
