// Locking notes
// =============
//
// A data file is held, not named. The open finds once where the path leads
// (a relative path against the current folder of that moment) and keeps the
// folder it lies in; a writer keeps the file itself open through one handle
// from the open to the close. Everything after goes by what is held: the
// file is read, copied and given its backup's name through its handle, its
// owner, bits, ACL and attributes are read from the handle, and the last
// step of a save puts the new file in place only while the name still holds
// the opened file. A name can change between two calls; a handle cannot.
//
// Names. Beside a data file f (the name given) a save uses:
//   f.old        the backup: the file that was the data file before the latest save
//   .~vesk-H-U   temporary names (file_names.h): the new file, beside F, the file
//                f leads to through symbolic links; the backup's second name, beside f
// Temporary names are unique, made new (never opened when there), and the
// library's own: no other file beside the data file is ever touched, a file
// the library did not make is never removed, and a temporary name of this
// data file left by a save cut short is removed by the next save, under the
// writer's lock. So a user's own f.new or f.tmp is safe, and no leftover can
// stand in the way of a save; only a folder, or another user's file in a
// sticky folder, at f.old can, and the open then names it.
//
// The writer's lock. One process at a time holds a data file open
// read-write. The open opens the file for writing and locks the one byte at
// kWriterLockByte, past any data. On POSIX it is an open-file-description
// write lock (F_OFD_SETLK, F_WRLCK): only a descriptor opened for writing can
// take it, so a reader cannot keep the writer out (flock, which any reader
// may take, let it), and it belongs to the open, not the process, so closing
// another descriptor of the file in this process does not drop it. On
// Windows it is LockFileEx, mandatory there, on a handle that reads only and
// shares everything: a handle that writes would keep out every reader that
// does not share writing, the usual way to open for reading. The lock is
// taken before a byte is read, whatever the file then proves to hold, and
// kept until the close; the end of the process, a crash included, releases
// it. A second read-write open finds it held and answers "in use", and its
// save is refused, so that it cannot put its empty or stale state over the
// first writer's file. The lock guards the file, not the name: after
// locking, the name must still lead to the locked file (a save may have just
// replaced it), else the lock is taken again on the new one.
// Readers take no writer's lock. They read the file the name leads to
// through one handle, which no save replaces under them; a save in place
// (below) keeps them off with two more bytes past the data: readers hold
// kReadLockByte shared while they read and keep off while kSaveLockByte is
// held; a file written while it was read is read again, for about a second.
//
// What the open checks. A read-write open answers -5 with a cause, and its
// save is refused, when the save it promises cannot happen: this process may
// not write the file (its bits, an immutable or append-only file, a
// read-only disk; found before any lock), may not make and rename names in
// the folder of f, where the backup goes, a name the save needs would be too
// long there, or something that can be neither replaced nor written stands
// at f.old (another user's f.old in a sticky folder that this process may
// write takes the backup in place, and keeps its owner). A file that holds
// the save's mark (a save in place cut short) gets f.old back first, whole,
// in place under the same rule; where f.old is no sound file, the open
// answers so, and the save is refused. An open
// that found no file refuses the save as well: a file that appeared since is
// another program's, and is never replaced.
//
// A save, in order:
//   1. f and F must still lead to the file the open locked; another
//      program's file there is never written over.
//   2. Temporary names of this data file left by a save cut short (or, on
//      Windows, a new file another program held) go; one still held stops
//      the save here.
//   3. The new file is created under a temporary name beside F, given F's
//      owner, group, permission bits, ACL and extended attributes (read from
//      the handle), written whole and pushed to disk.
//   4. A temporary name beside f becomes a second name of the opened file,
//      linked from its handle (a copy from the handle, pushed to disk, where
//      no link can be made), and is renamed onto f.old in one step: a link
//      planted at f.old is replaced, never written through.
//   5. The new file takes F's name, only while F still holds the opened file:
//      the two swap names in one step (renameat2 with RENAME_EXCHANGE), and
//      the file that came out is checked and swapped back when it is not the
//      opened one; the save then answers "replaced" and the other program's
//      file stays. On Windows ReplaceFileW, which carries F's security over.
//      Where names cannot be swapped (FUSE and network file systems), every
//      move goes to a free name or fails (renameat2 with RENAME_NOREPLACE,
//      else a link and an unlink): the opened file moves aside to a new
//      temporary name and is checked there (another program's file that had
//      taken F goes back), then the new file moves onto F, which fails when
//      another program's file took the name meanwhile; that file stays, and
//      the opened file goes back to F when F is free. For that moment F has
//      no file. Where a name can be moved neither way (no such rename, no
//      links), the file is written in place, as below.
//   Nothing a save removes is another program's: a name is removed only
//   while it holds the file the save made or opened (the swap back may
//   leave a file that took F meanwhile at the new file's name); what else is
//   found there stays, and the save's message names it.
//   6. The folders' name changes are pushed to disk.
//
// A save never changes who owns the file. Where this process cannot give
// the new file F's owner and group (a user who is not the owner), or may not
// change names beside F, the file itself is kept and written in place:
//   3'. A whole copy of the opened file, made from its handle and pushed to
//       disk, is renamed onto f.old, and the folder is pushed to disk. The
//       copy is the saver's; its group is F's where the saver may give it,
//       else its group has no rights, so it is never open to more people.
//   4'. F must still lead to the opened file. It is written over through
//       the handle as a transaction (WriteCommitted): with readers kept
//       off, the save's mark goes into the stamps' place and to disk; then
//       the new file from its start, the mark still there, cut to its new
//       length and to disk; the real stamps last, and to disk. A failed
//       write puts F back from the copy, under the same rule.
// Rights are asked again at every save: access taken away since the open
// refuses it before anything is written.
//
// What a crash leaves. Up to step 4, F and f.old are as before the save (and
// temporary names, which the next save removes). Between steps 4 and 5 f.old
// and F are the same complete file. After step 5, F is the new file and f.old
// the one it replaced. A power cut before step 6 may lose renames that were
// not yet pushed to disk, on file systems that keep renames in order
// (journaling ones do): F is then the old or the new file, and f.old the
// previous backup or the old data file, each complete. So once a save has
// completed, f.old is at every instant present and a whole generation. In
// place, a crash during step 4' may leave F part old, part new, but marked:
// no open takes it for sound, f.old is whole, on disk, and holds F as it
// was, and the next read-write open puts it back. Without swaps, a crash in
// the moment of step 5 when F has no file leaves f.old, the opened file or a
// whole copy of it, and the opened file at a temporary name.
//
// A failed save answers its cause, removes the names it made, and leaves F as
// it was; f.old is the previous backup, or F as it was when a step after the
// backup failed.
//
// On Windows other programs open files for a moment (scanners, indexers,
// preview panes), and a handle that does not share delete pins every name
// of its file: none can be moved or removed while it stays. Steps 4 and 5
// run under a guard (OpenFile::GuardNames), a handle of the save's own on F
// that may delete and shares everything, taken once the new file is
// written: from then on another program can open F, under any of its
// names, only sharing delete, and one that held it already without is
// waited out. Each step another program's handle can stand in the way of
// is tried again on its own for about a second (platform_win32.cpp) and
// then answers "held open", naming the file held; a step that has half
// happened (a replace that moved F aside and could not move the new file
// in) is finished or undone, never started again, so that F is at its name
// with its content after any failure. An f.old that another program holds
// open, sharing delete, is replaced all the same, by a rename of POSIX
// semantics or by moving it aside first; what is no file at f.old (a
// folder, a symbolic link, a junction) is moved nowhere. The new file,
// which the replace opens sharing nothing, is the one name another program
// can keep a failed save from removing: the next save removes it first, or
// stops while it is still held, so that no more than one is ever left. The
// path is made canonical once at the open (no trailing dots or spaces), so
// f.old lies beside the file it backs up.
//
// The close lets the handle go, which releases the lock, and the folders.
#include "datafile/data_file_session.h"

#include <algorithm>
#include <new>
#include <utility>

#include "datafile/file_names.h"
#include "datafile/io_status.h"
#include "datafile/file_stamp.h"
#include "datafile/loader.h"
#include "datafile/saver.h"
#include "format/header_codec.h"
#include "format/layout.h"
#include "format/verifier.h"

namespace veskdata {

namespace {

// A save elsewhere replaces the file in one step, and a writer in place
// writes for a moment: a few tries always find it between two of them.
constexpr int kAttempts = 8;
// Tries at a new temporary name when one is taken.
constexpr int kNameAttempts = 8;
// A reader meets a save in place for as long as it writes: it tries again
// for about a second, as the waits of a save do, and a writer waits as long
// for the readers already reading.
constexpr int kReadTries = 100;
constexpr unsigned kReadPause = 10;
constexpr int kWaitTries = 1000;
constexpr unsigned kWaitPause = 1;

// Adds what more there is to say to *detail, after what it said already.
void Tell(std::string* detail, const std::string& more) {
    if (!detail->empty()) *detail += "; ";
    *detail += more;
}

// What a save says of a file that another program's handle kept it from
// moving or removing.
std::string HeldOpen(const std::string& fullName) { return fullName + " is held open by another program"; }

// Passes what is written on to a file written over in place, with the
// save's mark in the place of the stamps, which it keeps to be written
// last; and counts it, so that the file can be cut to what was written.
class MarkingFile : public WritableFile {
public:
    explicit MarkingFile(WritableFile* file) : file_(file) {}
    bool Append(const uint8_t* data, size_t n) override {
        constexpr uint64_t kMarkEnd = kSaveMarkerOffset + kSaveMarkerSize;
        while (n > 0) {
            const uint8_t* from = data;
            size_t piece = n;
            if (written_ < kSaveMarkerOffset) {
                piece = static_cast<size_t>(std::min<uint64_t>(n, kSaveMarkerOffset - written_));
            } else if (written_ < kMarkEnd) {
                const size_t at = static_cast<size_t>(written_ - kSaveMarkerOffset);
                piece = std::min(n, kSaveMarkerSize - at);
                std::copy(data, data + piece, stamps_ + at);
                from = kSaveMarker + at;
            }
            if (!file_->Append(from, piece)) return false;
            written_ += piece;
            data += piece;
            n -= piece;
        }
        return true;
    }
    bool Sync() override { return file_->Sync(); }
    bool Close() override { return file_->Close(); }
    uint64_t written() const { return written_; }
    // Whether the mark went in, and the bytes it stands for.
    bool marked() const { return written_ >= kSaveMarkerOffset + kSaveMarkerSize; }
    const uint8_t* stamps() const { return stamps_; }

private:
    WritableFile* file_;
    uint64_t written_ = 0;
    uint8_t stamps_[kSaveMarkerSize] = {};
};

// Keeps readers away from a file while it is written in place: the save's
// byte, then the readers' byte once the readers reading have let go. A file
// system without locks leaves the mark alone to tell them.
class ReadersAway {
public:
    explicit ReadersAway(OpenFile& file) : file_(file) {
        const LockResult save = file.LockByte(kSaveLockByte, true);
        if (save == LockResult::kNoLocks) {
            away_ = true;
            return;
        }
        if (save != LockResult::kLocked) return;
        saveHeld_ = true;
        for (int attempt = 0; attempt < kWaitTries; ++attempt) {
            if (attempt > 0) PauseBriefly(kWaitPause);
            const LockResult reading = file.LockByte(kReadLockByte, true);
            if (reading == LockResult::kInUse) continue;
            readHeld_ = reading == LockResult::kLocked;
            away_ = reading != LockResult::kFailed;
            return;
        }
    }
    ~ReadersAway() {
        if (readHeld_) file_.UnlockByte(kReadLockByte);
        if (saveHeld_) file_.UnlockByte(kSaveLockByte);
    }
    ReadersAway(const ReadersAway&) = delete;
    ReadersAway& operator=(const ReadersAway&) = delete;
    bool away() const { return away_; }

private:
    OpenFile& file_;
    bool saveHeld_ = false;
    bool readHeld_ = false;
    bool away_ = false;
};

}  // namespace

// ---- open ----

FileStatus DataFileSession::Open(Platform& platform, const std::string& path, bool writable,
                                 FileContents* contents, std::string* detail) {
    Close();
    platform_ = &platform;
    try {
        // A reader keeps nothing: it reads the file the path leads to now.
        if (!writable) return OpenToRead(path, contents, detail);
        if (!platform.Locate(path, &where_)) {
            refused_ = OpenFailure(platform.LastError());
            return refused_;
        }
        return OpenAsWriter(path, contents, detail);
    } catch (const std::bad_alloc&) {
        if (writable && !held_) refused_ = FileStatus::kNoMemory;
        return FileStatus::kNoMemory;
    }
}

// One handle, read whole: a save elsewhere replaces the name, never the file
// this handle holds.
FileStatus DataFileSession::OpenToRead(const std::string& path, FileContents* contents, std::string* detail) {
    std::unique_ptr<OpenFile> file = platform_->OpenToRead(path);
    if (!file) return OpenFailure(platform_->LastError());
    return Load(*file, contents, detail);
}

FileStatus DataFileSession::OpenAsWriter(const std::string& path, FileContents* contents, std::string* detail) {
    FileStatus status = TakeWriterLock(path);
    if (status == FileStatus::kOk) status = CheckRights(detail);
    if (status != FileStatus::kOk) {
        // Nothing held: a save could only replace a file this open never read.
        held_.reset();
        refused_ = status;
        refusedDetail_ = *detail;
        return status;
    }
    status = Load(*held_, contents, detail);
    if (status == FileStatus::kInterruptedSave) {
        // A part-written file is never a save's backup: f.old, whole, stays.
        held_.reset();
        refused_ = status;
        refusedDetail_ = *detail;
    }
    return status;
}

// The lock lies on the file the path leads to; the names must still lead to
// it once it is taken, else a save elsewhere has just replaced the file (or
// a link was turned elsewhere) and the lock is taken again on the new one.
FileStatus DataFileSession::TakeWriterLock(const std::string& path) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        held_.reset();
        if (attempt > 0 && !platform_->Locate(path, &where_)) return OpenFailure(platform_->LastError());
        switch (platform_->OpenToWrite(*where_.targetFolder, where_.targetName, kWriterLockByte, &held_)) {
        case LockResult::kLocked:
        case LockResult::kNoLocks:
            break;
        case LockResult::kInUse:
            return FileStatus::kInUse;
        case LockResult::kFailed:
            return OpenFailure(platform_->LastError());
        }
        if (StillTheOpenedFile() == FileStatus::kOk) return FileStatus::kOk;
    }
    return FileStatus::kInUse;
}

FileStatus DataFileSession::CheckRights(std::string* detail) {
    const Folder& folder = *where_.folder;
    const std::string backup = BackupName(where_.name);
    if (platform_->MayChangeNames(folder) == Allowed::kNo) {
        *detail = "this user may not make or rename files in " + folder.Path() + ", where the backup goes";
        return FileStatus::kNoPermission;
    }
    if (!folder.CanHoldName(backup) || !folder.CanHoldName(TemporaryName(where_.name, 0)) ||
        !where_.targetFolder->CanHoldName(TemporaryName(where_.targetName, 0))) {
        *detail = folder.FullName(backup) + " would be too long for the file system";
        return FileStatus::kNameTooLong;
    }
    if (platform_->MayReplace(folder, backup) == Allowed::kNo) {
        FileInfo there;
        if (!platform_->Identify(folder, backup, false, &there) && platform_->LastError() == IoError::kNotRegular) {
            *detail = folder.FullName(backup) + " is in the way: it is no file";
            return FileStatus::kBackupFailed;
        }
        // Another user's, in a folder that lets only its owner replace it:
        // the backup is written into it where this process may write it
        // (another writer of it stops only the save, which names it).
        std::unique_ptr<OpenFile> writable;
        const LockResult opened = platform_->OpenToWrite(folder, backup, kWriterLockByte, &writable);
        if (opened == LockResult::kFailed) {
            *detail = folder.FullName(backup) +
                      " belongs to another user who does not let this user write it, and the folder lets only its "
                      "owner replace it";
            return FileStatus::kNoPermission;
        }
        backupInPlace_ = true;
    }
    // A folder beside the file the path leads to where this process may make
    // no names: the file is written in place.
    inPlace_ = where_.targetFolder != where_.folder && platform_->MayChangeNames(*where_.targetFolder) == Allowed::kNo;
    return FileStatus::kOk;
}

// Reads the whole file through its handle in one request and parses it. A
// file a save writes in place is read again until the save is done: a
// reader stays off while a writer holds the save's byte, holds the readers'
// byte while it reads, and reads again where the file changed meanwhile. A
// file that holds the save's mark with no writer left was cut short: its
// writer puts the backup back, a reader answers so.
FileStatus DataFileSession::Load(OpenFile& file, FileContents* contents, std::string* detail) {
    // The writer's open holds the writer's lock: no other writer saves.
    const bool writer = &file == held_.get();
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        if (attempt > 0) PauseBriefly(kReadPause);
        bool reading = false;
        if (!writer) {
            if (file.HeldElsewhere(kSaveLockByte)) continue;
            const LockResult lock = file.LockByte(kReadLockByte, false);
            if (lock == LockResult::kInUse) continue;
            reading = lock == LockResult::kLocked;
        }
        std::unique_ptr<uint8_t[]> bytes;
        size_t length = 0;
        const FileStatus read = ReadWhole(file, &bytes, &length);
        if (reading) file.UnlockByte(kReadLockByte);
        if (read == FileStatus::kSaveUnderWay) continue;
        if (read != FileStatus::kOk) return read;
        if (HasSaveMarker(bytes.get(), length)) {
            if (!writer) {
                // A writer still holding the file may be the one writing it.
                if (file.HeldElsewhere(kWriterLockByte)) continue;
                return FileStatus::kInterruptedSave;
            }
            const FileStatus putBack = PutBackInterrupted(detail);
            if (putBack != FileStatus::kOk) return putBack;
            continue;
        }
        return ParseDataFile(std::move(bytes), length, contents, detail) ? FileStatus::kOk : FileStatus::kMalformed;
    }
    return FileStatus::kSaveUnderWay;
}

// The whole file as it is now; kSaveUnderWay where it changed while it was
// read.
FileStatus DataFileSession::ReadWhole(OpenFile& file, std::unique_ptr<uint8_t[]>* bytes, size_t* length) {
    uint64_t size = 0;
    if (!file.Size(&size)) return FileStatus::kReadFailed;
    if (size == 0) return FileStatus::kEmpty;
    if (size > kMaxFileSize) return FileStatus::kTooLarge;
    bytes->reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!*bytes) return FileStatus::kNoMemory;
    *length = static_cast<size_t>(size);
    switch (file.ReadAll(*length, bytes->get())) {
    case ReadResult::kOk: return FileStatus::kOk;
    case ReadResult::kReadFailed: return FileStatus::kReadFailed;
    case ReadResult::kChanged: break;
    }
    return FileStatus::kSaveUnderWay;
}

// A save in place was cut short (no other writer holds the file): f.old is
// the file as it was before that save, whole, and goes back in its place,
// under the same rule as the save, so that a cut here leaves the mark too.
FileStatus DataFileSession::PutBackInterrupted(std::string* detail) {
    const std::string backupName = where_.folder->FullName(BackupName(where_.name));
    const std::string cutShort = "a save cut short left " + where_.folder->FullName(where_.name) + " part written; ";
    // The file at f.old itself, never one a link planted there leads to.
    FileInfo named;
    std::unique_ptr<OpenFile> copy = platform_->OpenToRead(backupName);
    if (!copy || copy->Info().SameFile(held_->Info()) ||
        !platform_->Identify(*where_.folder, BackupName(where_.name), false, &named) ||
        !named.SameFile(copy->Info())) {
        *detail = cutShort + backupName + " cannot be read to put it back";
        return FileStatus::kInterruptedSave;
    }
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
    FileLayout layout;
    if (ReadWhole(*copy, &bytes, &length) != FileStatus::kOk || !VerifyDataFile(bytes.get(), length, &layout)) {
        *detail = cutShort + backupName + " is no sound data file to put back";
        return FileStatus::kInterruptedSave;
    }
    bool touched = false;
    const FileStatus put = WriteCommitted(*held_, [&](WritableFile& out) { return out.Append(bytes.get(), length); },
                                          &touched);
    if (put != FileStatus::kOk) {
        *detail = cutShort + "putting " + backupName + " back failed";
        return FileStatus::kInterruptedSave;
    }
    *detail = "a save cut short had left the file part written; restored from " + backupName;
    return FileStatus::kOk;
}

// Writes file over in place so that no open takes it for sound before the
// last write: the mark goes into the stamps' place and to disk before any
// other byte changes; then everything, with the mark still there, cut to
// its length and on disk; the real stamps last, on disk. Readers are kept
// away meanwhile. *touched says whether a byte of file was written.
FileStatus DataFileSession::WriteCommitted(OpenFile& file, const ContentWriter& write, bool* touched) {
    *touched = false;
    const ReadersAway readers(file);
    if (!readers.away()) return FileStatus::kHeldOpen;
    std::unique_ptr<WritableFile> out = file.Overwrite();
    if (!out) return Failure(FileStatus::kWriteFailed);
    *touched = true;
    if (!file.WriteAt(kSaveMarkerOffset, kSaveMarker, kSaveMarkerSize) || !out->Sync()) {
        return Failure(FileStatus::kWriteFailed);
    }
    MarkingFile marked(out.get());
    if (!write(marked) || !file.Truncate(marked.written()) || !out->Sync()) return Failure(FileStatus::kWriteFailed);
    if (marked.marked() && (!file.WriteAt(kSaveMarkerOffset, marked.stamps(), kSaveMarkerSize) || !out->Sync())) {
        return Failure(FileStatus::kWriteFailed);
    }
    return FileStatus::kOk;
}

// ---- save ----

FileStatus DataFileSession::Save(const FileContents& contents, std::string* detail) {
    if (!SaveFits(contents.Counts(), contents.colorTable.size(), contents.colorCount())) return FileStatus::kNoRoom;
    if (refused_ == FileStatus::kMissing) {
        // No file at the open: one there now is another program's.
        FileInfo appeared;
        if (!where_.folder) return FileStatus::kMissing;
        const bool there = platform_->Identify(*where_.folder, where_.name, true, &appeared) ||
                           platform_->LastError() != IoError::kMissing;
        return there ? FileStatus::kReplacedSinceOpen : FileStatus::kMissing;
    }
    if (refused_ != FileStatus::kOk) {
        *detail = refusedDetail_;
        return refused_;
    }
    if (!held_) return FileStatus::kCannotOpen;
    try {
        const FileStatus still = StillTheOpenedFile();
        if (still != FileStatus::kOk) return still;
        // Rights are asked again: the owner may have taken them away since
        // the open, and the handle, opened for writing, would not tell.
        if (held_->MayWriteNow() == Allowed::kNo) {
            *detail = "this user may no longer write " + where_.targetFolder->FullName(where_.targetName);
            return FileStatus::kNoPermission;
        }
        FileStatus cleared = RemoveLeftovers(*where_.folder, where_.name, detail);
        if (cleared == FileStatus::kOk &&
            (where_.targetFolder != where_.folder || where_.targetName != where_.name)) {
            cleared = RemoveLeftovers(*where_.targetFolder, where_.targetName, detail);
        }
        if (cleared != FileStatus::kOk) return cleared;
        const FileParts parts = SavedParts(contents, FileStamp(platform_->LocalNow()));
        const ContentWriter write = [&](WritableFile& file) {
            try {
                return WriteDataFile(parts, [&](const uint8_t* data, size_t n) { return file.Append(data, n); });
            } catch (const std::bad_alloc&) {
                return false;
            }
        };
        if (!inPlace_) {
            std::string freshName;
            std::unique_ptr<WritableFile> fresh = CreateTemporary(*where_.targetFolder, where_.targetName, &freshName);
            if (!fresh) return Failure(FileStatus::kWriteFailed);
            if (platform_->CarryAccess(*held_, fresh.get(), Owner::kKeep)) {
                return ReplaceWithBackup(std::move(fresh), freshName, write, detail);
            }
            // Not this process's to give away: the file is kept, and written
            // in place.
            const IoError why = platform_->LastError();
            const FileStatus failure = Failure(FileStatus::kWriteFailed);
            fresh.reset();
            platform_->Remove(*where_.targetFolder, freshName);
            if (why != IoError::kNoPermission) return failure;
        }
        return RewriteInPlace(write, detail);
    } catch (const std::bad_alloc&) {
        return FileStatus::kNoMemory;
    }
}

FileStatus DataFileSession::StillTheOpenedFile() {
    FileInfo named;
    if (!platform_->Identify(*where_.targetFolder, where_.targetName, false, &named)) {
        return platform_->LastError() == IoError::kMissing ? FileStatus::kMissing : FileStatus::kReplacedSinceOpen;
    }
    if (!named.SameFile(held_->Info())) return FileStatus::kReplacedSinceOpen;
    if (where_.targetFolder != where_.folder || where_.targetName != where_.name) {
        // The name given, through its links.
        if (!platform_->Identify(*where_.folder, where_.name, true, &named)) {
            return platform_->LastError() == IoError::kMissing ? FileStatus::kMissing
                                                                : FileStatus::kReplacedSinceOpen;
        }
        if (!named.SameFile(held_->Info())) return FileStatus::kReplacedSinceOpen;
    }
    return FileStatus::kOk;
}

// Only regular files under this data file's temporary names: the library's
// own, left by a save cut short or by a failed save whose new file another
// program held, which no other writer can be making now. One that another
// program still holds stops the save before it makes a name, so that a
// folder never gathers more than one.
FileStatus DataFileSession::RemoveLeftovers(const Folder& folder, const std::string& dataName,
                                            std::string* detail) {
    for (const std::string& name : platform_->ListNames(folder, TemporaryPrefix(dataName))) {
        FileInfo info;
        if (IsTemporaryOf(name, dataName) && platform_->Identify(folder, name, false, &info) &&
            !platform_->Remove(folder, name) && platform_->LastError() == IoError::kHeldOpen) {
            *detail = "a file an earlier save left, " + HeldOpen(folder.FullName(name));
            return FileStatus::kHeldOpen;
        }
    }
    return FileStatus::kOk;
}

std::unique_ptr<WritableFile> DataFileSession::CreateTemporary(const Folder& folder, const std::string& dataName,
                                                               std::string* name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        *name = TemporaryName(dataName, platform_->UniqueNumber());
        std::unique_ptr<WritableFile> file = platform_->CreateNew(folder, *name);
        if (file || platform_->LastError() != IoError::kExists) return file;
    }
    return nullptr;
}

FileStatus DataFileSession::ReplaceWithBackup(std::unique_ptr<WritableFile> fresh, const std::string& freshName,
                                              const ContentWriter& write, std::string* detail) {
    const Folder& targetFolder = *where_.targetFolder;
    // 3. The new file, whole and on disk, under a name of its own. A failed
    // write's cause is taken before the close, which has a cause of its own.
    FileStatus written = write(*fresh) && fresh->Sync() ? FileStatus::kOk : Failure(FileStatus::kWriteFailed);
    if (!fresh->Close() && written == FileStatus::kOk) written = Failure(FileStatus::kWriteFailed);
    fresh.reset();
    if (written != FileStatus::kOk) {
        platform_->Remove(targetFolder, freshName);
        return written;
    }

    // Which file the new one is, so that it is removed only while its name
    // still holds it.
    FileInfo made;
    if (!platform_->Identify(targetFolder, freshName, false, &made)) {
        const FileStatus failure = Failure(FileStatus::kWriteFailed);
        platform_->Remove(targetFolder, freshName);
        return failure;
    }

    // Steps 4 and 5 move names of the opened file: no other program may pin
    // them meanwhile.
    const std::unique_ptr<NameGuard> guard = held_->GuardNames();
    if (!guard) {
        const FileStatus failure = platform_->LastError() == IoError::kMissing ? FileStatus::kReplacedSinceOpen
                                                                                : Failure(FileStatus::kReplaceFailed);
        if (failure == FileStatus::kHeldOpen) *detail = HeldOpen(targetFolder.FullName(where_.targetName));
        RemoveOwn(targetFolder, freshName, made, detail);
        return failure;
    }

    // 4. The opened file becomes the backup in one step (or is copied into
    // a backup that keeps its owner).
    FileInfo backup;
    const FileStatus backedUp =
        backupInPlace_ ? WriteBackupInPlace(&backup, detail) : MakeBackup(Backup::kLinkOrCopy, &backup, detail);
    if (backedUp != FileStatus::kOk) {
        RemoveOwn(targetFolder, freshName, made, detail);
        return backedUp;
    }

    // 5. The new file takes the name, while the name holds the opened file.
    const std::string aside = TemporaryName(where_.targetName, platform_->UniqueNumber());
    switch (platform_->ReplaceOpened(targetFolder, freshName, where_.targetName, *held_, aside)) {
    case Exchange::kDone:
        break;
    case Exchange::kReplaced:
        // The name came back to the other program's file; a file that took
        // the name in the moment between the swap and the swap back is now
        // at the new file's name, and stays there.
        RemoveOwn(targetFolder, freshName, made, detail);
        return FileStatus::kReplacedSinceOpen;
    case Exchange::kNoSwap: {
        bool noFreeNames = false;
        const FileStatus moved = MoveInWithoutSwap(freshName, made, backup, &noFreeNames, detail);
        // A file system that can neither swap names nor move one only to a
        // free name: nothing has moved, and the file is written in place.
        if (noFreeNames) return RewriteInPlace(write, detail);
        if (moved != FileStatus::kOk) return moved;
        break;
    }
    case Exchange::kFailed: {
        // With the opened file's names guarded, only the new file can be held.
        const FileStatus failure = Failure(FileStatus::kReplaceFailed);
        if (failure == FileStatus::kHeldOpen) *detail = "the new file " + HeldOpen(targetFolder.FullName(freshName));
        RemoveOwn(targetFolder, freshName, made, detail);
        return failure;
    }
    }

    // 6. The names become durable: the backup's folder too, where a link
    // took the data file elsewhere.
    bool durable = platform_->SyncFolder(targetFolder);
    if (where_.folder != where_.targetFolder) durable = platform_->SyncFolder(*where_.folder) && durable;
    return durable ? FileStatus::kOk : FileStatus::kNotDurable;
}

// Step 5 where the file system cannot swap two names: every move goes to a
// name that is free, or fails, so that a file another program puts at the
// data file's name in the meantime is never written over. The opened file
// moves aside to a new name, is checked to be the opened one, and the new
// file moves onto the name it left.
FileStatus DataFileSession::MoveInWithoutSwap(const std::string& freshName, const FileInfo& made,
                                              const FileInfo& backup, bool* noFreeNames, std::string* detail) {
    const Folder& folder = *where_.targetFolder;
    const std::string& name = where_.targetName;
    std::string aside;
    bool movedAside = false;
    for (int attempt = 0; attempt < kNameAttempts && !movedAside; ++attempt) {
        aside = TemporaryName(name, platform_->UniqueNumber());
        movedAside = platform_->RenameToNew(folder, name, folder, aside);
        if (!movedAside && platform_->LastError() != IoError::kExists) break;
    }
    if (!movedAside) {
        const IoError why = platform_->LastError();
        const FileStatus failure =
            why == IoError::kMissing ? FileStatus::kReplacedSinceOpen : Failure(FileStatus::kReplaceFailed);
        RemoveOwn(folder, freshName, made, detail);
        *noFreeNames = why == IoError::kNoLinks;
        return failure;
    }
    FileInfo out;
    if (!platform_->Identify(folder, aside, false, &out) || !out.SameFile(held_->Info())) {
        // Another program's file had taken the name: it goes back, unless
        // yet another took the name meanwhile.
        if (!platform_->RenameToNew(folder, aside, folder, name)) {
            Tell(detail, "another program's file stood at " + folder.FullName(name));
            KeepTheirs(folder, aside, detail);
        }
        RemoveOwn(folder, freshName, made, detail);
        return FileStatus::kReplacedSinceOpen;
    }
    if (!platform_->RenameToNew(folder, freshName, folder, name)) {
        // Another program's file took the free name (it stays), or the move
        // failed and the opened file goes back to its name.
        const bool taken = platform_->LastError() == IoError::kExists;
        const FileStatus failure = taken ? FileStatus::kReplacedSinceOpen : Failure(FileStatus::kReplaceFailed);
        if (!platform_->RenameToNew(folder, aside, folder, name)) {
            // The backup is the opened file itself, or a copy of it: the
            // spare name goes only in the first case.
            if (!backup.SameFile(held_->Info()) || !RemoveOwn(folder, aside, held_->Info(), detail)) {
                Tell(detail, "the data file as the open read it is kept at " + folder.FullName(aside));
            }
        }
        RemoveOwn(folder, freshName, made, detail);
        return failure;
    }
    // The opened file's spare name, or its last one where the backup is a
    // copy of it: the save replaces it either way.
    RemoveOwn(folder, aside, held_->Info(), detail);
    return FileStatus::kOk;
}

// Removes name only while it holds the file this save made or held, as
// *ours says; another file found there stays, and *detail names it.
bool DataFileSession::RemoveOwn(const Folder& folder, const std::string& name, const FileInfo& ours,
                                std::string* detail) {
    FileInfo there;
    if (!platform_->Identify(folder, name, false, &there)) {
        if (platform_->LastError() == IoError::kMissing) return true;
        Tell(detail, "something that is no file of this save's is left at " + folder.FullName(name));
        return false;
    }
    if (!there.SameFile(ours)) {
        KeepTheirs(folder, name, detail);
        return false;
    }
    return platform_->Remove(folder, name);
}

// Another program's file at one of this save's temporary names (a swap back
// or a move aside put it there) moves on to a name of its own, which no
// later save's sweep of leftovers touches; where it cannot, it stays. Either
// way *detail names where it is.
void DataFileSession::KeepTheirs(const Folder& folder, const std::string& name, std::string* detail) {
    std::string kept = name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = KeptName(where_.targetName, platform_->UniqueNumber());
        if (platform_->RenameToNew(folder, name, folder, candidate)) {
            kept = candidate;
            break;
        }
        if (platform_->LastError() != IoError::kExists) break;
    }
    Tell(detail, "another program's file is kept at " + folder.FullName(kept));
}

// f.old becomes the opened file (a second name of it), or a whole copy of
// it where no link can be made or how asks for one; *made is the file f.old
// then holds.
FileStatus DataFileSession::MakeBackup(Backup how, FileInfo* made, std::string* detail) {
    const bool copy = how == Backup::kCopy;
    const Folder& folder = *where_.folder;
    std::string name;
    bool linked = false;
    for (int attempt = 0; !copy && attempt < kNameAttempts; ++attempt) {
        name = TemporaryName(where_.name, platform_->UniqueNumber());
        linked = held_->LinkAs(folder, name);
        if (linked || platform_->LastError() != IoError::kExists) break;
    }
    if (!linked) {
        if (!copy && platform_->LastError() == IoError::kMissing) return FileStatus::kReplacedSinceOpen;
        if (!copy && platform_->LastError() != IoError::kNoLinks) return Failure(FileStatus::kBackupFailed);
        std::unique_ptr<WritableFile> file = CreateTemporary(folder, where_.name, &name);
        if (!file) return Failure(FileStatus::kBackupFailed);
        // The copy keeps the owner where the data file's new version does,
        // and is the saver's where it is written in place.
        bool given = platform_->CarryAccess(*held_, file.get(), copy ? Owner::kSaver : Owner::kKeep);
        if (!given && !copy && platform_->LastError() == IoError::kNoPermission) {
            given = platform_->CarryAccess(*held_, file.get(), Owner::kSaver);
        }
        FileStatus copied = given && held_->CopyTo(file.get()) && file->Sync() ? FileStatus::kOk
                                                                                : Failure(FileStatus::kBackupFailed);
        if (!file->Close() && copied == FileStatus::kOk) copied = Failure(FileStatus::kBackupFailed);
        file.reset();
        if (copied != FileStatus::kOk) {
            platform_->Remove(folder, name);
            return copied;
        }
    }
    const std::string aside = TemporaryName(where_.name, platform_->UniqueNumber());
    if (!platform_->Identify(folder, name, false, made) ||
        !platform_->Rename(folder, name, folder, BackupName(where_.name), aside)) {
        const FileStatus failure = Failure(FileStatus::kBackupFailed);
        const std::string backupName = folder.FullName(BackupName(where_.name));
        if (failure == FileStatus::kHeldOpen) {
            *detail = HeldOpen(backupName);
        } else if (platform_->LastError() == IoError::kNotRegular) {
            *detail = backupName + " is in the way: it is no file";
        } else {
            *detail = backupName + " could not be replaced";
        }
        platform_->Remove(folder, name);
        return failure;
    }
    // Left when the backup already was another name of the data file: a
    // rename between two names of one file does nothing.
    if (linked) platform_->Remove(folder, name);
    return FileStatus::kOk;
}

FileStatus DataFileSession::RewriteInPlace(const ContentWriter& write, std::string* detail) {
    // 3'. The backup as a whole copy, with its name, on disk first.
    FileInfo backup;
    const FileStatus backedUp =
        backupInPlace_ ? WriteBackupInPlace(&backup, detail) : MakeBackup(Backup::kCopy, &backup, detail);
    if (backedUp != FileStatus::kOk) return backedUp;
    if (!platform_->SyncFolder(*where_.folder)) return Failure(FileStatus::kBackupFailed);

    // 4'. The file itself, written over through its handle, under the mark.
    const FileStatus still = StillTheOpenedFile();
    if (still != FileStatus::kOk) return still;
    bool touched = false;
    const FileStatus written = WriteCommitted(*held_, write, &touched);
    if (written == FileStatus::kOk) return FileStatus::kOk;
    const std::string file = where_.targetFolder->FullName(where_.targetName);
    if (!touched) {
        if (written == FileStatus::kHeldOpen) *detail = "readers kept " + file + " busy";
        return written;
    }
    if (!PutBackFromBackup(backup)) {
        *detail = file + " is left part written, and marked so; " +
                  where_.folder->FullName(BackupName(where_.name)) +
                  " holds it whole, and the next read-write open puts it back";
    }
    return written;
}

// The data file as it was, from the copy just made as its backup, when the
// backup still is that copy.
bool DataFileSession::PutBackFromBackup(const FileInfo& backup) {
    std::unique_ptr<OpenFile> copy = platform_->OpenToRead(where_.folder->FullName(BackupName(where_.name)));
    if (!copy || !copy->Info().SameFile(backup)) return false;
    bool touched = false;
    return WriteCommitted(*held_, [&](WritableFile& out) { return copy->CopyTo(&out); }, &touched) ==
           FileStatus::kOk;
}

// f.old, another user's that this process may write, takes a whole copy of
// the opened file in place, under the same rule as a file written in place:
// until its last write it holds the mark, and is no backup anyone trusts.
FileStatus DataFileSession::WriteBackupInPlace(FileInfo* made, std::string* detail) {
    const std::string name = BackupName(where_.name);
    std::unique_ptr<OpenFile> backup;
    switch (platform_->OpenToWrite(*where_.folder, name, kWriterLockByte, &backup)) {
    case LockResult::kLocked:
    case LockResult::kNoLocks:
        break;
    case LockResult::kInUse:
        *detail = where_.folder->FullName(name) + " is open for writing in another program";
        return FileStatus::kBackupFailed;
    case LockResult::kFailed:
        *detail = where_.folder->FullName(name) + " could not be written";
        return Failure(FileStatus::kBackupFailed);
    }
    *made = backup->Info();
    bool touched = false;
    const FileStatus written =
        WriteCommitted(*backup, [&](WritableFile& out) { return held_->CopyTo(&out); }, &touched);
    if (written == FileStatus::kOk) return FileStatus::kOk;
    *detail = where_.folder->FullName(name) + " could not be written";
    return written == FileStatus::kHeldOpen ? written : Failure(FileStatus::kBackupFailed);
}

// Why a step of a save failed: what the system said where it names a cause
// the host can act on, else the step's own failure.
FileStatus DataFileSession::Failure(FileStatus step) const { return StepFailure(platform_->LastError(), step); }

// ---- close ----

void DataFileSession::Close() {
    held_.reset();
    where_ = Location();
    refused_ = FileStatus::kOk;
    refusedDetail_.clear();
    inPlace_ = false;
    backupInPlace_ = false;
    platform_ = nullptr;
}

}  // namespace veskdata
