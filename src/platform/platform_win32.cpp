// Win32 side of the platform seam. Paths are the host's 8-bit strings and go
// to the ANSI functions as they are.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

namespace vesk {

namespace {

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
            if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) return false;
            data += written;
            n -= written;
        }
        return true;
    }
    bool Sync() override { return FlushFileBuffers(handle_) != 0; }
    bool Close() override {
        if (handle_ == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return ok != 0;
    }

private:
    HANDLE handle_;
};

class Win32Platform : public Platform {
public:
    // No access and no sharing: a file another program holds open fails here.
    bool ProbeSize(const std::string& path, uint64_t* size) override {
        HANDLE h = CreateFileA(path.c_str(), 0, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER li;
        const bool ok = GetFileSizeEx(h, &li) != 0 && GetFileType(h) == FILE_TYPE_DISK;
        CloseHandle(h);
        if (!ok) return false;
        *size = static_cast<uint64_t>(li.QuadPart);
        return true;
    }

    ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return ReadResult::kOpenFailed;
        size_t got = 0;
        while (got < size) {
            const size_t left = size - got;
            const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
            DWORD read = 0;
            if (!ReadFile(h, buffer + got, chunk, &read, nullptr) || read == 0) break;
            got += read;
        }
        CloseHandle(h);
        return got == size ? ReadResult::kOk : ReadResult::kReadFailed;
    }

    bool CopyReplacing(const std::string& from, const std::string& to) override {
        if (!CopyFileA(from.c_str(), to.c_str(), FALSE)) return false;
        // The backup must be on disk before the data file is deleted.
        HANDLE h = CreateFileA(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL flushed = FlushFileBuffers(h);
        CloseHandle(h);
        return flushed != 0;
    }

    bool Remove(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

    std::unique_ptr<WritableFile> OpenForWriting(const std::string& path) override {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::unique_ptr<WritableFile>(new Win32WritableFile(h));
    }

    LocalDateTime LocalNow() override {
        SYSTEMTIME t;
        GetLocalTime(&t);
        return LocalDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
    }
};

}  // namespace

Platform* SystemPlatform() {
    static Win32Platform platform;
    return &platform;
}

}  // namespace vesk
