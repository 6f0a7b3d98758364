// How a data file is read, locked and replaced with its backup, across
// processes and crashes. The locking notes at the top of file_protocol.cpp
// tell the whole protocol; these are its two entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "datafile/file_status.h"
#include "format/layout.h"
#include "platform/platform.h"

namespace veskdata {

// The writer's lock lies on the first byte no data file reaches: a file
// holds at most kMaxFileSize bytes, so its last byte is at kMaxFileSize - 1.
// Where locks are mandatory, a lock on the data would stop readers.
constexpr uint64_t kWriterLockByte = kMaxFileSize;

// The names a save uses beside the data file: the backup, the backup's
// second name while it is being made, and the new file before it takes the
// data file's name. A save cut short leaves at most the last two, and the
// next save replaces them.
inline std::string BackupName(const std::string& path) { return path + ".old"; }
inline std::string BackupLinkName(const std::string& path) { return path + ".tmp"; }
inline std::string NewFileName(const std::string& target) { return target + ".new"; }

// Takes the writer's lock on the file at path. kOk, kMissing (no regular
// file there) or kInUse.
FileStatus TakeWriterLock(Platform& platform, const std::string& path, std::unique_ptr<FileLock>* lock);

// Reads the whole data file at path. A read-write open takes the writer's
// lock first, whatever the file holds, and keeps it in *lock (also when the
// file then proves empty or unreadable); a read-only open takes none. On
// kOk *bytes holds *size bytes.
FileStatus ReadDataFile(Platform& platform, const std::string& path, bool writable,
                        std::unique_ptr<FileLock>* lock, std::unique_ptr<uint8_t[]>* bytes, size_t* size);

// Writes a new file's bytes; false when that fails.
using ContentWriter = std::function<bool(WritableFile&)>;

// Replaces the data file at path with the file write makes, keeping the one
// it replaces as the backup. opened, when given, is the file the open read:
// a name that leads to another file now is not written over.
FileStatus ReplaceWithBackup(Platform& platform, const std::string& path, const FileInfo* opened,
                             const ContentWriter& write);

}  // namespace veskdata
