// The data file a host holds open, from VeskOpen to VeskClose: where it lies,
// found once at the open; the handle it was read through and, for a writer,
// the writer's lock on it; and the rule for when its save is refused. The
// locking notes at the top of data_file_session.cpp tell the whole protocol:
// open, save and close, across processes, users and crashes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "content/file_contents.h"
#include "datafile/file_status.h"
#include "format/layout.h"
#include "platform/platform.h"

namespace veskdata {

// The writer's lock lies on the first byte no data file reaches: a file
// holds at most kMaxFileSize bytes, so its last byte is at kMaxFileSize - 1.
// Where locks are mandatory, a lock on the data would stop readers.
constexpr uint64_t kWriterLockByte = kMaxFileSize;
// A writer holds the save's byte exclusively while it writes the file in
// place, from before its first write to after its last, so that readers
// stay away; a reader holds the readers' byte shared while it reads, and
// the writer waits for the last one to let go before it writes. Readers
// look at the save's byte first, so that a stream of them cannot keep a
// waiting writer out.
constexpr uint64_t kSaveLockByte = kMaxFileSize + 1;
constexpr uint64_t kReadLockByte = kMaxFileSize + 2;

class DataFileSession {
public:
    DataFileSession() = default;
    ~DataFileSession() { Close(); }
    DataFileSession(const DataFileSession&) = delete;
    DataFileSession& operator=(const DataFileSession&) = delete;

    // Opens the data file at path and loads it into *contents, which changes
    // only on kOk. A read-write open holds the file and its writer's lock
    // from here to the close whatever the file proves to hold (also when it
    // is empty or malformed). A failure that leaves nothing held refuses the
    // save. *detail says more where there is more to say: where a file is
    // malformed, which name or folder stands in the way; after kOk, what the
    // open did besides reading (a backup put back), else nothing.
    FileStatus Open(Platform& platform, const std::string& path, bool writable, FileContents* contents,
                    std::string* detail);

    // Saves contents in the place of the file the open read, keeping that
    // file as the backup. kNoRoom, before any file is touched, when the
    // contents do not fit the format; the open's cause when the open refused
    // the save.
    FileStatus Save(const FileContents& contents, std::string* detail);

    // Lets the file go: the handle, which releases the lock, and the folders.
    void Close();

private:
    using ContentWriter = std::function<bool(WritableFile&)>;

    FileStatus OpenToRead(const std::string& path, FileContents* contents, std::string* detail);
    FileStatus OpenAsWriter(const std::string& path, FileContents* contents, std::string* detail);
    FileStatus TakeWriterLock(const std::string& path);
    FileStatus CheckRights(std::string* detail);
    FileStatus Load(OpenFile& file, FileContents* contents, std::string* detail);
    FileStatus ReadWhole(OpenFile& file, std::unique_ptr<uint8_t[]>* bytes, size_t* length);
    FileStatus PutBackInterrupted(std::string* detail);
    FileStatus WriteCommitted(OpenFile& file, const ContentWriter& write, bool* touched);
    FileStatus WriteBackupInPlace(FileInfo* made, std::string* detail);

    FileStatus StillTheOpenedFile();
    FileStatus RemoveLeftovers(const Folder& folder, const std::string& dataName, std::string* detail);
    std::unique_ptr<WritableFile> CreateTemporary(const Folder& folder, const std::string& dataName,
                                                  std::string* name);
    FileStatus ReplaceWithBackup(std::unique_ptr<WritableFile> fresh, const std::string& freshName,
                                 const ContentWriter& write, std::string* detail);
    FileStatus MoveInWithoutSwap(const std::string& freshName, const FileInfo& made, const FileInfo& backup,
                                 bool* noFreeNames, std::string* detail);
    bool RemoveOwn(const Folder& folder, const std::string& name, const FileInfo& ours, std::string* detail);
    void KeepTheirs(const Folder& folder, const std::string& name, std::string* detail);
    // How the backup is made: as a second name of the opened file where the
    // file system allows one, else as a copy; or always as a whole copy,
    // before the file itself is written over.
    enum class Backup { kLinkOrCopy, kCopy };
    FileStatus MakeBackup(Backup how, FileInfo* made, std::string* detail);
    FileStatus RewriteInPlace(const ContentWriter& write, std::string* detail);
    bool PutBackFromBackup(const FileInfo& backup);
    FileStatus Failure(FileStatus step) const;

    Platform* platform_ = nullptr;
    Location where_;
    // A writer's handle on the file it read, with the writer's lock.
    std::unique_ptr<OpenFile> held_;
    // Why a save may not be made, kOk when it may, and what more was said.
    FileStatus refused_ = FileStatus::kOk;
    std::string refusedDetail_;
    // The folder beside the file that the path leads to lets this process
    // change no names: the file is written in place.
    bool inPlace_ = false;
    // f.old belongs to another user in a folder that lets only its owner
    // replace it, but this process may write it: the backup is written into
    // it, and it keeps its owner.
    bool backupInPlace_ = false;
};

}  // namespace veskdata
