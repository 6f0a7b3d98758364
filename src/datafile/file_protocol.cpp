// Locking notes
// =============
//
// Names. Beside a data file "f" a save uses three more names:
//   f.old   the backup: the file that was the data file before the latest save
//   f.tmp   the backup's second name while it is being made
//   F.new   the new file, beside F, the file f leads to through symbolic links
// Nothing ever writes into a file that already has a name. Every file the
// library writes is new, and it gets a lasting name only once it is whole and
// on disk. So a reader or a copier that holds any of these files holds a
// complete file that never changes under it, and a descriptor kept open on
// f.old never reaches the data file.
//
// The writer's lock. One process at a time may hold a data file open
// read-write. A read-write open locks the file the name leads to (flock on
// POSIX; LockFileEx on the one byte at kWriterLockByte on Windows, where locks
// are mandatory) before it reads a byte, whatever the file then proves to
// hold, and keeps the lock until the close; the end of the process, a crash
// included, releases it. A second read-write open finds it held and answers
// "in use", and its save is refused, so that it cannot put its empty or stale
// state over the first writer's file. The lock guards the file, not the name:
// after locking, the name must still lead to the locked file (a save may
// have just replaced it), else the lock is taken again on the new one.
// A file this process may not write is refused for read-write before any
// lock is taken, and its save too: a save would otherwise replace a file the
// user was not allowed to change with one the user owns.
// Readers take no lock. They read whichever complete file the name leads to;
// a file whose size changed between the probe and the read was replaced in
// between, and is probed and read again.
//
// A save, in order:
//   1. f must still lead to the file the open locked; another program's file
//      there is never written over.
//   2. F.new is created, with F's permission bits, owner, group, ACL and
//      extended attributes, written whole and pushed to disk.
//   3. f.tmp becomes a second name of F (a copy, pushed to disk, where the
//      file system has no links), then is renamed onto f.old in one step: a
//      link planted at f.old is replaced, never written through.
//   4. F.new is renamed onto F in one step (ReplaceFile on Windows, which
//      carries F's security over).
//   5. The folders' name changes are pushed to disk.
//
// What a crash leaves. Up to step 3, F and f.old are as before the save (and
// a stale F.new or f.tmp, which the next save removes). Between steps 3 and
// 4 f.old and F are the same complete file. After step 4, F is the new file
// and f.old the one it replaced. A power cut before step 5 may lose renames
// that were not yet pushed to disk, on file systems that keep renames in
// order (journaling ones do): F is then the old or the new file, and f.old
// the previous backup or the old data file, each complete. So once a save has
// completed, f.old is at every instant present and a whole generation.
//
// A failed save answers its cause, removes the names it made, and leaves F as
// it was; f.old is the previous backup, or F as it was when only step 4
// failed.
#include "datafile/file_protocol.h"

#include <new>

namespace veskdata {

namespace {

// A save elsewhere replaces the file in one step: a few tries always find it
// between two of them.
constexpr int kAttempts = 8;

// Why a file could not be opened, as the system said.
FileStatus OpenFailure(const Platform& platform) {
    switch (platform.LastError()) {
    case IoError::kMissing: return FileStatus::kMissing;
    case IoError::kNotRegular: return FileStatus::kNotRegularFile;
    case IoError::kNoPermission: return FileStatus::kNoPermission;
    case IoError::kNameTooLong: return FileStatus::kNameTooLong;
    default: return FileStatus::kCannotOpen;
    }
}

// Why a step of a save failed: what the system said where it names a cause
// the host can act on, else the step's own failure.
FileStatus SaveFailure(const Platform& platform, FileStatus step) {
    switch (platform.LastError()) {
    case IoError::kNoSpace: return FileStatus::kDiskFull;
    case IoError::kNoPermission: return FileStatus::kNoPermission;
    case IoError::kNameTooLong: return FileStatus::kNameTooLong;
    default: return step;
    }
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Writes the new file whole and pushes it to disk.
bool WriteNewFile(Platform& platform, const std::string& name, const std::string& like,
                  const ContentWriter& write) {
    std::unique_ptr<WritableFile> file = platform.CreateNew(name, like);
    if (!file) return false;
    const bool written = write(*file) && file->Sync();
    return file->Close() && written;
}

// f.tmp as a second name of the data file, or a whole copy of it where the
// file system has no links.
bool MakeBackupLink(Platform& platform, const std::string& target, const std::string& link) {
    if (platform.Link(target, link)) return true;
    return WriteNewFile(platform, link, target,
                        [&](WritableFile& copy) { return platform.CopyContents(target, &copy); });
}

}  // namespace

FileStatus TakeWriterLock(Platform& platform, const std::string& path, std::unique_ptr<FileLock>* lock) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (platform.LockFile(path, kWriterLockByte, lock)) {
        case LockResult::kLocked:
        case LockResult::kNoLocks:
            break;
        case LockResult::kInUse:
            return FileStatus::kInUse;
        case LockResult::kFailed:
            return OpenFailure(platform);
        }
        FileInfo named;
        if (!platform.Identify(path, &named)) {
            const FileStatus failure = OpenFailure(platform);
            lock->reset();
            return failure;
        }
        if (named.SameFile((*lock)->Locked())) return FileStatus::kOk;
        lock->reset();
    }
    return FileStatus::kInUse;
}

FileStatus ReadDataFile(Platform& platform, const std::string& path, bool writable,
                        std::unique_ptr<FileLock>* lock, std::unique_ptr<uint8_t[]>* bytes, size_t* size) {
    // A file this process may not write is never taken as its writer's, and
    // so never replaced by a save.
    if (writable && platform.CanWrite(path) == Writable::kNo) return FileStatus::kReadOnlyFile;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        uint64_t length = 0;
        if (writable) {
            // The size comes through the lock's own handle: where opens
            // without sharing are refused while any handle is open, a probe
            // would meet the lock.
            lock->reset();
            const FileStatus locked = TakeWriterLock(platform, path, lock);
            if (locked != FileStatus::kOk) return locked;
            length = (*lock)->Locked().size;
        } else if (!platform.ProbeSize(path, &length)) {
            return OpenFailure(platform);
        }
        if (length == 0) return FileStatus::kEmpty;
        if (length > kMaxFileSize) return FileStatus::kTooLarge;
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
        if (!buffer) return FileStatus::kNoMemory;
        switch (platform.ReadAll(path, static_cast<size_t>(length), buffer.get())) {
        case ReadResult::kOk:
            *bytes = std::move(buffer);
            *size = static_cast<size_t>(length);
            return FileStatus::kOk;
        case ReadResult::kOpenFailed:
            return OpenFailure(platform);
        case ReadResult::kReadFailed:
            return FileStatus::kReadFailed;
        case ReadResult::kChanged:
            break;
        }
    }
    return FileStatus::kReadFailed;
}

FileStatus ReplaceWithBackup(Platform& platform, const std::string& path, const FileInfo* opened,
                             const ContentWriter& write) {
    // 1. The file the name leads to, and no other than the one opened.
    std::string target;
    FileInfo info;
    if (!platform.Resolve(path, &target, &info)) return OpenFailure(platform);
    if (opened != nullptr && !opened->SameFile(info)) return FileStatus::kReplacedSinceOpen;

    // 2. The new file, whole and on disk, under a name of its own.
    const std::string fresh = NewFileName(target), link = BackupLinkName(path), backup = BackupName(path);
    platform.Remove(fresh);
    if (!WriteNewFile(platform, fresh, target, write)) {
        const FileStatus failure = SaveFailure(platform, FileStatus::kWriteFailed);
        platform.Remove(fresh);
        return failure;
    }

    // 3. The data file as it is becomes the backup in one step.
    platform.Remove(link);
    if (!MakeBackupLink(platform, target, link) || !platform.Rename(link, backup)) {
        const FileStatus failure = SaveFailure(platform, FileStatus::kBackupFailed);
        platform.Remove(link);
        platform.Remove(fresh);
        return failure;
    }
    // Left when the backup already was another name of the data file: a
    // rename between two names of one file does nothing.
    platform.Remove(link);

    // 4. The new file takes the data file's name in one step.
    if (!platform.Replace(fresh, target)) {
        const FileStatus failure = SaveFailure(platform, FileStatus::kReplaceFailed);
        platform.Remove(fresh);
        return failure;
    }

    // 5. The names become durable. The backup lies beside the path given,
    // which a link may have taken to another folder.
    bool durable = platform.SyncFolderOf(target);
    if (FolderOf(path) != FolderOf(target)) durable = platform.SyncFolderOf(backup) && durable;
    return durable ? FileStatus::kOk : FileStatus::kNotDurable;
}

}  // namespace veskdata
