// The operating system as the library sees it: a narrow seam of generic
// verbs on folders, files, names and locks, and the clock. Each backend
// (POSIX, Win32) is chosen by the build. Tests replace the current platform
// to fail chosen operations, to cut a save short as a power cut would, and
// to fix the clock; none of this is exported.
//
// The verbs hold what they work on rather than name it again: a folder found
// once stays the folder meant (a relative path is not resolved again, a
// folder renamed meanwhile is followed where the system allows it), and an
// open file is read, copied, linked and written through its own handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Which file a name or a handle leads to (device and file number), and its
// size when it was asked.
struct FileInfo {
    uint64_t device = 0;
    uint64_t file = 0;
    uint64_t size = 0;

    bool SameFile(const FileInfo& other) const {
        return device == other.device && file == other.file;
    }
};

// Why a verb failed, as far as the system says.
enum class IoError {
    kNone,
    kMissing,       // no such file, or a folder on the way is missing
    kNotRegular,    // a folder, a pipe, a device
    kNoPermission,  // the system denies the access asked for
    kReadOnly,      // the file may be read but not written by this process
    kNameTooLong,
    kNoSpace,       // the disk or the quota is full
    kExists,        // a new name is taken
    kNoLinks,       // the file cannot have another name there (no links, another disk, too many)
    kHeldOpen,      // another program's handle stood in the way, and was not let go in about a second
    kOther,
};

// A folder held from the open to the close. Names in it are reached through
// it: on POSIX through a descriptor of the folder, so that neither a change
// of the current folder nor a folder renamed or swapped on the way changes
// which folder is meant; on Windows through its full name, made canonical
// once.
class Folder {
public:
    virtual ~Folder() = default;
    // Its full name, as messages show it.
    virtual const std::string& Path() const = 0;
    // The full name of name in it, as messages show it.
    virtual std::string FullName(const std::string& name) const = 0;
    // Whether a file in it may be called name: within the file system's
    // limit for one name.
    virtual bool CanHoldName(const std::string& name) const = 0;
};

// Where a path leads, found once: the folder of the path as given and the
// last name in it, and the folder and name of the file that name leads to
// through symbolic links (the same two where it is no link, or leads to
// nothing).
struct Location {
    std::shared_ptr<Folder> folder;
    std::string name;
    std::shared_ptr<Folder> targetFolder;
    std::string targetName;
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

// Keeps a file's names free to change while it lives (see
// OpenFile::GuardNames).
class NameGuard {
public:
    virtual ~NameGuard() = default;
};

enum class ReadResult {
    kOk,
    kReadFailed,  // the read reported an error or delivered fewer bytes
    kChanged,     // the file is not of the size asked for, or changed while it was read
};

enum class LockResult {
    kLocked,    // this process holds the lock
    kNoLocks,   // the file system offers no locks: the file is only opened and identified
    kInUse,     // someone else holds it
    kFailed,    // no regular file this process may write could be opened at the name
};

// Whether this process may do something, where it can be told without trying.
enum class Allowed {
    kYes,
    kNo,
    kUnknown,
};

// A regular file held open through one handle, from the open to the close.
// A writer's handle also holds the writer's lock, released when it goes.
class OpenFile {
public:
    virtual ~OpenFile() = default;
    // Which file this is, and its size when it was opened.
    virtual const FileInfo& Info() const = 0;
    // Its size now.
    virtual bool Size(uint64_t* size) = 0;
    // Reads exactly size bytes from the start into buffer, which holds at
    // least size bytes. kChanged when the file is of another size, or was
    // written while it was read (its size or change time moved).
    virtual ReadResult ReadAll(size_t size, uint8_t* buffer) = 0;
    // Appends the whole content of this file to *to.
    virtual bool CopyTo(WritableFile* to) = 0;
    // Gives this file another name, name in folder, never following a link
    // there. Fails with kExists when the name is taken, kNoLinks where the
    // file cannot have a second name (a file system without links, another
    // file system, a file at its limit of names). Where the system links by
    // name only (Windows), the new name is checked to hold this file, and
    // removed again with kMissing when the name led elsewhere meanwhile.
    virtual bool LinkAs(const Folder& folder, const std::string& name) = 0;
    // Keeps other programs from pinning this file's names while a save
    // moves them, until the guard goes. Where a handle that does not share
    // delete stops every name of its file from being moved or removed
    // (Windows), the guard is a handle that may delete and shares
    // everything: no other program can then open the file without sharing
    // delete. A handle already there that does not share delete is waited
    // out for about a second, then fails with kHeldOpen; kMissing when the
    // name this file was opened by leads elsewhere now. Elsewhere it does
    // nothing.
    virtual std::unique_ptr<NameGuard> GuardNames() = 0;
    // A writer that stores from the start of this file over what is there
    // (a writer's handle only; null with kNotRegular where not offered).
    virtual std::unique_ptr<WritableFile> Overwrite() = 0;
    // Cuts this file to size bytes (a writer's handle only).
    virtual bool Truncate(uint64_t size) = 0;
    // Stores all n bytes at offset at, leaving the rest of the file as it
    // is (a writer's handle only, as Overwrite).
    virtual bool WriteAt(uint64_t at, const uint8_t* data, size_t n) = 0;
    // Whether this process may write the file now, as its rights stand now
    // (bits, ACL, a disk made read-only), not as they stood at the open.
    virtual Allowed MayWriteNow() = 0;

    // Locks on single bytes past any data, as the writer's lock is: any
    // number of handles, a reader's included, may hold a byte shared; one
    // alone exclusive. Taken without waiting: kLocked, kInUse when another
    // handle's lock stands in the way, kNoLocks where the file system has
    // none. They belong to this handle, and go with it at the latest.
    virtual LockResult LockByte(uint64_t byte, bool exclusive) = 0;
    virtual void UnlockByte(uint64_t byte) = 0;
    // Whether another handle holds byte exclusively now (false where that
    // cannot be told).
    virtual bool HeldElsewhere(uint64_t byte) = 0;
};

// Whose file a new file becomes, when it takes another file's access.
enum class Owner {
    kKeep,   // the other file's owner and group, or fail with kNoPermission
    kSaver,  // this process's; the other's group where the process may give it,
             // else the group gets no rights, so the file is never open to more people
};

// What a name swap for an open file came to.
enum class Exchange {
    kDone,      // the new file has the name; the opened one no longer has that name
    kReplaced,  // the name held another file than the opened one: the new file
                // is back at its own name, or (when another file took the name
                // meanwhile) that file is there: only its caller can tell
    kNoSwap,    // the file system cannot swap two names: nothing changed
    kFailed,    // LastError says why; nothing changed
};

// What a swap of two names came to.
enum class Swap {
    kDone,
    kNotOffered,  // the file system (or the system) cannot swap two names: nothing changed
    kFailed,      // LastError says why; nothing changed
};

// The verbs below know files and names, not data files: what the names, the
// order of the steps and the lock mean is datafile/data_file_session.cpp's.
// Paths are the library's 8-bit strings: the host's bytes on POSIX, UTF-8 on
// Windows (see HostPath). A name is one name within a folder.
class Platform {
public:
    virtual ~Platform() = default;

    // Why the last verb this thread called, on this platform or on a file
    // it opened, failed: kNone when it succeeded, or failed for no cause the
    // system named. Every verb clears it as it starts, so it never tells of
    // an earlier call; read it right after the verb, before the thread calls
    // another. It is the calling thread's own, as errno is: calls on
    // different files may run at once on different threads through the one
    // platform, and a slot they shared would give one thread another's
    // cause. (A status returned by each verb would serve as well; a slot per
    // thread keeps the verbs' forms, and their callers, as they are.)
    virtual IoError LastError() const = 0;

    // ---- finding ----

    // Finds once where path leads: its full name (a relative path against
    // the current folder of this moment; on Windows made canonical, without
    // trailing dots and spaces), the folder it lies in and, through symbolic
    // links, the file it leads to. Succeeds when the folders exist, whether
    // or not the last name does. Fails with kMissing, kNoPermission,
    // kNameTooLong, or kNotRegular for a path that names a folder or (on
    // Windows) a device.
    virtual bool Locate(const std::string& path, Location* where) = 0;

    // Which file name in folder leads to now, following symbolic links or
    // not. Fails with kMissing, or kNotRegular for anything but a regular
    // file.
    virtual bool Identify(const Folder& folder, const std::string& name, bool followLinks, FileInfo* info) = 0;

    // Names in folder that begin with prefix (none where the folder cannot
    // be listed).
    virtual std::vector<std::string> ListNames(const Folder& folder, const std::string& prefix) = 0;

    // ---- reading, and the writer's lock ----

    // Opens the regular file path leads to (through symbolic links; a
    // relative path against the current folder; on Windows made canonical
    // as Locate makes it) for reading, without stopping other readers or a
    // writer's save. Null on failure, with kMissing, kNotRegular,
    // kNoPermission...
    virtual std::unique_ptr<OpenFile> OpenToRead(const std::string& path) = 0;

    // Opens the regular file name in folder, not through a link, as its
    // writer, and takes the writer's lock on it without waiting. The lock
    // keeps out only those who take the same lock, and only a process that
    // may write the file can take it. Where locks are mandatory (Windows)
    // only the one byte at lockByte is locked, so it must lie past any data;
    // POSIX locks that byte too. A file this process may not write fails
    // with kReadOnly before any lock is taken. With kLocked and kNoLocks
    // *file holds the file and the lock.
    virtual LockResult OpenToWrite(const Folder& folder, const std::string& name, uint64_t lockByte,
                                   std::unique_ptr<OpenFile>* file) = 0;

    // ---- rights ----

    // Whether this process may make, rename and remove names in folder.
    virtual Allowed MayChangeNames(const Folder& folder) = 0;

    // Whether this process may put another file at name in folder: yes
    // where nothing is there; no for a folder in the way, or a file in a
    // folder that lets only its owner replace it.
    virtual Allowed MayReplace(const Folder& folder, const std::string& name) = 0;

    // ---- writing ----

    // Creates a new file name in folder for writing, readable and writable
    // by its owner only: never opens one already there (kExists), nor
    // follows a link at the name.
    virtual std::unique_ptr<WritableFile> CreateNew(const Folder& folder, const std::string& name) = 0;

    // Gives the new file made by CreateNew the access of from: its permission
    // bits; its owner and group as owner says; its access ACL and extended
    // attributes where the file system has them. A file system that keeps
    // no permissions at all is no failure; one that keeps them but refuses
    // is, and then the file is left owner-only. (Windows: nothing to do; a
    // replace carries the data file's security over.)
    virtual bool CarryAccess(const OpenFile& from, WritableFile* to, Owner owner) = 0;

    // Moves fromName in from onto toName in to in one step, replacing what
    // is there: a link at toName is replaced, never followed. Between two
    // names of one file it may do nothing and succeed. Where another
    // program holds the file at toName open and the system will not
    // replace it so (Windows without POSIX renames), that file is first
    // moved to aside, a new name in to, and deleted once its holders let go.
    // What is no regular file at toName (a folder; on Windows also a
    // symbolic link or a junction) fails it with kNotRegular and is moved
    // nowhere.
    virtual bool Rename(const Folder& from, const std::string& fromName, const Folder& to,
                        const std::string& toName, const std::string& aside) = 0;

    // Moves fromName in from onto toName in to, but only while no file has
    // that name: fails with kExists when one has, which is never replaced,
    // and with kMissing when nothing is at fromName. Where the system has no
    // such rename, toName is made a second name of the file (which fails
    // when taken) and fromName then removed; kNoLinks where neither can be
    // done. Never follows a link at either name.
    virtual bool RenameToNew(const Folder& from, const std::string& fromName, const Folder& to,
                             const std::string& toName) = 0;

    // Swaps the files at aName in a and bName in b in one step: each name
    // then holds the other's file. kNotOffered, with nothing changed, where
    // the system cannot (Windows, and file systems that answer that they
    // cannot: network and FUSE ones).
    virtual Swap SwapNames(const Folder& a, const std::string& aName, const Folder& b, const std::string& bName) = 0;

    // Puts the file fresh in folder in the place of name, but only while
    // name still holds opened: the two are swapped in one step, the file
    // that came out is checked to be opened, and swapped back if it is not
    // (kReplaced; the caller checks what then lies at fresh before it
    // removes it, as another file may have taken name in between). Where the
    // file system cannot swap names, kNoSwap with nothing done: the caller
    // then moves names only to free ones (RenameToNew). On kDone, fresh no
    // longer exists. aside is a new name in folder a system may use for the
    // file that came out.
    virtual Exchange ReplaceOpened(const Folder& folder, const std::string& fresh, const std::string& name,
                                   const OpenFile& opened, const std::string& aside) = 0;

    // Deletes the name.
    virtual bool Remove(const Folder& folder, const std::string& name) = 0;

    // Makes the name changes in folder durable. A folder that cannot be
    // synced, or a file system that refuses to sync folders, costs that
    // guarantee only and counts as success; an I/O error fails.
    virtual bool SyncFolder(const Folder& folder) = 0;

    // ---- the rest ----

    // A number that differs from call to call and from process to process,
    // for names no user would choose.
    virtual uint64_t UniqueNumber() = 0;

    virtual LocalDateTime LocalNow() = 0;
};

// Lets the calling thread wait for about milliseconds, as a step that
// tries again for a while does between two tries.
void PauseBriefly(unsigned milliseconds);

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
