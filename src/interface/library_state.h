// The one process-wide state behind the exported functions: whether a file
// is open, its mode, whether anything changed since the open, what it holds,
// and the session that holds the file itself (datafile/data_file_session.h).
// The cause of the last failing call is each thread's own (causes.h).
// Every exported call holds the call guard while it uses this state.
#pragma once

#include "content/file_contents.h"
#include "datafile/data_file_session.h"

namespace veskdata {

struct LibraryState {
    bool open = false;
    bool writable = false;
    // Set by every change and every delete that passes its guards; a close
    // with mode 1 saves only when it is set.
    bool dirty = false;
    FileContents contents;
    // The file as opened, from VeskOpen to VeskClose: where it lies, the
    // writer's handle and lock, and whether a save is refused.
    DataFileSession session;
};

LibraryState& TheLibraryState();

}  // namespace veskdata
