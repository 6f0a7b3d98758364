// Saving a data file with a backup. The new file is written whole under a
// temporary name beside the data file (in the space of the previous backup
// where the system allows, so that none is freed and none allocated) and
// pushed to stable storage; the old file becomes "<path>.old" through a
// second name (no copy where the file system allows links); then the new
// file takes the data file's name in one step. At every moment the data
// file's name opens a complete file: the old one until the new one is
// complete and durable, the new one after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/file_contents.h"
#include "platform/platform.h"

namespace vesk {

enum class SaveResult {
    kOk,
    kTooLarge,         // more than 65535 sections or 2 GiB - 1 bytes; no file touched
    kMissing,          // the data file is gone (or was never there); nothing written
    kReplacedElsewhere,// the name leads to another file than the one opened; nothing written
    kWriteFailed,      // the new file could not be made, written or pushed to storage
    kBackupFailed,     // the backup could not be made; data file untouched
    kReplaceFailed,    // the new file could not take the data file's name
    kNotDurable,       // the new file is in place, but its name may not survive a power cut
    kNoMemory,
};

// The temporary names a save uses: the new file beside the data file it
// replaces, the backup's second name beside the backup. A save that was cut
// short leaves at most these, and the next save replaces them.
inline std::string NewFileName(const std::string& target) { return target + ".new"; }
inline std::string BackupLinkName(const std::string& path) { return path + ".tmp"; }
inline std::string BackupName(const std::string& path) { return path + ".old"; }

// Writes the bytes of the file as a save writes it, with stamp in both
// header places, to sink in pieces. Returns false when the contents do not
// fit the format (nothing is written then) or sink fails.
bool WriteDataFile(const FileContents& contents, uint32_t stamp,
                   const std::function<bool(const uint8_t*, size_t)>& sink);

// The bytes of the file as a save writes it. Returns false when they do not
// fit the format. Throws std::bad_alloc.
bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out);

// Saves contents at path. opened, when given, is the file the open read:
// a name that leads elsewhere now is not written over.
SaveResult SaveDataFile(Platform& platform, const std::string& path, const FileContents& contents,
                        const FileInfo* opened);

}  // namespace vesk
