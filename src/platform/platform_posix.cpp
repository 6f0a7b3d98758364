// POSIX side of the platform seam. Folders are held as descriptors and every
// name is reached relative to one (openat, linkat, renameat...); a data file
// is read, copied, linked and written through its own descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifdef __linux__
#include <sys/random.h>
#include <sys/xattr.h>
#endif

#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/unique_number.h"

namespace veskdata {

namespace {

// ---- system calls ----

int SystemRenameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return ::renameat2(fromFolder, from, toFolder, to, flags);
#else
    (void)fromFolder, (void)from, (void)toFolder, (void)to, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

PosixCalls g_calls = {::fchmod, ::fchown, SystemRenameat2};

int OpenRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void CloseQuietly(int fd) {
    if (fd >= 0) ::close(fd);
}

bool SyncRetrying(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// ---- why a verb failed ----

// Why this thread's last verb failed (Platform::LastError): each thread has
// its own slot, as it has its own errno, and every verb clears it first.
thread_local IoError g_lastError = IoError::kNone;

// The first step of every verb: the slot tells of this call alone.
void NewCall() { g_lastError = IoError::kNone; }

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
    case EEXIST:
        return IoError::kExists;
    case EISDIR:
    case ELOOP:  // a link where a file was asked for without following links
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
bool FailedWith(IoError error) {
    g_lastError = error;
    return false;
}

FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.file = static_cast<uint64_t>(st.st_ino);
    info.size = static_cast<uint64_t>(st.st_size);
    return info;
}

// A file system that keeps no owners or permission bits at all (FAT through
// FUSE) answers these.
bool KeepsNoPermissions(int error) { return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// What renameat2 answers where the file system (FUSE, network ones) or the
// system cannot do what its flags ask.
bool CannotSwap(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP; }

// Why a second name could not be made.
bool LinkFailed(int error) {
    switch (error) {
    case EXDEV:      // another file system
    case EMLINK:     // the file has all the names it may have
    case EPERM:      // a file system without links, or links refused for this file
    case EOPNOTSUPP:
        return FailedWith(IoError::kNoLinks);
    default:
        return Failed(error);
    }
}

// ---- folders ----

class PosixFolder : public Folder {
public:
    PosixFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixFolder() override { CloseQuietly(fd_); }
    const std::string& Path() const override { return path_; }
    std::string FullName(const std::string& name) const override {
        return path_.back() == '/' ? path_ + name : path_ + "/" + name;
    }
    // The file system's limit, asked once.
    bool CanHoldName(const std::string& name) const override {
        if (maxName_ == 0) {
            const long most = ::fpathconf(fd_, _PC_NAME_MAX);
            maxName_ = most > 0 ? static_cast<size_t>(most) : NAME_MAX;
        }
        return name.size() <= maxName_;
    }
    int fd() const { return fd_; }

private:
    int fd_;
    std::string path_;
    mutable size_t maxName_ = 0;
};

int FolderFd(const Folder& folder) { return static_cast<const PosixFolder&>(folder).fd(); }

// Opened for reading where the folder may be listed, so that it can be
// listed and synced; else for finding names in it only.
std::shared_ptr<Folder> OpenFolder(const std::string& path) {
    int fd = OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) fd = OpenRetrying(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY);
#endif
    if (fd < 0) {
        Failed();
        return nullptr;
    }
    try {
        return std::make_shared<PosixFolder>(fd, path);
    } catch (const std::bad_alloc&) {
        CloseQuietly(fd);
        throw;
    }
}

// The folder part and the last name of a full path.
void Split(const std::string& full, std::string* folder, std::string* name) {
    const size_t slash = full.find_last_of('/');
    *folder = slash == 0 ? std::string("/") : full.substr(0, slash);
    *name = full.substr(slash + 1);
}

// ---- files ----

// Stores all n bytes: at *at when given, moving it on, else at the
// descriptor's position. A write that stores nothing is a failed device.
bool WriteFully(int fd, const uint8_t* data, size_t n, uint64_t* at) {
    while (n > 0) {
        const ssize_t w = at ? ::pwrite(fd, data, n, static_cast<off_t>(*at)) : ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return Failed();
        }
        if (w == 0) return Failed(EIO);
        data += w;
        n -= static_cast<size_t>(w);
        if (at) *at += static_cast<uint64_t>(w);
    }
    return true;
}

class PosixWritableFile : public WritableFile {
public:
    explicit PosixWritableFile(int fd) : fd_(fd) {}
    ~PosixWritableFile() override { CloseQuietly(fd_); }

    bool Append(const uint8_t* data, size_t n) override {
        NewCall();
        return WriteFully(fd_, data, n, nullptr);
    }
    bool Sync() override {
        NewCall();
        return (fd_ >= 0 && SyncRetrying(fd_)) || Failed();
    }
    bool Close() override {
        NewCall();
        if (fd_ < 0) return Failed(EBADF);
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 || Failed();
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Writes over an open file from its start, through that file's own
// descriptor, which stays open.
class OverwritingFile : public WritableFile {
public:
    explicit OverwritingFile(int fd) : fd_(fd) {}
    bool Append(const uint8_t* data, size_t n) override {
        NewCall();
        return WriteFully(fd_, data, n, &at_);
    }
    bool Sync() override {
        NewCall();
        return SyncRetrying(fd_) || Failed();
    }
    bool Close() override {
        NewCall();
        return true;
    }

private:
    int fd_;
    uint64_t at_ = 0;
};

// What tells that a file changed while it was read: a writer that writes in
// place moves its size or its change time.
bool SameState(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool ReadAt(int fd, uint8_t* buffer, size_t size, uint64_t at, size_t* got) {
    *got = 0;
    while (*got < size) {
        const ssize_t r = ::pread(fd, buffer + *got, size - *got, static_cast<off_t>(at + *got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return Failed();
        }
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return true;
}

// A whole-file lock on one byte: an open-file-description lock where the
// system has them, else a process's lock.
enum class LockTaken { kYes, kInUse, kNoLocks, kFailed };

// *command is the fcntl command that took it; type is F_WRLCK or F_RDLCK.
LockTaken TakeLock(int fd, uint64_t lockByte, int* command, short type = F_WRLCK) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(lockByte);
    lock.l_len = 1;
    int rc = -1;
#ifdef F_OFD_SETLK
    *command = F_OFD_SETLK;
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
    if (rc != 0 && errno == EINVAL) {  // a kernel without them
        *command = F_SETLK;
        rc = ::fcntl(fd, F_SETLK, &lock);
    }
#else
    *command = F_SETLK;
    rc = ::fcntl(fd, F_SETLK, &lock);
#endif
    if (rc == 0) return LockTaken::kYes;
    if (errno == EAGAIN || errno == EACCES) return LockTaken::kInUse;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS || errno == EINVAL) {
        return LockTaken::kNoLocks;
    }
    Failed();
    return LockTaken::kFailed;
}

// Lets go of the lock on the one byte at lockByte that command took.
void LetGo(int fd, int command, uint64_t lockByte) {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(lockByte);
    lock.l_len = 1;
    ::fcntl(fd, command, &lock);
}

class PosixOpenFile : public OpenFile {
public:
    PosixOpenFile(int fd, const struct stat& st, bool writer) : fd_(fd), info_(InfoOf(st)), writer_(writer) {}
    // The lock goes first, then the descriptor (the end of the process
    // releases both). A lock on an open file description lasts while any
    // descriptor of it is open, a forked child's copy included, until it is
    // let go by name; a forked child, which shares the open file
    // description, only closes its copy, and the lock stays its parent's.
    ~PosixOpenFile() override {
        if (lockCommand_ != 0 && ::getpid() == locker_) LetGo(fd_, lockCommand_, lockByte_);
        CloseQuietly(fd_);
    }

    // This file holds the writer's lock on lockByte, taken by command.
    void HoldLock(int command, uint64_t lockByte) {
        lockCommand_ = command;
        lockByte_ = lockByte;
        locker_ = ::getpid();
    }

    const FileInfo& Info() const override { return info_; }

    bool Size(uint64_t* size) override {
        NewCall();
        struct stat st;
        if (::fstat(fd_, &st) != 0) return Failed();
        *size = static_cast<uint64_t>(st.st_size);
        return true;
    }

    ReadResult ReadAll(size_t size, uint8_t* buffer) override {
        NewCall();
        struct stat before, after;
        if (::fstat(fd_, &before) != 0) {
            Failed();
            return ReadResult::kReadFailed;
        }
        if (static_cast<uint64_t>(before.st_size) != size) return ReadResult::kChanged;
        size_t got = 0;
        if (!ReadAt(fd_, buffer, size, 0, &got)) return ReadResult::kReadFailed;
        if (::fstat(fd_, &after) == 0 && !SameState(before, after)) return ReadResult::kChanged;
        if (got != size) return ReadResult::kReadFailed;
        return ReadResult::kOk;
    }

    bool CopyTo(WritableFile* to) override {
        NewCall();
        constexpr size_t kPiece = 1 << 18;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kPiece]);
        if (!buffer) return FailedWith(IoError::kOther);
        for (uint64_t at = 0;;) {
            size_t got = 0;
            if (!ReadAt(fd_, buffer.get(), kPiece, at, &got)) return false;
            if (got == 0) return true;
            if (!to->Append(buffer.get(), got)) return false;
            at += got;
        }
    }

    // By the descriptor itself where the system lets this process, else
    // through /proc's name for it, which leads to this file whatever its
    // names are now.
    bool LinkAs(const Folder& folder, const std::string& name) override {
        NewCall();
        const int into = FolderFd(folder);
        int rc = -1;
#ifdef AT_EMPTY_PATH
        rc = ::linkat(fd_, "", into, name.c_str(), AT_EMPTY_PATH);
        if (rc == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return LinkFailed(errno);
#endif
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        rc = ::linkat(AT_FDCWD, self, into, name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc == 0) return true;
        // No /proc, or the file has no name left to link: a copy will do.
        return LinkFailed(errno == ENOENT ? EXDEV : errno);
    }

    // No descriptor pins a name here.
    std::unique_ptr<NameGuard> GuardNames() override {
        NewCall();
        return std::unique_ptr<NameGuard>(new NameGuard);
    }

    std::unique_ptr<WritableFile> Overwrite() override {
        NewCall();
        if (!writer_) {
            FailedWith(IoError::kNoPermission);
            return nullptr;
        }
        return std::unique_ptr<WritableFile>(new OverwritingFile(fd_));
    }

    bool Truncate(uint64_t size) override {
        NewCall();
        int rc;
        do {
            rc = ::ftruncate(fd_, static_cast<off_t>(size));
        } while (rc != 0 && errno == EINTR);
        return rc == 0 || Failed();
    }

    bool WriteAt(uint64_t at, const uint8_t* data, size_t n) override {
        NewCall();
        if (!writer_) return FailedWith(IoError::kNoPermission);
        uint64_t where = at;
        return WriteFully(fd_, data, n, &where);
    }

    // Asked of the file this descriptor holds, through /proc's name for it,
    // for the effective user, as a write would be.
    Allowed MayWriteNow() override {
        NewCall();
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
        if (::faccessat(AT_FDCWD, self, W_OK, AT_EACCESS) == 0) return Allowed::kYes;
        return (errno == EACCES || errno == EROFS || errno == EPERM) ? Allowed::kNo : Allowed::kUnknown;
    }

    LockResult LockByte(uint64_t byte, bool exclusive) override {
        NewCall();
        int command = 0;
        switch (TakeLock(fd_, byte, &command, exclusive ? F_WRLCK : F_RDLCK)) {
        case LockTaken::kYes:
            byteCommand_ = command;
            return LockResult::kLocked;
        case LockTaken::kInUse: return LockResult::kInUse;
        case LockTaken::kNoLocks: return LockResult::kNoLocks;
        case LockTaken::kFailed: break;
        }
        return LockResult::kFailed;
    }

    void UnlockByte(uint64_t byte) override {
        NewCall();
        if (byteCommand_ != 0) LetGo(fd_, byteCommand_, byte);
    }

    bool HeldElsewhere(uint64_t byte) override {
        NewCall();
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(byte);
        lock.l_len = 1;
        int rc = -1;
#ifdef F_OFD_GETLK
        rc = ::fcntl(fd_, F_OFD_GETLK, &lock);
        if (rc != 0 && errno == EINVAL) rc = ::fcntl(fd_, F_GETLK, &lock);
#else
        rc = ::fcntl(fd_, F_GETLK, &lock);
#endif
        return rc == 0 && lock.l_type == F_WRLCK;
    }

    int fd() const { return fd_; }

private:
    int fd_;
    FileInfo info_;
    bool writer_;
    int lockCommand_ = 0;
    uint64_t lockByte_ = 0;
    int byteCommand_ = 0;  // what took the locks of LockByte
    pid_t locker_ = 0;
};

// ---- access ----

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

bool AttributeOf(int fd, const std::string& name, std::string* value) {
    return ReadGrowing([&](char* b, size_t n) { return ::fgetxattr(fd, name.c_str(), b, n); }, value);
}

// Gives the new file to the access ACL and the extended attributes of the
// file from, both read through their descriptors, and takes away an access
// ACL that from does not have (one a folder's default ACL gave the new
// file): the new file is never open to more people than from.
bool CopyAttributes(int from, int to) {
    std::string list;
    if (!ReadGrowing([&](char* b, size_t n) { return ::flistxattr(from, b, n); }, &list)) {
        return KeepsNoPermissions(errno);  // a file system without them: nothing to carry
    }
    bool hasAcl = false;
    for (const std::string& name : SplitNames(list)) {
        if (!CarriesAccess(name)) continue;
        std::string value, current;
        if (!AttributeOf(from, name, &value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return false;
        }
        hasAcl = hasAcl || name == kAccessAcl;
        // What the new file already has is left alone: a security label it
        // was given may not be the saver's to set again.
        if (AttributeOf(to, name, &current) && current == value) continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) return false;
    }
    std::string inherited;
    if (!hasAcl && AttributeOf(to, kAccessAcl, &inherited) && ::fremovexattr(to, kAccessAcl) != 0) return false;
    return true;
}
#else
// Other systems: the permission bits, owner and group carry the access.
bool CopyAttributes(int, int) { return true; }
#endif

// ---- the platform ----

class PosixPlatform : public Platform {
public:
    IoError LastError() const override { return g_lastError; }

    bool Locate(const std::string& path, Location* where) override {
        NewCall();
        if (path.empty()) return Failed(ENOENT);
        std::string full = path;
        if (path[0] != '/') {
            char* current = ::getcwd(nullptr, 0);
            if (current == nullptr) return Failed();
            full = std::string(current) + "/" + path;
            std::free(current);
        }
        std::string folderPath, name;
        Split(full, &folderPath, &name);
        if (name.empty() || name == "." || name == "..") {
            // The path names a folder, or nothing.
            struct stat st;
            if (::stat(full.c_str(), &st) != 0) return Failed();
            return FailedWith(IoError::kNotRegular);
        }
        Location found;
        found.folder = OpenFolder(folderPath);
        if (!found.folder) return false;
        found.name = name;
        found.targetFolder = found.folder;
        found.targetName = name;
        struct stat st;
        if (::fstatat(FolderFd(*found.folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            // A link: the file it leads to, when it leads to one, is saved
            // where it lies.
            char* resolved = ::realpath(full.c_str(), nullptr);
            if (resolved != nullptr) {
                const std::string real(resolved);
                std::free(resolved);
                std::string targetFolder;
                Split(real, &targetFolder, &found.targetName);
                if (targetFolder != folderPath) {
                    found.targetFolder = OpenFolder(targetFolder);
                    if (!found.targetFolder) return false;
                }
            }
        }
        *where = std::move(found);
        return true;
    }

    bool Identify(const Folder& folder, const std::string& name, bool followLinks, FileInfo* info) override {
        NewCall();
        struct stat st;
        if (::fstatat(FolderFd(folder), name.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            return Failed();
        }
        if (!S_ISREG(st.st_mode)) return FailedWith(IoError::kNotRegular);
        *info = InfoOf(st);
        return true;
    }

    std::vector<std::string> ListNames(const Folder& folder, const std::string& prefix) override {
        NewCall();
        std::vector<std::string> names;
        const int fd = OpenRetrying(FolderFd(folder), ".", O_RDONLY | O_DIRECTORY);
        if (fd < 0) return names;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            CloseQuietly(fd);
            return names;
        }
        while (const struct dirent* entry = ::readdir(dir)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        return names;
    }

    std::unique_ptr<OpenFile> OpenToRead(const std::string& path) override {
        NewCall();
        const int fd = OpenRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            Failed();
            return nullptr;
        }
        return Opened(fd, false);
    }

    // An open-file-description lock, for writing, on a descriptor opened for
    // writing: only a process that may write the file can take it, and it
    // belongs to this open, so that closing some other descriptor of the
    // file in this process does not drop it (as it would a process's lock).
    LockResult OpenToWrite(const Folder& folder, const std::string& name, uint64_t lockByte,
                           std::unique_ptr<OpenFile>* file) override {
        NewCall();
        const int into = FolderFd(folder);
        struct stat st;
        if (::fstatat(into, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Failed();
            return LockResult::kFailed;
        }
        // A folder, a device or a pipe is never opened for writing.
        if (!S_ISREG(st.st_mode)) {
            FailedWith(IoError::kNotRegular);
            return LockResult::kFailed;
        }
        const int fd = OpenRetrying(into, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            // Refused for writing: read-only for this process (its bits, an
            // immutable or append-only file, a read-only disk) when it can be
            // read, else what reading it meets.
            if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY) {
                const int reader = OpenRetrying(into, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                if (reader >= 0) {
                    CloseQuietly(reader);
                    FailedWith(IoError::kReadOnly);
                } else {
                    Failed();
                }
            } else {
                Failed(error);
            }
            return LockResult::kFailed;
        }
        std::unique_ptr<OpenFile> opened = Opened(fd, true);
        if (!opened) return LockResult::kFailed;
        int command = 0;
        switch (TakeLock(fd, lockByte, &command)) {
        case LockTaken::kYes:
            static_cast<PosixOpenFile&>(*opened).HoldLock(command, lockByte);
            *file = std::move(opened);
            return LockResult::kLocked;
        case LockTaken::kNoLocks:
            *file = std::move(opened);
            return LockResult::kNoLocks;
        case LockTaken::kInUse:
            return LockResult::kInUse;
        case LockTaken::kFailed:
            break;
        }
        return LockResult::kFailed;
    }

    // Asked for the process's effective user, as a change would be: root may
    // change names in any folder of a writable disk.
    Allowed MayChangeNames(const Folder& folder) override {
        NewCall();
        if (::faccessat(FolderFd(folder), ".", W_OK | X_OK, AT_EACCESS) == 0) return Allowed::kYes;
        return (errno == EACCES || errno == EROFS || errno == EPERM) ? Allowed::kNo : Allowed::kUnknown;
    }

    Allowed MayReplace(const Folder& folder, const std::string& name) override {
        NewCall();
        struct stat there, in;
        if (::fstatat(FolderFd(folder), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? Allowed::kYes : Allowed::kUnknown;
        }
        if (S_ISDIR(there.st_mode)) return Allowed::kNo;
        if (::fstat(FolderFd(folder), &in) != 0) return Allowed::kUnknown;
        // A sticky folder (as /tmp) lets only the owner of a name, or of the
        // folder, replace it.
        const uid_t self = ::geteuid();
        if ((in.st_mode & S_ISVTX) && self != 0 && there.st_uid != self && in.st_uid != self) return Allowed::kNo;
        return Allowed::kYes;
    }

    std::unique_ptr<WritableFile> CreateNew(const Folder& folder, const std::string& name) override {
        NewCall();
        // Owner-only until the access is carried over; never through a link.
        const int fd = OpenRetrying(FolderFd(folder), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0) {
            Failed();
            return nullptr;
        }
        return std::unique_ptr<WritableFile>(new PosixWritableFile(fd));
    }

    // Everything read from the open file's descriptor, never from its name,
    // which may lead elsewhere by now. The bits go last, since a change of
    // owner may clear set-id bits.
    bool CarryAccess(const OpenFile& from, WritableFile* to, Owner owner) override {
        NewCall();
        const int source = static_cast<const PosixOpenFile&>(from).fd();
        const int target = static_cast<PosixWritableFile*>(to)->fd();
        struct stat model, made;
        if (::fstat(source, &model) != 0 || ::fstat(target, &made) != 0) return Failed();
        bool group = made.st_gid == model.st_gid;
        if (owner == Owner::kKeep) {
            if ((made.st_uid != model.st_uid || !group) && g_calls.fchown(target, model.st_uid, model.st_gid) != 0 &&
                !KeepsNoPermissions(errno)) {
                return Failed();  // kNoPermission: this process may not give it away
            }
            group = true;
        } else if (!group) {
            group = g_calls.fchown(target, static_cast<uid_t>(-1), model.st_gid) == 0 || KeepsNoPermissions(errno);
        }
        if (!CopyAttributes(source, target)) return Failed();
        mode_t wanted = model.st_mode & 07777;
        if (owner == Owner::kSaver) {
            wanted &= ~static_cast<mode_t>(S_ISUID);
            if (!group) wanted &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
        }
        if (::fstat(target, &made) != 0) return Failed();
        const mode_t has = made.st_mode & 07777;
        if (has != wanted && g_calls.fchmod(target, wanted) != 0) {
            const int error = errno;
            // A file system that keeps no permission bits (FAT) shows its
            // own: good enough when they open the file to no one more.
            if (!(KeepsNoPermissions(error) || error == EPERM) || (has & ~wanted) != 0) return Failed(error);
        }
        return true;
    }

    // A rename replaces a file others hold open: aside is not needed.
    bool Rename(const Folder& from, const std::string& fromName, const Folder& to, const std::string& toName,
                const std::string&) override {
        NewCall();
        return ::renameat(FolderFd(from), fromName.c_str(), FolderFd(to), toName.c_str()) == 0 || Failed();
    }

    // renameat2 with RENAME_NOREPLACE where the file system has it; else a
    // second name by linkat, which never replaces either, and the first
    // removed.
    bool RenameToNew(const Folder& from, const std::string& fromName, const Folder& to,
                     const std::string& toName) override {
        NewCall();
        const int source = FolderFd(from), target = FolderFd(to);
#ifdef RENAME_NOREPLACE
        if (g_calls.renameat2(source, fromName.c_str(), target, toName.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (!CannotSwap(errno)) return Failed();
#endif
        if (::linkat(source, fromName.c_str(), target, toName.c_str(), 0) != 0) return LinkFailed(errno);
        if (::unlinkat(source, fromName.c_str(), 0) != 0) {
            const int error = errno;
            ::unlinkat(target, toName.c_str(), 0);  // the name just made, beside the one that stays
            return Failed(error);
        }
        return true;
    }

    Swap SwapNames(const Folder& a, const std::string& aName, const Folder& b, const std::string& bName) override {
        NewCall();
#ifdef RENAME_EXCHANGE
        if (g_calls.renameat2(FolderFd(a), aName.c_str(), FolderFd(b), bName.c_str(), RENAME_EXCHANGE) == 0) {
            return Swap::kDone;
        }
        if (!CannotSwap(errno)) {
            Failed();
            return Swap::kFailed;
        }
#else
        (void)a, (void)aName, (void)b, (void)bName;
#endif
        return Swap::kNotOffered;
    }

    Exchange ReplaceOpened(const Folder& folder, const std::string& fresh, const std::string& name,
                           const OpenFile& opened, const std::string&) override {
        NewCall();
        const int in = FolderFd(folder);
#ifdef RENAME_EXCHANGE
        if (g_calls.renameat2(in, fresh.c_str(), in, name.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat out;
            if (::fstatat(in, fresh.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && InfoOf(out).SameFile(opened.Info())) {
                // The opened file's spare name; the backup keeps the file.
                ::unlinkat(in, fresh.c_str(), 0);
                return Exchange::kDone;
            }
            // Another program's file was there: it goes back. Should the
            // swap back fail, it stays at fresh, which the caller checks.
            g_calls.renameat2(in, fresh.c_str(), in, name.c_str(), RENAME_EXCHANGE);
            return Exchange::kReplaced;
        }
        if (errno == ENOENT) return Exchange::kReplaced;  // nothing has the name now
        if (!CannotSwap(errno)) {
            Failed();
            return Exchange::kFailed;
        }
#else
        (void)in, (void)fresh, (void)name, (void)opened;
#endif
        return Exchange::kNoSwap;
    }

    bool Remove(const Folder& folder, const std::string& name) override {
        NewCall();
        return ::unlinkat(FolderFd(folder), name.c_str(), 0) == 0 || Failed();
    }

    // A folder opened for finding names only cannot be synced, and a file
    // system that refuses to sync folders costs only the guarantee; an I/O
    // error fails.
    bool SyncFolder(const Folder& folder) override {
        NewCall();
        return SyncRetrying(FolderFd(folder)) || errno == EBADF || errno == EINVAL || errno == EROFS ||
               errno == ENOTSUP || Failed();
    }

    uint64_t UniqueNumber() override {
        NewCall();
        uint64_t number = 0;
#ifdef __linux__
        if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number)) return number;
#endif
        // Else the moment of the first call, the process (asked each time,
        // for a forked child) and a count shared by every thread, mixed by
        // steps that each undo: two calls of one process never answer alike.
        static std::atomic<uint64_t> count{0};
        static const uint64_t start = [] {
            struct timespec now {};
            ::clock_gettime(CLOCK_REALTIME, &now);
            return (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) *
                   0x9e3779b97f4a7c15u;
        }();
        return MixedUniquely(start + (static_cast<uint64_t>(::getpid()) << 40) +
                             count.fetch_add(1, std::memory_order_relaxed));
    }

    LocalDateTime LocalNow() override {
        NewCall();
        const std::time_t now = std::time(nullptr);
        struct tm t {};
        ::localtime_r(&now, &t);
        return LocalDateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    }

private:
    // The open file for fd, once it proves a regular file.
    static std::unique_ptr<OpenFile> Opened(int fd, bool writer) {
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            CloseQuietly(fd);
            FailedWith(IoError::kNotRegular);
            return nullptr;
        }
        return std::unique_ptr<OpenFile>(new PosixOpenFile(fd, st, writer));
    }
};

}  // namespace

PosixCalls& PosixCallsForTesting() { return g_calls; }

std::string HostPath(const char* path) { return path; }

void PauseBriefly(unsigned milliseconds) {
    struct timespec wait {};
    wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
    wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

Platform* SystemPlatform() {
    static PosixPlatform platform;
    return &platform;
}

}  // namespace veskdata
