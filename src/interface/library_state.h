// The one process-wide state behind the exported functions: whether a file
// is open, its mode, whether anything changed since the open, its name, what
// it holds, the writer's lock a read-write open keeps until the close, and
// the cause of the last call that failed.
// Every exported call holds the call guard while it uses this state.
#pragma once

#include <memory>
#include <string>

#include "content/file_contents.h"
#include "datafile/file_status.h"
#include "interface/causes.h"
#include "platform/platform.h"

namespace veskdata {

struct LibraryState {
    bool open = false;
    bool writable = false;
    // Set by every change and every delete that passes its guards; a close
    // with mode 1 saves only when it is set.
    bool dirty = false;
    // Why a save may not be made, kOk when it may: the open found the file
    // held by another writer (a save would replace that writer's file with
    // an empty one) or read-only for this process.
    FileStatus saveRefused = FileStatus::kOk;
    std::string fileName;
    FileContents contents;
    // Held from a read-write open of an existing file to the close; it
    // names the file the open read.
    std::unique_ptr<FileLock> lock;
    // The cause of the last call that did not answer 0, for VeskLastError.
    LastCause last;
};

LibraryState& TheLibraryState();

}  // namespace veskdata
