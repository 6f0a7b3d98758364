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
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace veskdata {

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

// Why the last verb that failed failed. Verbs run under the call guard, one
// at a time, so one slot serves.
IoError g_lastError = IoError::kNone;

IoError FromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return IoError::kMissing;
    case EACCES:
    case EPERM:
    case EROFS:
        return IoError::kNoPermission;
    case ENAMETOOLONG:
        return IoError::kNameTooLong;
    case ENOSPC:
    case EDQUOT:
        return IoError::kNoSpace;
    case EISDIR:
        return IoError::kNotRegular;
    default:
        return IoError::kOther;
    }
}

// Notes the failure errno tells of; returns false for the verb to answer.
bool Failed(int error = errno) {
    g_lastError = FromErrno(error);
    return false;
}
bool NotRegular() {
    g_lastError = IoError::kNotRegular;
    return false;
}

FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    info.size = static_cast<uint64_t>(st.st_size);
    return info;
}

class PosixWritableFile : public WritableFile {
public:
    explicit PosixWritableFile(int fd) : fd_(fd) {}
    ~PosixWritableFile() override { CloseQuietly(fd_); }

    bool Append(const uint8_t* data, size_t n) override {
        return (fd_ >= 0 && WriteFully(fd_, data, n)) || Failed();
    }
    bool Sync() override { return (fd_ >= 0 && SyncRetrying(fd_)) || Failed(); }
    bool Close() override {
        if (fd_ < 0) return Failed(EBADF);
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || Failed();
    }

private:
    int fd_;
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

#ifdef __linux__
// The extended attributes that carry who may do what with a file, or belong
// to its user: the access ACL, security labels, user attributes. Others
// (trusted.*, the folders' default ACL) are not a data file's to carry.
constexpr char kAccessAcl[] = "system.posix_acl_access";

bool CarriesAccess(const std::string& name) {
    return name == kAccessAcl || name.compare(0, 9, "security.") == 0 || name.compare(0, 5, "user.") == 0;
}

// Reads a list or a value whose size may change between asking and reading.
template <typename Get>
bool ReadGrowing(Get get, std::string* out) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t n = get(nullptr, 0);
        if (n < 0) return false;
        out->assign(static_cast<size_t>(n), '\0');
        const ssize_t got = get(n > 0 ? &(*out)[0] : nullptr, static_cast<size_t>(n));
        if (got >= 0) {
            out->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

std::vector<std::string> SplitNames(const std::string& list) {
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size();) {
        const size_t end = list.find('\0', at);
        names.push_back(list.substr(at, end - at));
        at = end == std::string::npos ? list.size() : end + 1;
    }
    return names;
}

bool AttributeOfFile(int fd, const std::string& name, std::string* value) {
    return ReadGrowing([&](char* b, size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); }, value);
}

// Gives the new file fd the access ACL and the extended attributes of the
// file at like, and takes away an access ACL that like does not have (one a
// folder's default ACL gave the new file): the new file is never open to
// more people than like.
bool CopyAttributes(const std::string& like, int fd) {
    std::string list;
    if (!ReadGrowing([&](char* b, size_t n) { return ::listxattr(like.c_str(), b, n); }, &list)) {
        return errno == ENOTSUP;  // a file system without them: nothing to carry
    }
    bool hasAcl = false;
    for (const std::string& name : SplitNames(list)) {
        if (!CarriesAccess(name)) continue;
        std::string value, current;
        if (!ReadGrowing([&](char* b, size_t n) { return ::getxattr(like.c_str(), name.c_str(), b, n); },
                         &value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return false;
        }
        hasAcl = hasAcl || name == kAccessAcl;
        // What the new file already has is left alone: a security label it
        // was given may not be the saver's to set again.
        if (AttributeOfFile(fd, name, &current) && current == value) continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    std::string inherited;
    if (!hasAcl && AttributeOfFile(fd, kAccessAcl, &inherited) && ::fremovexattr(fd, kAccessAcl) != 0) {
        return false;
    }
    return true;
}
#else
// Other systems: the permission bits, owner and group carry the access.
bool CopyAttributes(const std::string&, int) { return true; }
#endif

bool NoLocksHere(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

class PosixPlatform : public Platform {
public:
    IoError LastError() const override { return g_lastError; }

    bool ProbeSize(const std::string& path, uint64_t* size) override {
        const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return Failed();
        struct stat st;
        const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        CloseQuietly(fd);
        if (!ok) return NotRegular();
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) override {
        const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            Failed();
            return ReadResult::kOpenFailed;
        }
        struct stat st;
        if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) != size) {
            CloseQuietly(fd);
            return ReadResult::kChanged;
        }
        size_t got = 0;
        while (got < size) {
            const ssize_t r = ::read(fd, buffer + got, size - got);
            if (r < 0) {
                if (errno == EINTR) continue;
                Failed();
                break;
            }
            if (r == 0) break;  // the file shrank since the probe
            got += static_cast<size_t>(r);
        }
        CloseQuietly(fd);
        return got == size ? ReadResult::kOk : ReadResult::kReadFailed;
    }

    // flock, not fcntl locks: it belongs to the open file, so closing some
    // other descriptor of the file in this process does not drop it. The
    // whole file is locked; flock is advisory, so readers go on.
    LockResult LockFile(const std::string& path, uint64_t, std::unique_ptr<FileLock>* lock) override {
        const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            Failed();
            return LockResult::kFailed;
        }
        struct stat locked;
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            CloseQuietly(fd);
            NotRegular();
            return LockResult::kFailed;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0 && !NoLocksHere(errno)) {
            const int error = errno;
            CloseQuietly(fd);
            if (error == EWOULDBLOCK) return LockResult::kInUse;
            Failed(error);
            return LockResult::kFailed;
        }
        lock->reset(new PosixFileLock(fd, InfoOf(locked)));
        return rc == 0 ? LockResult::kLocked : LockResult::kNoLocks;
    }

    bool Identify(const std::string& path, FileInfo* info) override {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return Failed();
        if (!S_ISREG(st.st_mode)) return NotRegular();
        *info = InfoOf(st);
        return true;
    }

    // Asked for the process's effective user, as an open would be: root
    // may write a file whose bits say read-only, as it always could.
    Writable CanWrite(const std::string& path) override {
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return Writable::kYes;
        return (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY) ? Writable::kNo
                                                                                           : Writable::kUnknown;
    }

    bool Resolve(const std::string& path, std::string* target, FileInfo* info) override {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return Failed();
        std::string real(resolved);
        std::free(resolved);
        if (!Identify(real, info)) return false;
        *target = std::move(real);
        return true;
    }

    std::unique_ptr<WritableFile> CreateNew(const std::string& path, const std::string& like) override {
        struct stat model;
        if (::stat(like.c_str(), &model) != 0) {
            Failed();
            return nullptr;
        }
        // Owner-only until the access is carried over; never through a link.
        const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Failed();
            return nullptr;
        }
        // The owner (root may give it) and else the group (a member may);
        // where neither is allowed the file stays the saver's. The bits go
        // last, since a change of owner may clear set-id bits.
        if (::fchown(fd, model.st_uid, model.st_gid) != 0) {
            if (::fchown(fd, static_cast<uid_t>(-1), model.st_gid) != 0) {
                // Kept as the saver's own group.
            }
        }
        if (!CopyAttributes(like, fd) || ::fchmod(fd, model.st_mode & 07777) != 0) {
            Failed();
            CloseQuietly(fd);
            ::unlink(path.c_str());
            return nullptr;
        }
        return std::unique_ptr<WritableFile>(new PosixWritableFile(fd));
    }

    bool CopyContents(const std::string& from, WritableFile* to) override {
        const int in = OpenRetrying(from.c_str(), O_RDONLY | O_NONBLOCK);
        if (in < 0) return Failed();
        uint8_t buffer[1 << 16];
        bool ok = true;
        for (;;) {
            const ssize_t r = ::read(in, buffer, sizeof buffer);
            if (r < 0) {
                if (errno == EINTR) continue;
                ok = Failed();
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
        return ::link(existing.c_str(), name.c_str()) == 0 || Failed();
    }

    bool Rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0 || Failed();
    }

    bool Replace(const std::string& replacement, const std::string& target) override {
        return ::rename(replacement.c_str(), target.c_str()) == 0 || Failed();
    }

    bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    // A folder that cannot be opened for reading, or a file system that
    // refuses to sync folders, costs only the guarantee; an I/O error fails.
    bool SyncFolderOf(const std::string& path) override {
        const int fd = OpenRetrying(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return true;
        const bool ok = SyncRetrying(fd) || errno == EINVAL || errno == EROFS || errno == ENOTSUP || Failed();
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

std::string HostPath(const char* path) { return path; }

CallGuard::CallGuard() { pthread_mutex_lock(&g_calls); }
CallGuard::~CallGuard() { pthread_mutex_unlock(&g_calls); }

Platform* SystemPlatform() {
    static PosixPlatform platform;
    return &platform;
}

}  // namespace veskdata
