// The operating system as the library sees it: a narrow seam with only the
// file operations, the lock and the clock that loading and saving use. Each
// backend (POSIX, Win32) is chosen by the build. Tests replace the current
// platform to fail chosen operations, to cut a save short as a power cut
// would, and to fix the clock; none of this is exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vesk {

// Local wall-clock time, as the file's time stamp needs it.
struct LocalDateTime {
    int year;
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..59
};

// Which file a name leads to (device and file number), and what a file that
// replaces it must carry over: permission bits, owner and group (POSIX; the
// Win32 side carries the file's security through its replace instead).
struct FileInfo {
    uint64_t device = 0;
    uint64_t file = 0;
    uint32_t mode = 0;
    uint32_t owner = 0;
    uint32_t group = 0;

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
    // Pushes everything appended so far to stable storage; a file taken
    // over by Recycle is cut at the end of what was appended first.
    virtual bool Sync() = 0;
    // Releases the file; the destructor closes it too, unchecked.
    virtual bool Close() = 0;
};

// The lock a read-write open holds on its data file until the close, and
// the file it was taken on.
class FileLock {
public:
    virtual ~FileLock() = default;
    virtual const FileInfo& Locked() const = 0;
};

enum class ReadResult {
    kOk,
    kOpenFailed,  // the file could not be opened for reading
    kReadFailed,  // the read reported an error or delivered fewer bytes
    kChanged,     // the file opened is not of the size asked for: a save replaced it
};

enum class LockResult {
    kLocked,    // this process is the file's one writer
    kNoLocks,   // the file system offers no lock: the file is only identified
    kInUse,     // another writer holds it
    kFailed,    // the file could not be opened
};

class Platform {
public:
    virtual ~Platform() = default;

    // ---- loading ----

    // Opens the existing file without sharing and reports its size in *size.
    // Fails for a missing file, one held open elsewhere where the system can
    // tell, or anything that is not a regular file.
    virtual bool ProbeSize(const std::string& path, uint64_t* size) = 0;

    // Reads exactly size bytes from the start of the file into buffer,
    // which holds at least size bytes. The file opened must be of that size
    // (as a probe just found it): another size means a save has replaced it
    // since, and nothing is read.
    virtual ReadResult ReadAll(const std::string& path, size_t size, uint8_t* buffer) = 0;

    // Takes the writer's lock on the file the path leads to, without
    // waiting, and makes sure the path still leads to the locked file (a
    // save elsewhere may have just replaced it). The lock is held until
    // *lock is destroyed, or the process ends. With kLocked and kNoLocks
    // *lock is set.
    virtual LockResult LockForWriting(const std::string& path, std::unique_ptr<FileLock>* lock) = 0;

    // ---- saving ----

    // The file a save of path replaces, following symbolic links, and what
    // it must carry over. Fails when there is no such regular file.
    virtual bool ResolveDataFile(const std::string& path, std::string* target, FileInfo* info) = 0;

    // Creates a new file for writing: never opens one already there, nor
    // follows a link at the name. It gets like's permission bits, and its
    // owner and group where the process may set them. Returns null on failure.
    virtual std::unique_ptr<WritableFile> CreateNew(const std::string& path, const FileInfo& like) = 0;

    // Takes the file at old over as a new file named path, to be written
    // from its start and cut at its new end: its space is reused instead of
    // freed and allocated anew. Only a regular file with no other name, on
    // the device of like and with like's owner, group and permission bits,
    // is taken; otherwise nothing moves and null is returned.
    virtual std::unique_ptr<WritableFile> Recycle(const std::string& old, const std::string& path,
                                                  const FileInfo& like) = 0;

    // Appends the whole content of the file at from to *to.
    virtual bool CopyContents(const std::string& from, WritableFile* to) = 0;

    // Gives the file at existing a second name; fails where the file
    // system has no links, or across file systems.
    virtual bool Link(const std::string& existing, const std::string& name) = 0;

    // Moves from onto the name to in one step, replacing what is there (a
    // link at to is replaced, never followed).
    virtual bool Rename(const std::string& from, const std::string& to) = 0;

    // Puts the complete file replacement in place of the data file in one
    // step: at every moment the data file's name opens the old file or the
    // new one.
    virtual bool ReplaceDataFile(const std::string& replacement, const std::string& dataFile) = 0;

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

// The platform of this build.
Platform* SystemPlatform();

// The platform the library uses now: the system's unless a test set another.
Platform* CurrentPlatform();

// Replaces the platform until called again; null restores the system's.
void SetPlatformForTesting(Platform* platform);

}  // namespace vesk
