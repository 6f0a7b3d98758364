// The one process-wide state behind the exported functions: whether a file
// is open, its mode, whether anything changed since the open, its name, and
// what it holds. It is plain static state without locks: the library is
// called from one thread at a time.
#pragma once

#include <string>

#include "content/file_contents.h"

namespace vesk {

struct LibraryState {
    bool open = false;
    bool writable = false;
    // Set by every change and every delete that passes its guards; a close
    // with mode 1 saves only when it is set.
    bool dirty = false;
    std::string fileName;
    FileContents contents;
};

LibraryState& TheLibraryState();

}  // namespace vesk
