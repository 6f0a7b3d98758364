// What a platform verb's failure means for an open or a save: the one
// mapping from what the system said to what the session and the restore
// answer.
#pragma once

#include "datafile/file_status.h"
#include "platform/platform.h"

namespace veskdata {

// Why a file could not be opened, as the system said.
inline FileStatus OpenFailure(IoError error) {
    switch (error) {
    case IoError::kMissing: return FileStatus::kMissing;
    case IoError::kNotRegular: return FileStatus::kNotRegularFile;
    case IoError::kNoPermission: return FileStatus::kNoPermission;
    case IoError::kReadOnly: return FileStatus::kReadOnlyFile;
    case IoError::kNameTooLong: return FileStatus::kNameTooLong;
    case IoError::kHeldOpen: return FileStatus::kHeldOpen;
    default: return FileStatus::kCannotOpen;
    }
}

// Why a step of a save failed: what the system said where it tells more
// than the step itself, else the step.
inline FileStatus StepFailure(IoError error, FileStatus step) {
    switch (error) {
    case IoError::kNoSpace: return FileStatus::kDiskFull;
    case IoError::kNoPermission: return FileStatus::kNoPermission;
    case IoError::kNameTooLong: return FileStatus::kNameTooLong;
    case IoError::kHeldOpen: return FileStatus::kHeldOpen;
    default: return step;
    }
}

}  // namespace veskdata
