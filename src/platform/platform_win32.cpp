// Win32 side of the platform seam. The library's paths are UTF-8 here; every
// file operation goes through the wide (UTF-16) functions, so names outside
// the ANSI code page work, and a path a host gives as ANSI text is turned
// into UTF-8 once, by HostPath.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <new>
#include <string>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace veskdata {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Why the last verb that failed failed. Verbs run under the call guard, one
// at a time, so one slot serves.
IoError g_lastError = IoError::kNone;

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
bool NotRegular() {
    g_lastError = IoError::kNotRegular;
    return false;
}

// The UTF-16 name of a library path. A path that is no UTF-8 (it came from
// no host) is refused as a missing file.
bool Wide(const std::string& path, std::wstring* wide) {
    std::u16string text;
    if (!Utf16FromUtf8(path, &text)) {
        g_lastError = IoError::kMissing;
        return false;
    }
    wide->assign(text.begin(), text.end());
    return true;
}

HANDLE OpenWide(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    std::wstring name;
    if (!Wide(path, &name)) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder opened as a file is refused as access denied.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            NotRegular();
        } else {
            Failed(error);
        }
    }
    return h;
}

bool InfoOf(HANDLE h, FileInfo* info) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!GetFileInformationByHandle(h, &data)) return Failed();
    info->device = data.dwVolumeSerialNumber;
    info->file = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    info->size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// Which file the name leads to, opened for no data access so that no
// sharing rule stands in the way.
bool IdentifyByName(const std::string& path, FileInfo* info) {
    HANDLE h = OpenWide(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = InfoOf(h, info) && (GetFileType(h) == FILE_TYPE_DISK || NotRegular());
    CloseHandle(h);
    return ok;
}

class Win32WritableFile : public WritableFile {
public:
    explicit Win32WritableFile(HANDLE handle) : handle_(handle) {}
    ~Win32WritableFile() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    bool Append(const uint8_t* data, size_t n) override {
        while (n > 0) {
            const DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
            DWORD written = 0;
            if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) return Failed();
            data += written;
            n -= written;
        }
        return true;
    }
    bool Sync() override { return FlushFileBuffers(handle_) != 0 || Failed(); }
    bool Close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
        const BOOL ok = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return ok != 0 || Failed();
    }

private:
    HANDLE handle_;
};

class Win32FileLock : public FileLock {
public:
    Win32FileLock(HANDLE handle, const FileInfo& info) : handle_(handle), info_(info) {}
    // Closing the handle releases the lock, as does the end of the process.
    ~Win32FileLock() override { CloseHandle(handle_); }
    const FileInfo& Locked() const override { return info_; }

private:
    HANDLE handle_;
    FileInfo info_;
};

class Win32Platform : public Platform {
public:
    IoError LastError() const override { return g_lastError; }

    // No access and no sharing, as the format's size probe asks.
    bool ProbeSize(const std::string& path, uint64_t* size) override {
        HANDLE h = OpenWide(path, 0, 0, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER li;
        const bool ok = GetFileSizeEx(h, &li) != 0 && (GetFileType(h) == FILE_TYPE_DISK || NotRegular());
        CloseHandle(h);
        if (!ok) return false;
        *size = static_cast<uint64_t>(li.QuadPart);
        return true;
    }

    // Sharing delete, so that a writer's save can replace the file while it
    // is read; the reader keeps reading the file it opened.
    ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        HANDLE h = OpenWide(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return ReadResult::kOpenFailed;
        LARGE_INTEGER actual;
        if (GetFileSizeEx(h, &actual) && static_cast<uint64_t>(actual.QuadPart) != size) {
            CloseHandle(h);
            return ReadResult::kChanged;
        }
        size_t got = 0;
        while (got < size) {
            const size_t left = size - got;
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD read = 0;
            if (!ReadFile(h, buffer + got, chunk, &read, nullptr)) {
                Failed();
                break;
            }
            if (read == 0) break;
            got += read;
        }
        CloseHandle(h);
        return got == size ? ReadResult::kOk : ReadResult::kReadFailed;
    }

    // The read-only attribute says no at once; otherwise an open for
    // writing, closed again, asks the file's security. A file another
    // program holds without sharing writes cannot be asked.
    Writable CanWrite(const std::string& path) override {
        std::wstring name;
        if (!Wide(path, &name)) return Writable::kUnknown;
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Writable::kUnknown;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) return Writable::kNo;
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return Writable::kYes;
        }
        const DWORD error = GetLastError();
        return (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT) ? Writable::kNo : Writable::kUnknown;
    }

    // Full sharing: readers and the save's own replace are not stopped.
    LockResult LockFile(const std::string& path, uint64_t lockByte, std::unique_ptr<FileLock>* lock) override {
        HANDLE h = OpenWide(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return LockResult::kFailed;
        FileInfo locked;
        if (!InfoOf(h, &locked) || (GetFileType(h) != FILE_TYPE_DISK && !NotRegular())) {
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
        lock->reset(new Win32FileLock(h, locked));
        return noLocks ? LockResult::kNoLocks : LockResult::kLocked;
    }

    bool Identify(const std::string& path, FileInfo* info) override { return IdentifyByName(path, info); }

    // The full path: ReplaceFileW is given one, as some implementations
    // refuse a relative name.
    bool Resolve(const std::string& path, std::string* target, FileInfo* info) override {
        std::wstring name;
        if (!Wide(path, &name)) return false;
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return NotRegular();
        if (!IdentifyByName(path, info)) return false;
        const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
        if (length == 0) return Failed();
        std::wstring full(length, L'\0');
        const DWORD written = GetFullPathNameW(name.c_str(), length, &full[0], nullptr);
        if (written == 0 || written >= length) return Failed();
        *target = Utf8FromUtf16(reinterpret_cast<const char16_t*>(full.data()), written);
        return true;
    }

    // The security and attributes of the data file reach the new one
    // through ReplaceFileW; like is not needed here.
    std::unique_ptr<WritableFile> CreateNew(const std::string& path, const std::string&) override {
        HANDLE h = OpenWide(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::unique_ptr<WritableFile>(new Win32WritableFile(h));
    }

    bool CopyContents(const std::string& from, WritableFile* to) override {
        HANDLE h = OpenWide(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return false;
        const DWORD size = 1 << 16;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
        if (!buffer) {
            CloseHandle(h);
            return Failed(ERROR_NOT_ENOUGH_MEMORY);
        }
        bool ok = true;
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(h, buffer.get(), size, &read, nullptr)) {
                ok = Failed();
                break;
            }
            if (read == 0) break;
            if (!to->Append(buffer.get(), read)) {
                ok = false;
                break;
            }
        }
        CloseHandle(h);
        return ok;
    }

    bool Link(const std::string& existing, const std::string& name) override {
        std::wstring from, to;
        if (!Wide(existing, &from) || !Wide(name, &to)) return false;
        return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0 || Failed();
    }

    bool Rename(const std::string& from, const std::string& to) override {
        std::wstring source, target;
        if (!Wide(from, &source) || !Wide(to, &target)) return false;
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
               Failed();
    }

    // ReplaceFileW opens the data file sharing read, write and delete, so it
    // works while this process holds its lock handle, and it carries the data
    // file's security and attributes over to the new one. A reader holding
    // the file for a moment makes it fail; it is tried again for about a
    // second. When it has already moved the data file away but could not
    // move the new one in, or the file system lacks it, a plain replacing
    // move does the job.
    bool Replace(const std::string& replacement, const std::string& dataFile) override {
        std::wstring source, target;
        if (!Wide(replacement, &source) || !Wide(dataFile, &target)) return false;
        const DWORD move = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                             nullptr)) {
                return true;
            }
            const DWORD error = GetLastError();
            switch (error) {
            case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
            case ERROR_NOT_SUPPORTED:       // a file system without ReplaceFileW
            case ERROR_INVALID_FUNCTION:
                return MoveFileExW(source.c_str(), target.c_str(), move) != 0 || Failed();
            case ERROR_SHARING_VIOLATION:
            case ERROR_ACCESS_DENIED:
            case ERROR_UNABLE_TO_REMOVE_REPLACED:
                Failed(error);
                Sleep(50);
                break;
            default:
                return Failed(error);
            }
        }
        return false;
    }

    bool Remove(const std::string& path) override {
        std::wstring name;
        return Wide(path, &name) && (DeleteFileW(name.c_str()) != 0 || Failed());
    }

    // MOVEFILE_WRITE_THROUGH already makes each move durable before it returns.
    bool SyncFolderOf(const std::string&) override { return true; }

    LocalDateTime LocalNow() override {
        SYSTEMTIME t;
        GetLocalTime(&t);
        return LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }
};

// A critical section set up by the first call that needs it: the module's
// attach notification does no work, and XP has no one-time initialisation.
CRITICAL_SECTION g_calls;
volatile LONG g_callsReady = 0;  // 0 not set up, 1 being set up, 2 ready

CRITICAL_SECTION* Calls() {
    if (g_callsReady != 2) {
        if (InterlockedCompareExchange(&g_callsReady, 1, 0) == 0) {
            InitializeCriticalSection(&g_calls);
            InterlockedExchange(&g_callsReady, 2);
        } else {
            while (g_callsReady != 2) Sleep(0);
        }
    }
    return &g_calls;
}

}  // namespace

// The ANSI code page's text, as VeskOpen's callers pass it, in UTF-8.
std::string HostPath(const char* path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (length <= 0) return std::string();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], length);
    return Utf8FromUtf16(reinterpret_cast<const char16_t*>(wide.data()), static_cast<size_t>(length - 1));
}

CallGuard::CallGuard() { EnterCriticalSection(Calls()); }
CallGuard::~CallGuard() { LeaveCriticalSection(&g_calls); }

Platform* SystemPlatform() {
    static Win32Platform platform;
    return &platform;
}

}  // namespace veskdata
