// The operating system as the library sees it: a narrow seam of generic
// verbs on files, names and locks, and the clock. Each backend (POSIX,
// Win32) is chosen by the build. Tests replace the current platform to fail
// chosen operations, to cut a save short as a power cut would, and to fix
// the clock; none of this is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace veskdata {

// Local wall-clock time, as the file's time stamp needs it.
struct LocalDateTime {
    int year;
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59
};

// Which file a name leads to (device and file number), and its size when
// it was identified.
struct FileInfo {
    uint64_t device = 0;
    uint64_t file = 0;
    uint64_t size = 0;

    bool SameFile(const FileInfo& other) const {
        return device == other.device && file == other.file;
    }
};

// A file opened for writing. Every method reports whether it succeeded; a
// failed Append may have stored part of the data.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Stores all n bytes at the current position, or fails.
    virtual bool Append(const uint8_t* data, size_t n) = 0;
    // Pushes everything appended so far to stable storage.
    virtual bool Sync() = 0;
    // Releases the file; the destructor closes it too, unchecked.
    virtual bool Close() = 0;
};

// A lock taken by LockFile, held until this object is destroyed or the
// process ends (a crash included), and the file it was taken on.
class FileLock {
public:
    virtual ~FileLock() = default;
    virtual const FileInfo& Locked() const = 0;
};

enum class ReadResult {
    kOk,
    kOpenFailed,  // the file could not be opened for reading
    kReadFailed,  // the read reported an error or delivered fewer bytes
    kChanged,     // the file opened is not of the size asked for
};

// Why the last verb that failed failed, as far as the system says.
enum class IoError {
    kNone,
    kMissing,       // no such file, or a folder on the way is missing
    kNotRegular,    // a folder, a pipe, a device
    kNoPermission,  // the system denies the access asked for
    kNameTooLong,
    kNoSpace,       // the disk or the quota is full
    kOther,
};

// Whether this process may write a file.
enum class Writable {
    kYes,
    kNo,       // its permissions, its read-only attribute or a read-only file system say no
    kUnknown,  // the file could not be asked (missing, held elsewhere...)
};

enum class LockResult {
    kLocked,    // this process holds the lock
    kNoLocks,   // the file system offers no locks: the file is only opened and identified
    kInUse,     // someone else holds it
    kFailed,    // no regular file could be opened at the name
};

// The verbs below know files and names, not data files: what the names,
// the order of the steps and the lock mean is datafile/file_protocol.cpp's.
// Paths are the library's 8-bit strings: the host's bytes on POSIX, UTF-8 on
// Windows (see HostPath).
class Platform {
public:
    virtual ~Platform() = default;

    // Why the last verb of this platform, or of a file it opened, that
    // failed did so. Read right after the failure.
    virtual IoError LastError() const = 0;

    // ---- reading ----

    // Opens the existing file for no data access and without sharing, and
    // reports its size in *size. Fails for a missing file, anything that is
    // not a regular file, and one held open elsewhere where the system can
    // tell.
    virtual bool ProbeSize(const std::string& path, uint64_t* size) = 0;

    // Reads exactly size bytes from the start of the file into buffer,
    // which holds at least size bytes. A file of another size than asked
    // for gives kChanged and nothing is read.
    virtual ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) = 0;

    // ---- names and locks ----

    // Whether this process may write the existing file at path, asked
    // without opening it for writing where the system can tell otherwise.
    virtual Writable CanWrite(const std::string& path) = 0;

    // Opens the existing regular file at path and takes an exclusive lock on
    // it without waiting. The lock keeps out only those who take the same
    // lock: readers and writers are not stopped. Where locks are mandatory
    // (Windows) only the one byte at lockByte is locked, so it must lie past
    // any data; POSIX locks the whole file with flock and ignores lockByte.
    // With kLocked and kNoLocks *lock is set, and identifies the file opened
    // with its size read through the lock's own handle.
    virtual LockResult LockFile(const std::string& path, uint64_t lockByte, std::unique_ptr<FileLock>* lock) = 0;

    // Which file path leads to now. Fails when it leads to no regular file.
    virtual bool Identify(const std::string& path, FileInfo* info) = 0;

    // The name that path leads to through symbolic links (a full path on
    // Windows), and the regular file there. Fails when there is none.
    virtual bool Resolve(const std::string& path, std::string* target, FileInfo* info) = 0;

    // ---- writing ----

    // Creates a new file for writing: never opens one already there, nor
    // follows a link at the name. It gets the access of the file at like:
    // its permission bits; its owner and group where the process may set
    // them; its access ACL and extended attributes where the file system has
    // them. A file that cannot be given them is removed, and null returned,
    // rather than left more open than like. (Windows copies nothing here:
    // Replace carries the replaced file's security over.)
    virtual std::unique_ptr<WritableFile> CreateNew(const std::string& path, const std::string& like) = 0;

    // Appends the whole content of the file at from to *to.
    virtual bool CopyContents(const std::string& from, WritableFile* to) = 0;

    // Gives the file at existing a second name; fails where the file
    // system has no links, or across file systems.
    virtual bool Link(const std::string& existing, const std::string& name) = 0;

    // Moves from onto the name to in one step, replacing what is there (a
    // link at to is replaced, never followed). Between two names of one
    // file it may do nothing and succeed.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;

    // Rename of replacement onto target, for the file a lock of this
    // process holds: on Windows through ReplaceFile, which works while the
    // lock's handle is open and carries target's security and attributes
    // over to the replacement.
    virtual bool Replace(const std::string& replacement, const std::string& target) = 0;

    // Deletes the name.
    virtual bool Remove(const std::string& path) = 0;

    // Makes the name changes in the folder holding path durable. A file
    // system that refuses to sync folders costs that guarantee only and
    // counts as success; an I/O error fails.
    virtual bool SyncFolderOf(const std::string& path) = 0;

    virtual LocalDateTime LocalNow() = 0;
};

// Held for the whole of every exported call, so that calls from several
// threads take turns on the one library state instead of corrupting it.
class CallGuard {
public:
    CallGuard();
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
};

// The library's form of a path a host passed as 8-bit text: on Windows the
// ANSI code page's text as UTF-8, elsewhere the bytes as they are.
std::string HostPath(const char* path);

// The platform of this build.
Platform* SystemPlatform();

// The platform the library uses now: the system's unless a test set another.
Platform* CurrentPlatform();

// Replaces the platform until called again; null restores the system's.
void SetPlatformForTesting(Platform* platform);

}  // namespace veskdata
