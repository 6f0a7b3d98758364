// POSIX side of the platform seam.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/platform.h"

namespace vesk {

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

bool WriteFully(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool SyncRetrying(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

std::string ParentDirectory(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes a new directory entry durable; some file systems refuse to sync a
// directory, which costs nothing but that guarantee.
void SyncDirectoryOf(const std::string& path) {
    int fd = OpenRetrying(ParentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    SyncRetrying(fd);
    CloseQuietly(fd);
}

class PosixWritableFile : public WritableFile {
public:
    PosixWritableFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixWritableFile() override { CloseQuietly(fd_); }

    bool Append(const uint8_t* data, size_t n) override {
        return fd_ >= 0 && WriteFully(fd_, data, n);
    }
    // The file may be new, so its directory entry is made durable too.
    bool Sync() override {
        if (fd_ < 0 || !SyncRetrying(fd_)) return false;
        SyncDirectoryOf(path_);
        return true;
    }
    bool Close() override {
        if (fd_ < 0) return false;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
    std::string path_;
};

class PosixPlatform : public Platform {
public:
    bool ProbeSize(const std::string& path, uint64_t* size) override {
        int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        CloseQuietly(fd);
        if (!ok) return false;
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        int fd = OpenRetrying(path.c_str(), O_RDONLY);
        if (fd < 0) return ReadResult::kOpenFailed;
        size_t got = 0;
        while (got < size) {
            ssize_t r = ::read(fd, buffer + got, size - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (r == 0) break;  // the file shrank since the probe
            got += static_cast<size_t>(r);
        }
        CloseQuietly(fd);
        return got == size ? ReadResult::kOk : ReadResult::kReadFailed;
    }

    bool CopyReplacing(const std::string& from, const std::string& to) override {
        int in = OpenRetrying(from.c_str(), O_RDONLY);
        if (in < 0) return false;
        struct stat st;
        if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            CloseQuietly(in);
            return false;
        }
        mode_t bits = st.st_mode & 07777;
        int out = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, bits);
        if (out < 0) {
            CloseQuietly(in);
            return false;
        }
        bool ok = ::fchmod(out, bits) == 0;
        uint8_t buffer[1 << 16];
        while (ok) {
            ssize_t r = ::read(in, buffer, sizeof buffer);
            if (r < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (r == 0) break;
            ok = WriteFully(out, buffer, static_cast<size_t>(r));
        }
        ok = ok && SyncRetrying(out);
        CloseQuietly(in);
        ok = (::close(out) == 0) && ok;
        if (ok) SyncDirectoryOf(to);
        return ok;
    }

    bool Remove(const std::string& path) override {
        return ::unlink(path.c_str()) == 0;
    }

    std::unique_ptr<WritableFile> OpenForWriting(const std::string& path) override {
        int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0) return nullptr;
        return std::unique_ptr<WritableFile>(new PosixWritableFile(fd, path));
    }

    LocalDateTime LocalNow() override {
        std::time_t now = std::time(nullptr);
        struct tm t {};
        ::localtime_r(&now, &t);
        return LocalDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                             t.tm_hour, t.tm_min, t.tm_sec};
    }
};

}  // namespace

Platform* SystemPlatform() {
    static PosixPlatform platform;
    return &platform;
}

}  // namespace vesk
