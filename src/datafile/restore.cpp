#include "datafile/restore.h"

#include <memory>
#include <new>

#include "datafile/data_file_session.h"
#include "datafile/file_names.h"
#include "datafile/io_status.h"
#include "format/layout.h"
#include "format/verifier.h"

namespace veskdata {

namespace {

// Tries at the writer's lock while a save elsewhere replaces the file, and
// at a new temporary name when one is taken.
constexpr int kAttempts = 8;

// The first finding of the verifier, as the refusal tells it.
class FirstRefusal : public Findings {
public:
    void Refuse(size_t offset, const std::string& what) override {
        if (said.empty()) said = what + " (offset " + std::to_string(offset) + ")";
    }
    void Warn(size_t, const std::string&) override {}
    bool WantsEverything() const override { return false; }
    std::string said;
};

class Restore {
public:
    Restore(Platform& platform, std::string* detail) : p_(platform), detail_(detail) {}

    FileStatus Run(const std::string& path) {
        if (!p_.Locate(path, &where_)) return Refused(path, OpenFailure(p_.LastError()), "cannot be reached");
        backupName_ = BackupName(where_.name);
        backupShown_ = where_.folder->FullName(backupName_);
        dataShown_ = where_.folder->FullName(where_.name);
        FileStatus status = LockDataFile(path);
        // A crash between the two moves of a save where names cannot be
        // swapped leaves no data file: the backup alone takes its name.
        if (status == FileStatus::kMissing && !data_) return PutBackAlone();
        if (status == FileStatus::kOk) status = LockBackup();
        if (status == FileStatus::kOk) status = CheckBackup();
        if (status != FileStatus::kOk) return status;
        // Each name moved below is one of the two held files: no other
        // program may pin them meanwhile (Windows).
        const std::unique_ptr<NameGuard> dataGuard = data_->GuardNames();
        const std::unique_ptr<NameGuard> backupGuard = dataGuard ? backup_->GuardNames() : nullptr;
        if (!dataGuard || !backupGuard) {
            return Refused(dataGuard ? backupShown_ : dataShown_, Failure(FileStatus::kReplaceFailed),
                           "could not be moved");
        }
        if (!StillHeld()) return Replaced();
        switch (p_.SwapNames(*where_.folder, backupName_, *where_.targetFolder, where_.targetName)) {
        case Swap::kDone:
            status = CheckSwap();
            break;
        case Swap::kNotOffered:
            status = MoveWithoutSwap();
            break;
        case Swap::kFailed:
            return Refused(dataShown_, Failure(FileStatus::kReplaceFailed), "could not swap names with its backup");
        }
        if (status != FileStatus::kOk) return status;
        bool durable = p_.SyncFolder(*where_.targetFolder);
        if (where_.folder != where_.targetFolder) durable = p_.SyncFolder(*where_.folder) && durable;
        if (!durable) {
            *detail_ = dataShown_ + " is restored, but its name may not survive a power cut";
            return FileStatus::kNotDurable;
        }
        return FileStatus::kOk;
    }

private:
    // The writer's lock on the file the path leads to, taken as a
    // read-write open takes it: the names must still lead to the locked
    // file, else it is taken again on the new one.
    FileStatus LockDataFile(const std::string& path) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            data_.reset();
            if (attempt > 0 && !p_.Locate(path, &where_)) {
                return Refused(path, OpenFailure(p_.LastError()), "cannot be reached");
            }
            switch (p_.OpenToWrite(*where_.targetFolder, where_.targetName, kWriterLockByte, &data_)) {
            case LockResult::kLocked:
            case LockResult::kNoLocks:
                break;
            case LockResult::kInUse:
                *detail_ = dataShown_ + " is open for writing by another program";
                return FileStatus::kInUse;
            case LockResult::kFailed:
                return Refused(dataShown_, OpenFailure(p_.LastError()), "cannot be opened for writing");
            }
            if (Holds(*where_.targetFolder, where_.targetName, false, *data_) &&
                Holds(*where_.folder, where_.name, true, *data_)) {
                return FileStatus::kOk;
            }
        }
        *detail_ = dataShown_ + " is being replaced by another program";
        return FileStatus::kInUse;
    }

    // The backup moves to the free name of the missing data file, under its
    // own writer's lock; a file another program puts there first stays.
    FileStatus PutBackAlone() {
        const std::string missing = *detail_;
        FileStatus status = LockBackup();
        if (status == FileStatus::kOk) status = CheckBackup();
        if (status == FileStatus::kMissing) *detail_ = missing + ", and " + *detail_;
        if (status != FileStatus::kOk) return status;
        const std::unique_ptr<NameGuard> guard = backup_->GuardNames();
        if (!guard) return Refused(backupShown_, Failure(FileStatus::kReplaceFailed), "could not be moved");
        if (!Holds(*where_.folder, backupName_, false, *backup_)) return Replaced();
        if (!p_.RenameToNew(*where_.folder, backupName_, *where_.targetFolder, where_.targetName)) {
            if (p_.LastError() == IoError::kExists) return Replaced();
            return Refused(backupShown_, Failure(FileStatus::kReplaceFailed), "could not take the data file's name");
        }
        if (!p_.SyncFolder(*where_.targetFolder) ||
            (where_.folder != where_.targetFolder && !p_.SyncFolder(*where_.folder))) {
            *detail_ = dataShown_ + " is restored, but its name may not survive a power cut";
            return FileStatus::kNotDurable;
        }
        *detail_ = dataShown_ + " was missing: the backup is the data file now, and there is no backup";
        return FileStatus::kOk;
    }

    // A writer's lock of its own on the backup: no other program is writing
    // it, or saving it as a data file of its own.
    FileStatus LockBackup() {
        // Another name of the data file (a save between its two steps
        // leaves one) would meet the data file's own lock.
        FileInfo there;
        if (data_ && p_.Identify(*where_.folder, backupName_, false, &there) && there.SameFile(data_->Info())) {
            *detail_ = backupShown_ + " is the data file itself: there is no other generation to put back";
            return FileStatus::kMalformed;
        }
        switch (p_.OpenToWrite(*where_.folder, backupName_, kWriterLockByte, &backup_)) {
        case LockResult::kLocked:
        case LockResult::kNoLocks:
            break;
        case LockResult::kInUse:
            *detail_ = backupShown_ + " is open for writing by another program";
            return FileStatus::kHeldOpen;
        case LockResult::kFailed:
            return Refused(backupShown_, OpenFailure(p_.LastError()), "cannot be opened for writing");
        }
        if (data_ && backup_->Info().SameFile(data_->Info())) {
            *detail_ = backupShown_ + " is the data file itself: there is no other generation to put back";
            return FileStatus::kMalformed;
        }
        return FileStatus::kOk;
    }

    // The backup, read whole through its handle, must be a data file the
    // library reads.
    FileStatus CheckBackup() {
        const uint64_t size = backup_->Info().size;
        if (size == 0) return Refused(backupShown_, FileStatus::kMalformed, "is empty");
        if (size > kMaxFileSize) return Refused(backupShown_, FileStatus::kTooLarge, "is too large for a data file");
        std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
        if (!bytes) return Refused(backupShown_, FileStatus::kNoMemory, "is too large to read here");
        switch (backup_->ReadAll(static_cast<size_t>(size), bytes.get())) {
        case ReadResult::kOk:
            break;
        case ReadResult::kChanged:
            *detail_ = backupShown_ + " is being written by another program";
            return FileStatus::kHeldOpen;
        case ReadResult::kReadFailed:
            return Refused(backupShown_, FileStatus::kReadFailed, "could not be read");
        }
        FirstRefusal findings;
        FileLayout layout;
        try {
            if (VerifyDataFile(bytes.get(), static_cast<size_t>(size), &layout, &findings)) return FileStatus::kOk;
        } catch (const std::bad_alloc&) {
            return Refused(backupShown_, FileStatus::kNoMemory, "is too large to check here");
        }
        *detail_ = backupShown_ + " is no data file the library reads: " + findings.said;
        return FileStatus::kMalformed;
    }

    // Both names, checked at this moment, lead to the files locked.
    bool StillHeld() {
        return Holds(*where_.targetFolder, where_.targetName, false, *data_) &&
               Holds(*where_.folder, where_.name, true, *data_) &&
               Holds(*where_.folder, backupName_, false, *backup_);
    }

    // After the swap, each name must hold the other's file; a file another
    // program put at a name in the moment before is swapped back out.
    FileStatus CheckSwap() {
        if (Holds(*where_.targetFolder, where_.targetName, false, *backup_) &&
            Holds(*where_.folder, backupName_, false, *data_)) {
            return FileStatus::kOk;
        }
        p_.SwapNames(*where_.folder, backupName_, *where_.targetFolder, where_.targetName);
        return Replaced();
    }

    // Where names cannot be swapped, every move goes to a free name or
    // fails, so that a file another program puts at either name meanwhile
    // is never written over: the data file aside to a new temporary name,
    // the backup onto the data file's name, and the data file from aside
    // onto the backup's name.
    FileStatus MoveWithoutSwap() {
        const Folder& folder = *where_.targetFolder;
        const std::string& name = where_.targetName;
        std::string aside;
        bool moved = false;
        for (int attempt = 0; attempt < kAttempts && !moved; ++attempt) {
            aside = TemporaryName(name, p_.UniqueNumber());
            moved = p_.RenameToNew(folder, name, folder, aside);
            if (!moved && p_.LastError() != IoError::kExists) break;
        }
        if (!moved) {
            if (p_.LastError() == IoError::kMissing) return Replaced();
            return Refused(dataShown_, Failure(FileStatus::kReplaceFailed), "could not be moved aside");
        }
        if (!Holds(folder, aside, false, *data_)) {
            // Another program's file had taken the name: it goes back.
            if (!p_.RenameToNew(folder, aside, folder, name)) {
                *detail_ = "another program's file that stood at " + folder.FullName(name) + " is kept at " +
                           folder.FullName(aside) + "; nothing was restored";
                return FileStatus::kReplacedSinceOpen;
            }
            return Replaced();
        }
        if (!p_.RenameToNew(*where_.folder, backupName_, folder, name)) {
            const FileStatus failure = p_.LastError() == IoError::kExists ? FileStatus::kReplacedSinceOpen
                                                                          : Failure(FileStatus::kReplaceFailed);
            if (p_.RenameToNew(folder, aside, folder, name)) {
                return failure == FileStatus::kReplacedSinceOpen
                           ? Replaced()
                           : Refused(backupShown_, failure, "could not take the data file's name");
            }
            *detail_ = "another program's file took the name " + folder.FullName(name) +
                       "; the data file is kept at " + folder.FullName(aside) + " and " + backupShown_ +
                       " is unchanged";
            return FileStatus::kReplacedSinceOpen;
        }
        if (!p_.RenameToNew(folder, aside, *where_.folder, backupName_)) {
            const FileStatus failure = p_.LastError() == IoError::kExists ? FileStatus::kReplacedSinceOpen
                                                                          : Failure(FileStatus::kBackupFailed);
            *detail_ = backupShown_ + " is restored as " + dataShown_ + ", but the file it replaced could not take " +
                       backupShown_ + (failure == FileStatus::kReplacedSinceOpen ? ", which another program's file took" : "") +
                       "; it is kept at " + folder.FullName(aside);
            return failure;
        }
        return FileStatus::kOk;
    }

    bool Holds(const Folder& folder, const std::string& name, bool followLinks, const OpenFile& file) {
        FileInfo there;
        return p_.Identify(folder, name, followLinks, &there) && there.SameFile(file.Info());
    }

    FileStatus Replaced() {
        *detail_ = "another program's file took the name " + dataShown_ + " or " + backupShown_ +
                   " meanwhile; nothing was restored";
        return FileStatus::kReplacedSinceOpen;
    }

    FileStatus Refused(const std::string& shown, FileStatus status, const std::string& otherwise) {
        switch (status) {
        case FileStatus::kMissing: *detail_ = shown + " is missing"; break;
        case FileStatus::kNotRegularFile: *detail_ = shown + " is no regular file"; break;
        case FileStatus::kNoPermission: *detail_ = shown + ": this user may not do that"; break;
        case FileStatus::kReadOnlyFile: *detail_ = shown + " is read-only for this user"; break;
        case FileStatus::kNameTooLong: *detail_ = shown + ": the name is too long"; break;
        case FileStatus::kHeldOpen: *detail_ = shown + " is held open by another program"; break;
        case FileStatus::kDiskFull: *detail_ = shown + ": the disk is full"; break;
        default: *detail_ = shown + " " + otherwise; break;
        }
        return status;
    }

    FileStatus Failure(FileStatus step) const { return StepFailure(p_.LastError(), step); }

    Platform& p_;
    std::string* detail_;
    Location where_;
    std::string backupName_, backupShown_, dataShown_;
    std::unique_ptr<OpenFile> data_, backup_;
};

}  // namespace

FileStatus RestoreBackup(Platform& platform, const std::string& path, std::string* detail) {
    try {
        return Restore(platform, detail).Run(path);
    } catch (const std::bad_alloc&) {
        *detail = path + ": out of memory";
        return FileStatus::kNoMemory;
    }
}

}  // namespace veskdata
