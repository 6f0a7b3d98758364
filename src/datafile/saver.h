// Saving a data file with a backup. The whole file is assembled in memory
// first; then the old file is copied to "<path>.old" and pushed to stable
// storage, the data file is deleted and written anew, and pushed to stable
// storage too. At every moment the data file or its backup holds a complete
// file: the one just saved or the one before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content/file_contents.h"
#include "platform/platform.h"

namespace vesk {

enum class SaveResult {
    kOk,
    kTooManySections,  // the directory cannot count them; no file touched
    kBackupFailed,     // the copy to the backup failed; data file untouched
    kOpenFailed,       // the data file could not be opened for writing
    kWriteFailed,      // a write stored less than the whole file
    kSyncFailed,       // the file could not be pushed to stable storage
    kCloseFailed,
    kNoMemory,
};

// Number of sections a save writes: at most one version section, the limits
// and colour table sections as loaded, one section per record.
size_t SavedSectionCount(const FileContents& contents);

// The bytes of the file as a save writes them, with stamp in both header
// places. Returns false when there would be more than 65535 sections.
// Throws std::bad_alloc.
bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out);

SaveResult SaveDataFile(Platform& platform, const std::string& path, const FileContents& contents);

}  // namespace vesk
