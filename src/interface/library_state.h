// The one process-wide state behind the exported functions: whether a file
// is open, its mode, whether anything changed since the open, its name, what
// it holds, and the writer's lock a read-write open keeps until the close.
// The cause of the last failing call is each thread's own (causes.h).
// Every exported call holds the call guard while it uses this state.
#pragma once

#include <memory>
#include <string>

#include "content/file_contents.h"
#include "datafile/file_status.h"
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
};

LibraryState& TheLibraryState();

}  // namespace veskdata
