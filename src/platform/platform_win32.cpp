// Win32 side of the platform seam. The library's paths are UTF-8 here; every
// file operation goes through the wide (UTF-16) functions, so names outside
// the ANSI code page work, and a path a host gives as ANSI text is turned
// into UTF-8 once, by HostPath. A folder is held as its full name, made
// canonical once (GetFullPathNameW, which also drops trailing dots and
// spaces) and then used as a \\?\ name, so that no later call shortens or
// reinterprets it and no path limit of 260 applies; a data file is read and
// copied through its own handle.
//
// A Windows machine is busy: scanners, indexers, backup agents and preview
// panes open files for a moment. Every step of a save that another
// program's handle can stand in the way of (create, link, rename, replace,
// delete) is tried again on its own with a growing pause, 25 ms more each
// time, for about a second in all, and then answers kHeldOpen; a step that
// has half happened is finished or undone, never started again.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/unique_number.h"
#include "platform/win32_calls.h"

namespace veskdata {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Win32Calls g_system = {::ReplaceFileW};

// Why this thread's last verb failed (Platform::LastError): each thread has
// its own slot, as it has its own GetLastError, and every verb clears it first.
thread_local IoError g_lastError = IoError::kNone;

// The first step of every verb: the slot tells of this call alone.
void NewCall() { g_lastError = IoError::kNone; }

IoError FromWindowsError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:  // a name no file can have: '?' where the code page had no letter
        return IoError::kMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return IoError::kNoPermission;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return IoError::kNameTooLong;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return IoError::kNoSpace;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return IoError::kExists;
    case ERROR_DIRECTORY:
        return IoError::kNotRegular;
    default:
        return IoError::kOther;
    }
}

// Notes the failure GetLastError tells of; returns false for the verb to answer.
bool Failed(DWORD error = GetLastError()) {
    g_lastError = FromWindowsError(error);
    return false;
}

// What another program's handle answers: a sharing or lock violation, and
// to a change of names also access denied (a rename onto a file held open,
// a file whose delete waits for its holders).
enum class Waits { kForSharing, kForSharingAndAccess };

bool MayBeHeldElsewhere(DWORD error, Waits waits) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           (waits == Waits::kForSharingAndAccess && error == ERROR_ACCESS_DENIED);
}

// Whether, and when, a wait last ran out with no step working since. The
// handle that outlasted it usually pins more than one name (a name of the
// data file that the failed save then removes), so for a second after it
// steps are tried once: a save answers "held open" after about a second in
// all, not a second per step. A save runs in one thread, and saves of
// different files may run at once in different threads: each thread has a
// slot of its own, so that one save's wait never shortens another's.
// GetTickCount, not its 64-bit form, which older systems lack; the
// difference of two ticks is right across its wrap.
thread_local bool g_patienceSpent = false;
thread_local DWORD g_patienceSpentAt = 0;

bool PatienceSpent() { return g_patienceSpent && GetTickCount() - g_patienceSpentAt < 1000; }

// A step that puts back what a half-done step moved waits its full second
// however long the save has waited already: the data file must be back at
// its name.
enum class Patience { kShared, kFull };

// Runs attempt, which fails with the error in GetLastError, until it
// works, fails for another reason, or about a second has gone by. A
// sharing or lock violation left at the end is another program's handle.
template <typename Attempt>
bool Patiently(Attempt attempt, Waits waits = Waits::kForSharingAndAccess, Patience patience = Patience::kShared) {
    constexpr int kRounds = 8;  // 25 + 50 + ... + 200 ms of pauses
    for (int round = 0;; ++round) {
        if (attempt()) {
            g_patienceSpent = false;
            return true;
        }
        const DWORD error = GetLastError();
        const bool held = MayBeHeldElsewhere(error, waits);
        if (!held || round == kRounds || (round == 0 && patience == Patience::kShared && PatienceSpent())) {
            if (held && round == kRounds) {
                g_patienceSpent = true;
                g_patienceSpentAt = GetTickCount();
            }
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                g_lastError = IoError::kHeldOpen;
                return false;
            }
            return Failed(error);
        }
        Sleep(25 * (round + 1));
    }
}
bool FailedWith(IoError error) {
    g_lastError = error;
    return false;
}

// The UTF-16 name of a library path. A path that is no UTF-8 (it came from
// no host) is refused as a missing file.
bool Wide(const std::string& path, std::wstring* wide) {
    std::u16string text;
    if (!Utf16FromUtf8(path, &text)) return FailedWith(IoError::kMissing);
    wide->assign(text.begin(), text.end());
    return true;
}

std::string Narrow(const wchar_t* text, size_t length) {
    return Utf8FromUtf16(reinterpret_cast<const char16_t*>(text), length);
}

std::string WithName(const std::string& folder, const std::string& name) {
    return (!folder.empty() && folder.back() == '\\') ? folder + name : folder + "\\" + name;
}

// A folder by its canonical full name: as calls take it (\\?\C:\... or
// \\?\UNC\server\share\...), and as a user knows it, for messages.
class Win32Folder : public Folder {
public:
    Win32Folder(std::string called, std::string shown) : called_(std::move(called)), shown_(std::move(shown)) {}
    const std::string& Path() const override { return shown_; }
    std::string FullName(const std::string& name) const override { return WithName(shown_, name); }
    // Names are counted in UTF-16 units, as NTFS, FAT and exFAT limit them.
    bool CanHoldName(const std::string& name) const override {
        std::wstring wide;
        return Wide(name, &wide) && wide.size() <= 255;
    }
    const std::string& called() const { return called_; }

private:
    std::string called_, shown_;
};

// The full name of name in folder, as calls take it.
std::string Join(const Folder& folder, const std::string& name) {
    return WithName(static_cast<const Win32Folder&>(folder).called(), name);
}

// Opens path, waiting out another program that holds it without sharing
// what is asked.
HANDLE OpenWide(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    std::wstring name;
    if (!Wide(path, &name)) return INVALID_HANDLE_VALUE;
    HANDLE h = INVALID_HANDLE_VALUE;
    const bool opened = Patiently(
        [&] {
            h = CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
            return h != INVALID_HANDLE_VALUE;
        },
        Waits::kForSharing);
    if (!opened) {
        const DWORD error = GetLastError();
        // A folder opened as a file is refused as access denied.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            FailedWith(IoError::kNotRegular);
        }
    }
    return h;
}

// Whether what path names is no file a save may move or replace: a folder,
// or a name that stands for another (a symbolic link, a junction). Other
// reparse points (cloud placeholders, deduplicated files) hold a file's
// data. FindFirstFileW tells the reparse tag without opening anything.
bool NoFileAt(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    constexpr DWORD kNameSurrogate = 0x20000000;  // IsReparseTagNameSurrogate
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
           ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (found.dwReserved0 & kNameSurrogate));
}

// Which file h holds, once it proves a file on a disk, and its attributes.
bool InfoOf(HANDLE h, FileInfo* info, DWORD* attributes = nullptr) {
    if (GetFileType(h) != FILE_TYPE_DISK) return FailedWith(IoError::kNotRegular);
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data)) return Failed();
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FailedWith(IoError::kNotRegular);
    if (attributes != nullptr) *attributes = data.dwFileAttributes;
    info->device = data.dwVolumeSerialNumber;
    info->file = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Which file the name leads to, opened for no data access so that no
// sharing rule stands in the way.
bool IdentifyByName(const std::string& path, bool followLinks, FileInfo* info) {
    HANDLE h = OpenWide(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                        followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD attributes = 0;
    const bool ok = InfoOf(h, info, &attributes);
    CloseHandle(h);
    // A link itself, not followed, is no regular file.
    std::wstring wide;
    if (ok && !followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && Wide(path, &wide) && NoFileAt(wide)) {
        return FailedWith(IoError::kNotRegular);
    }
    return ok;
}

class Win32WritableFile : public WritableFile {
public:
    explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
    ~Win32WritableFile() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    bool Append(const uint8_t* data, size_t n) override {
        NewCall();
        while (n > 0) {
            const DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) return Failed();
            data += written;
            n -= written;
        }
        return true;
    }
    bool Sync() override { NewCall(); return FlushFileBuffers(handle_) != 0 || Failed(); }
    bool Close() override {
        NewCall();
        if (handle_ == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
        const BOOL ok = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return ok != 0 || Failed();
    }

private:
    HANDLE handle_;
};

// Reads up to size bytes at offset at through h.
bool ReadAt(HANDLE h, uint8_t* buffer, size_t size, uint64_t at, size_t* got) {
    *got = 0;
    while (*got < size) {
        const size_t left = size - *got;
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        OVERLAPPED where = {};
        const uint64_t offset = at + *got;
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (!ReadFile(h, buffer + *got, chunk, &read, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return Failed();
        }
        if (read == 0) break;
        *got += read;
    }
    return true;
}

// The size and last write time of h: what moves when a file is written.
bool StateOf(HANDLE h, uint64_t* size, FILETIME* written) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(h, &length) || !GetFileTime(h, nullptr, nullptr, written)) return Failed();
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
}

// A handle that may delete the file and shares everything: while it is
// open, only a handle that shares delete can be opened on the file.
class Win32NameGuard : public NameGuard {
public:
    explicit Win32NameGuard(HANDLE handle) : handle_(handle) {}
    ~Win32NameGuard() override { CloseHandle(handle_); }

private:
    HANDLE handle_;
};

class Win32OpenFile : public OpenFile {
public:
    Win32OpenFile(HANDLE handle, const FileInfo& info, std::string path)
        : handle_(handle), info_(info), path_(std::move(path)) {}
    // Closing the handle releases the lock, as does the end of the process.
    ~Win32OpenFile() override { CloseHandle(handle_); }

    const FileInfo& Info() const override { return info_; }

    bool Size(uint64_t* size) override {
        NewCall();
        LARGE_INTEGER length;
        if (!GetFileSizeEx(handle_, &length)) return Failed();
        *size = static_cast<uint64_t>(length.QuadPart);
        return true;
    }

    ReadResult ReadAll(size_t size, uint8_t* buffer) override {
        NewCall();
        uint64_t before = 0, after = 0;
        FILETIME writtenBefore, writtenAfter;
        if (!StateOf(handle_, &before, &writtenBefore)) return ReadResult::kReadFailed;
        if (before != size) return ReadResult::kChanged;
        size_t got = 0;
        if (!ReadAt(handle_, buffer, size, 0, &got)) return ReadResult::kReadFailed;
        if (StateOf(handle_, &after, &writtenAfter) &&
            (after != before || CompareFileTime(&writtenBefore, &writtenAfter) != 0)) {
            return ReadResult::kChanged;
        }
        return got == size ? ReadResult::kOk : ReadResult::kReadFailed;
    }

    bool CopyTo(WritableFile* to) override {
        NewCall();
        constexpr size_t kPiece = 1 << 18;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
        if (!buffer) return Failed(ERROR_NOT_ENOUGH_MEMORY);
        for (uint64_t at = 0;;) {
            size_t got = 0;
            if (!ReadAt(handle_, buffer.get(), kPiece, at, &got)) return false;
            if (got == 0) return true;
            if (!to->Append(buffer.get(), got)) return false;
            at += got;
        }
    }

    // Windows links by name: the new name is checked to hold this file.
    bool LinkAs(const Folder& folder, const std::string& name) override {
        NewCall();
        const std::string link = Join(folder, name);
        std::wstring from, to;
        if (!Wide(path_, &from) || !Wide(link, &to)) return false;
        if (!Patiently([&] { return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0; })) {
            switch (GetLastError()) {
            case ERROR_INVALID_FUNCTION:  // a file system without links
            case ERROR_NOT_SUPPORTED:
            case ERROR_NOT_SAME_DEVICE:
            case ERROR_TOO_MANY_LINKS:
                return FailedWith(IoError::kNoLinks);
            default:
                return false;
            }
        }
        FileInfo linked;
        if (IdentifyByName(link, false, &linked) && linked.SameFile(info_)) return true;
        DeleteFileW(to.c_str());
        return FailedWith(IoError::kMissing);
    }

    // Opened by the name this file was opened by, and checked to be this
    // file still.
    std::unique_ptr<NameGuard> GuardNames() override {
        NewCall();
        HANDLE h = OpenWide(path_, DELETE | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        std::unique_ptr<NameGuard> guard(new Win32NameGuard(h));
        FileInfo named;
        if (!InfoOf(h, &named) || !named.SameFile(info_)) {
            FailedWith(IoError::kMissing);
            return nullptr;
        }
        return guard;
    }

    // The lock's handle reads only: a handle that writes would keep out every
    // reader that does not share writing, the usual way to open for reading.
    std::unique_ptr<WritableFile> Overwrite() override {
        FailedWith(IoError::kNoPermission);
        return nullptr;
    }
    bool Truncate(uint64_t) override { return FailedWith(IoError::kNoPermission); }
    bool WriteAt(uint64_t, const uint8_t*, size_t) override { return FailedWith(IoError::kNoPermission); }
    // Windows' rights are its ACLs, which a write meets as it goes.
    Allowed MayWriteNow() override {
        NewCall();
        return Allowed::kUnknown;
    }

    LockResult LockByte(uint64_t byte, bool exclusive) override {
        NewCall();
        OVERLAPPED at = At(byte);
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(handle_, flags, 0, 1, 0, &at)) return LockResult::kLocked;
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockResult::kInUse;
        return LockResult::kNoLocks;
    }

    void UnlockByte(uint64_t byte) override {
        NewCall();
        OVERLAPPED at = At(byte);
        UnlockFileEx(handle_, 0, 1, 0, &at);
    }

    // Windows cannot ask: a shared lock taken and let go at once tells.
    bool HeldElsewhere(uint64_t byte) override {
        NewCall();
        OVERLAPPED at = At(byte);
        if (LockFileEx(handle_, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            OVERLAPPED again = At(byte);
            UnlockFileEx(handle_, 0, 1, 0, &again);
            return false;
        }
        const DWORD error = GetLastError();
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    }

private:
    static OVERLAPPED At(uint64_t byte) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(byte);
        at.OffsetHigh = static_cast<DWORD>(byte >> 32);
        return at;
    }

    HANDLE handle_;
    FileInfo info_;
    std::string path_;
};

// The canonical full name of path, once: as calls take it from now on
// (\\?\ before it, so that no call shortens or reinterprets it and no
// limit of 260 applies) and as a user knows it. GetFullPathNameW drops
// trailing dots and spaces, and names a reserved device (NUL, CON,
// COM1.vsk...) wherever it lies as \\.\NUL: that is no file.
bool Canonical(const std::string& path, std::wstring* called, std::wstring* shown) {
    std::wstring name;
    if (!Wide(path, &name)) return false;
    if (name.empty()) return FailedWith(IoError::kMissing);
    const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0) return Failed();
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(name.c_str(), length, &full[0], nullptr);
    if (written == 0 || written >= length) return Failed();
    full.resize(written);
    if (full.compare(0, 4, L"\\\\.\\") == 0) return FailedWith(IoError::kNotRegular);
    if (full.compare(0, 4, L"\\\\?\\") == 0) {
        *called = full;  // given as it is to be taken
        *shown = full.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? L"\\" + full.substr(7) : full.substr(4);
    } else if (full.compare(0, 2, L"\\\\") == 0) {
        *called = L"\\\\?\\UNC" + full.substr(1);
        *shown = full;
    } else {
        *called = L"\\\\?\\" + full;
        *shown = full;
    }
    return true;
}

// FILE_RENAME_INFO as FileRenameInfoEx reads it: flags in place of
// ReplaceIfExists.
struct RenameInformation {
    DWORD flags;
    HANDLE root;
    DWORD nameBytes;
    WCHAR name[1];
};
constexpr int kFileRenameInfoEx = 22;
constexpr DWORD kRenameReplaceIfExists = 0x1, kRenamePosixSemantics = 0x2;

// A rename by handle with POSIX semantics (Windows 10 1709 and later):
// replaces target even while other programs hold it open sharing delete;
// they keep the file they opened. *offered turns false where the system has
// no such rename (looked up at run time: older Windows and wine lack it),
// and the caller then renames another way.
bool PosixRename(const std::wstring& source, const std::wstring& target, bool* offered) {
    using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    static const SetInformation set = reinterpret_cast<SetInformation>(reinterpret_cast<void (*)(void)>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetFileInformationByHandle")));
    if (set == nullptr) {
        *offered = false;
        return false;
    }
    HANDLE h = CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned char> buffer(sizeof(RenameInformation) + target.size() * sizeof(WCHAR));
    RenameInformation* info = reinterpret_cast<RenameInformation*>(buffer.data());
    info->flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    info->root = nullptr;
    info->nameBytes = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::copy(target.c_str(), target.c_str() + target.size() + 1, info->name);
    const BOOL ok = set(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
                        static_cast<DWORD>(buffer.size()));
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (!ok) {
        // Only a holder's answer is worth waiting on; any other means no such rename here.
        if (!MayBeHeldElsewhere(error, Waits::kForSharingAndAccess)) *offered = false;
        SetLastError(error);
    }
    return ok != 0;
}

// Puts a file a step moved aside back at its name, waiting out a holder
// for its full second; never over a file that took the name meanwhile.
void MoveBack(const std::wstring& moved, const std::wstring& name) {
    Patiently([&] { return MoveFileExW(moved.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH) != 0; },
              Waits::kForSharingAndAccess, Patience::kFull);
}

class Win32Platform : public Platform {
public:
    IoError LastError() const override { return g_lastError; }

    bool Locate(const std::string& path, Location* where) override {
        NewCall();
        std::wstring called, shown;
        if (!Canonical(path, &called, &shown)) return false;
        const size_t slash = called.find_last_of(L'\\'), shownSlash = shown.find_last_of(L"\\/");
        if (slash + 1 == called.size() || shownSlash == std::wstring::npos) {
            // The path names a folder or a drive.
            const DWORD attributes = GetFileAttributesW(called.c_str());
            return attributes == INVALID_FILE_ATTRIBUTES ? Failed() : FailedWith(IoError::kNotRegular);
        }
        // A root's folder keeps its backslash ("C:\").
        const size_t calledEnd = (called[slash - 1] == L':') ? slash + 1 : slash;
        const size_t shownEnd = (shownSlash > 0 && shown[shownSlash - 1] == L':') ? shownSlash + 1 : shownSlash;
        Location found;
        found.folder =
            std::make_shared<Win32Folder>(Narrow(called.data(), calledEnd), Narrow(shown.data(), shownEnd));
        found.name = Narrow(called.data() + slash + 1, called.size() - slash - 1);
        found.targetFolder = found.folder;
        found.targetName = found.name;
        *where = std::move(found);
        return true;
    }

    bool Identify(const Folder& folder, const std::string& name, bool followLinks, FileInfo* info) override {
        NewCall();
        return IdentifyByName(Join(folder, name), followLinks, info);
    }

    std::vector<std::string> ListNames(const Folder& folder, const std::string& prefix) override {
        NewCall();
        std::vector<std::string> names;
        std::wstring pattern;
        if (!Wide(Join(folder, prefix + "*"), &pattern)) return names;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string name = Narrow(found.cFileName, wcslen(found.cFileName));
            if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    // Sharing delete, so that a writer's save can replace the file while it
    // is read; the reader keeps reading the file it opened.
    std::unique_ptr<OpenFile> OpenToRead(const std::string& given) override {
        NewCall();
        std::wstring called, shown;
        if (!Canonical(given, &called, &shown)) return nullptr;
        const std::string path = Narrow(called.data(), called.size());
        HANDLE h = OpenWide(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        FileInfo info;
        if (!InfoOf(h, &info)) {
            CloseHandle(h);
            return nullptr;
        }
        return std::unique_ptr<OpenFile>(new Win32OpenFile(h, info, path));
    }

    // The read-only attribute says no at once; otherwise an open for
    // writing, closed again, asks the file's security. The lock's own handle
    // then reads only and shares everything: readers and the save's own
    // replace are not stopped.
    LockResult OpenToWrite(const Folder& folder, const std::string& name, uint64_t lockByte,
                           std::unique_ptr<OpenFile>* file) override {
        NewCall();
        const std::string path = Join(folder, name);
        std::wstring wide;
        if (!Wide(path, &wide)) return LockResult::kFailed;
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            Failed();
            return LockResult::kFailed;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            FailedWith(IoError::kNotRegular);
            return LockResult::kFailed;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            FailedWith(IoError::kReadOnly);
            return LockResult::kFailed;
        }
        HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) {
                FailedWith(IoError::kReadOnly);
                return LockResult::kFailed;
            }
            // Another program holds it without sharing writes: the lock's
            // handle below asks no write access.
        } else {
            CloseHandle(probe);
        }
        HANDLE h = OpenWide(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return LockResult::kFailed;
        FileInfo locked;
        if (!InfoOf(h, &locked)) {
            CloseHandle(h);
            return LockResult::kFailed;
        }
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(lockByte);
        at.OffsetHigh = static_cast<DWORD>(lockByte >> 32);
        bool noLocks = false;
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                CloseHandle(h);
                return LockResult::kInUse;
            }
            noLocks = true;  // a file system without byte-range locks
        }
        file->reset(new Win32OpenFile(h, locked, path));
        return noLocks ? LockResult::kNoLocks : LockResult::kLocked;
    }

    // Windows' folder rights are its ACLs, which a save meets as it goes.
    Allowed MayChangeNames(const Folder&) override { NewCall(); return Allowed::kUnknown; }

    Allowed MayReplace(const Folder& folder, const std::string& name) override {
        NewCall();
        std::wstring wide;
        if (!Wide(Join(folder, name), &wide)) return Allowed::kUnknown;
        return NoFileAt(wide) ? Allowed::kNo : Allowed::kYes;
    }

    std::unique_ptr<WritableFile> CreateNew(const Folder& folder, const std::string& name) override {
        NewCall();
        HANDLE h = OpenWide(Join(folder, name), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::unique_ptr<WritableFile>(new Win32WritableFile(h));
    }

    // The data file's security and attributes reach the new file through
    // ReplaceFileW.
    bool CarryAccess(const OpenFile&, WritableFile*, Owner) override { NewCall(); return true; }

    // One step that replaces the name even while other programs hold the
    // file there (sharing delete), where the system offers it; else a
    // replacing move, and where another program holds the file at the name,
    // that file is moved aside first (allowed while its holders share
    // delete) and deleted once they let go. Between the two moves the name
    // is free for a moment. A folder or a link at the name is left where it
    // is, and so is one that took the name just before the move aside: it
    // goes back at once.
    bool Rename(const Folder& from, const std::string& fromName, const Folder& to, const std::string& toName,
                const std::string& aside) override {
        NewCall();
        std::wstring source, target, moved;
        if (!Wide(Join(from, fromName), &source) || !Wide(Join(to, toName), &target) ||
            !Wide(Join(to, aside), &moved)) {
            return false;
        }
        if (NoFileAt(target)) return FailedWith(IoError::kNotRegular);
        bool offered = true;
        if (!Patiently([&] { return PosixRename(source, target, &offered) || !offered; })) return false;
        if (offered) return true;
        const DWORD replace = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        if (MoveFileExW(source.c_str(), target.c_str(), replace)) return true;
        if (!MayBeHeldElsewhere(GetLastError(), Waits::kForSharingAndAccess) ||
            GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return Patiently([&] { return MoveFileExW(source.c_str(), target.c_str(), replace) != 0; });
        }
        if (!Patiently([&] { return MoveFileExW(target.c_str(), moved.c_str(), MOVEFILE_WRITE_THROUGH) != 0; })) {
            return false;
        }
        const bool noFile = NoFileAt(moved);
        if (noFile || !Patiently([&] { return MoveFileExW(source.c_str(), target.c_str(), replace) != 0; })) {
            const IoError why = noFile ? IoError::kNotRegular : g_lastError;
            MoveBack(moved, target);
            return FailedWith(why);
        }
        DeleteFileW(moved.c_str());  // else a leftover, which a later save removes
        return true;
    }

    // A move without MOVEFILE_REPLACE_EXISTING never replaces what has the
    // name; a holder of the file moved is waited out.
    bool RenameToNew(const Folder& from, const std::string& fromName, const Folder& to,
                     const std::string& toName) override {
        NewCall();
        std::wstring source, target;
        if (!Wide(Join(from, fromName), &source) || !Wide(Join(to, toName), &target)) return false;
        return Patiently([&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
    }

    // Windows swaps no names in one step.
    Swap SwapNames(const Folder&, const std::string&, const Folder&, const std::string&) override {
        NewCall();
        return Swap::kNotOffered;
    }

    // ReplaceFileW opens the data file sharing read, write and delete, so it
    // works while this process holds its lock handle, and it carries the data
    // file's security and attributes over to the new one. The data file goes
    // to aside, where it is checked to be the opened file; when it is not
    // (another program's file took the name just before), the two are
    // swapped back. Each step is tried again on its own, and only while it
    // has moved nothing: the replace while both files keep their names (it
    // opens the new file sharing nothing, so any holder of that one stops
    // it); once the data file is aside, the move of the new file to the free
    // name, and where that cannot be done, the data file goes back.
    Exchange ReplaceOpened(const Folder& folder, const std::string& fresh, const std::string& name,
                           const OpenFile& opened, const std::string& aside) override {
        NewCall();
        const std::string target = Join(folder, name);
        FileInfo there;
        if (!IdentifyByName(target, false, &there) || !there.SameFile(opened.Info())) return Exchange::kReplaced;
        std::wstring source, replaced, moved;
        if (!Wide(Join(folder, fresh), &source) || !Wide(target, &replaced) || !Wide(Join(folder, aside), &moved)) {
            return Exchange::kFailed;
        }
        DWORD error = ERROR_SUCCESS;
        const bool done = Patiently([&] {
            if (g_system.replaceFile(replaced.c_str(), source.c_str(), moved.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                                    nullptr, nullptr)) {
                return true;
            }
            error = GetLastError();
            // Nothing moved: the new file or the data file is held.
            const bool held = error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
            SetLastError(held ? ERROR_SHARING_VIOLATION : error);
            return false;
        });
        if (!done) {
            switch (error) {
            case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:  // the data file is aside already; the name is free
                break;
            case ERROR_NOT_SUPPORTED:  // a file system without ReplaceFileW: the data file aside first
            case ERROR_INVALID_FUNCTION:
                if (!Patiently([&] { return MoveFileExW(replaced.c_str(), moved.c_str(), MOVEFILE_WRITE_THROUGH); })) {
                    return Exchange::kFailed;
                }
                break;
            default:
                return Exchange::kFailed;
            }
            if (!Patiently([&] { return MoveFileExW(source.c_str(), replaced.c_str(), MOVEFILE_WRITE_THROUGH); })) {
                const IoError why = g_lastError;
                MoveBack(moved, replaced);
                // Another program's file took the free name: it stays.
                if (IdentifyByName(target, false, &there) && !there.SameFile(opened.Info())) {
                    return Exchange::kReplaced;
                }
                FailedWith(why);
                return Exchange::kFailed;
            }
        }
        FileInfo out;
        if (IdentifyByName(Join(folder, aside), false, &out) && out.SameFile(opened.Info())) {
            DeleteFileW(moved.c_str());  // for good when this process's lock handle goes
            return Exchange::kDone;
        }
        // Another program's file: back to its name, the new one back aside.
        if (!ReplaceFileW(replaced.c_str(), moved.c_str(), source.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                          nullptr)) {
            MoveFileExW(moved.c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        }
        return Exchange::kReplaced;
    }

    bool Remove(const Folder& folder, const std::string& name) override {
        NewCall();
        std::wstring wide;
        return Wide(Join(folder, name), &wide) &&
               Patiently([&] { return DeleteFileW(wide.c_str()) != 0; }, Waits::kForSharing);
    }

    // MOVEFILE_WRITE_THROUGH already makes each move durable before it returns.
    bool SyncFolder(const Folder&) override { NewCall(); return true; }

    // The process and the moment it first asked, taken once, plus a count
    // shared by every thread, mixed by steps that each undo: two calls of
    // one process never answer alike.
    uint64_t UniqueNumber() override {
        NewCall();
        static std::atomic<uint64_t> count{0};
        static const uint64_t start = [] {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            return (static_cast<uint64_t>(now.QuadPart) * 0x9e3779b97f4a7c15u) ^
                   (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
        }();
        return MixedUniquely(start + count.fetch_add(1, std::memory_order_relaxed));
    }

    LocalDateTime LocalNow() override {
        NewCall();
        SYSTEMTIME t;
        GetLocalTime(&t);
        return LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }
};

}  // namespace

// The ANSI code page's text, as VeskOpen's callers pass it, in UTF-8.
void PauseBriefly(unsigned milliseconds) { Sleep(milliseconds); }

std::string HostPath(const char* path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], length);
    return Utf8FromUtf16(reinterpret_cast<const char16_t*>(wide.data()), static_cast<size_t>(length - 1));
}

Win32Calls& Win32CallsForTesting() { return g_system; }

Platform* SystemPlatform() {
    static Win32Platform platform;
    return &platform;
}

}  // namespace veskdata
