// POSIX side of the platform seam.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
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
        const ssize_t w = ::write(fd, data, n);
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

std::string ParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    info.mode = static_cast<uint32_t>(st.st_mode & 07777);
    info.owner = static_cast<uint32_t>(st.st_uid);
    info.group = static_cast<uint32_t>(st.st_gid);
    return info;
}

class PosixWritableFile : public WritableFile {
public:
    explicit PosixWritableFile(int fd, bool cut = false) : fd_(fd), cut_(cut) {}
    ~PosixWritableFile() override { CloseQuietly(fd_); }

    bool Append(const uint8_t* data, size_t n) override {
        if (fd_ < 0 || !WriteFully(fd_, data, n)) return false;
        written_ += n;
        return true;
    }
    bool Sync() override {
        if (fd_ < 0) return false;
        if (cut_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) return false;
        return SyncRetrying(fd_);
    }
    bool Close() override {
        if (fd_ < 0) return false;
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
    bool cut_;
    uint64_t written_ = 0;
};

// flock: one writer per file across processes, released with the last
// descriptor of the open, so also when the process dies.
class PosixFileLock : public FileLock {
public:
    PosixFileLock(int fd, const FileInfo& info) : fd_(fd), info_(info) {}
    ~PosixFileLock() override { CloseQuietly(fd_); }
    const FileInfo& Locked() const override { return info_; }

private:
    int fd_;
    FileInfo info_;
};

// A file whose space a save may reuse: regular, reached by no other name,
// and already the data file's in device, owner, group and permission bits.
bool Reusable(const struct stat& st, const FileInfo& like) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && static_cast<uint64_t>(st.st_dev) == like.device &&
           static_cast<uint32_t>(st.st_uid) == like.owner && static_cast<uint32_t>(st.st_gid) == like.group &&
           static_cast<uint32_t>(st.st_mode & 07777) == like.mode;
}

// A reader's mark on a file, and a save's mark on a file whose space it
// reuses: open-file-description locks on one byte past any data file, so
// they neither touch the data nor meet the writer's flock. Systems without
// them give kMarkUnsupported: readers go on, and no space is reused.
enum MarkResult { kMarkTaken, kMarkRefused, kMarkUnsupported };

MarkResult Mark(int fd, short type) {
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x7FFFFFFE;
    lock.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return kMarkTaken;
    return (errno == EAGAIN || errno == EACCES) ? kMarkRefused : kMarkUnsupported;
#else
    (void)fd;
    (void)type;
    return kMarkUnsupported;
#endif
}

MarkResult MarkReading(int fd) { return Mark(fd, F_RDLCK); }
MarkResult MarkWriting(int fd) { return Mark(fd, F_WRLCK); }

bool NoLocksHere(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

class PosixPlatform : public Platform {
public:
    bool ProbeSize(const std::string& path, uint64_t* size) override {
        const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat st;
        const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        CloseQuietly(fd);
        if (!ok) return false;
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return ReadResult::kOpenFailed;
        // The reader's mark keeps a save from reusing this file's space
        // while it is read; a save reusing it now means a newer file exists.
        struct stat st;
        if (MarkReading(fd) == kMarkRefused ||
            (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) != size)) {
            CloseQuietly(fd);
            return ReadResult::kChanged;
        }
        size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, buffer + got, size - got);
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

    LockResult LockForWriting(const std::string& path, std::unique_ptr<FileLock>* lock) override {
        // A few tries: each time the name turns out to lead elsewhere, a save
        // has just replaced the file we locked.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd < 0) return LockResult::kFailed;
            struct stat locked;
            if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
                CloseQuietly(fd);
                return LockResult::kFailed;
            }
            int rc;
            do {
                rc = ::flock(fd, LOCK_EX | LOCK_NB);
            } while (rc != 0 && errno == EINTR);
            const bool noLocks = rc != 0 && NoLocksHere(errno);
            if (rc != 0 && !noLocks) {
                const int error = errno;
                CloseQuietly(fd);
                return error == EWOULDBLOCK ? LockResult::kInUse : LockResult::kFailed;
            }
            struct stat named;
            if (::stat(path.c_str(), &named) != 0) {
                CloseQuietly(fd);
                return LockResult::kFailed;
            }
            if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
                lock->reset(new PosixFileLock(fd, InfoOf(locked)));
                return noLocks ? LockResult::kNoLocks : LockResult::kLocked;
            }
            CloseQuietly(fd);
        }
        return LockResult::kInUse;
    }

    bool ResolveDataFile(const std::string& path, std::string* target, FileInfo* info) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return false;
        std::string real(resolved);
        std::free(resolved);
        struct stat st;
        if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        *target = std::move(real);
        *info = InfoOf(st);
        return true;
    }

    std::unique_ptr<WritableFile> CreateNew(const std::string& path, const FileInfo& like) override {
        // Owner-only until the bits are carried over; never through a link.
        const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) return nullptr;
        // The owner (root may give it) and else the group (a member may);
        // where neither is allowed the file stays the saver's.
        if (::fchown(fd, static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
            if (::fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like.group)) != 0) {
                // Kept as the saver's own group.
            }
        }
        // After the owner, which may clear set-id bits.
        if (::fchmod(fd, static_cast<mode_t>(like.mode & 07777)) != 0) {
            CloseQuietly(fd);
            ::unlink(path.c_str());
            return nullptr;
        }
        return std::unique_ptr<WritableFile>(new PosixWritableFile(fd));
    }

    std::unique_ptr<WritableFile> Recycle(const std::string& old, const std::string& path,
                                          const FileInfo& like) override {
        struct stat before;
        if (::lstat(old.c_str(), &before) != 0 || !Reusable(before, like)) return nullptr;
        const int fd = OpenRetrying(old.c_str(), O_WRONLY | O_NOFOLLOW);
        if (fd < 0) return nullptr;
        // Only a file nobody reads: the mark, held until the file is written
        // whole, turns readers away meanwhile. Where there are no such marks
        // the space is never reused.
        struct stat opened;
        if (MarkWriting(fd) != kMarkTaken || ::fstat(fd, &opened) != 0 || !Reusable(opened, like) ||
            opened.st_ino != before.st_ino) {
            CloseQuietly(fd);
            return nullptr;
        }
        if (::rename(old.c_str(), path.c_str()) != 0) {
            CloseQuietly(fd);
            return nullptr;
        }
        struct stat now;
        if (::lstat(path.c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev ||
            !Reusable(now, like)) {
            // Changed under our feet: the name goes, what it led to is not touched.
            CloseQuietly(fd);
            ::unlink(path.c_str());
            return nullptr;
        }
        return std::unique_ptr<WritableFile>(new PosixWritableFile(fd, true));
    }

    bool CopyContents(const std::string& from, WritableFile* to) override {
        const int in = OpenRetrying(from.c_str(), O_RDONLY | O_NONBLOCK);
        if (in < 0) return false;
        uint8_t buffer[1 << 16];
        bool ok = true;
        for (;;) {
            const ssize_t r = ::read(in, buffer, sizeof buffer);
            if (r < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (r == 0) break;
            if (!to->Append(buffer, static_cast<size_t>(r))) {
                ok = false;
                break;
            }
        }
        CloseQuietly(in);
        return ok;
    }

    bool Link(const std::string& existing, const std::string& name) override {
        return ::link(existing.c_str(), name.c_str()) == 0;
    }

    bool Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool ReplaceDataFile(const std::string& replacement, const std::string& dataFile) override {
        return ::rename(replacement.c_str(), dataFile.c_str()) == 0;
    }

    bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    // A folder that cannot be opened for reading, or a file system that
    // refuses to sync folders, costs only the guarantee; an I/O error fails.
    bool SyncFolderOf(const std::string& path) override {
        const int fd = OpenRetrying(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return true;
        const bool ok = SyncRetrying(fd) || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
        CloseQuietly(fd);
        return ok;
    }

    LocalDateTime LocalNow() override {
        const std::time_t now = std::time(nullptr);
        struct tm t {};
        ::localtime_r(&now, &t);
        return LocalDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    }
};

pthread_mutex_t g_calls = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

CallGuard::CallGuard() { pthread_mutex_lock(&g_calls); }
CallGuard::~CallGuard() { pthread_mutex_unlock(&g_calls); }

Platform* SystemPlatform() {
    static PosixPlatform platform;
    return &platform;
}

}  // namespace vesk
