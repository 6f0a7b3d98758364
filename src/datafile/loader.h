// Loading a data file: the whole file is read in one request (by the session,
// data_file_session.h) and parsed from that buffer, which then holds the
// records until they change. The bytes are
// untrusted: format/verifier.h checks every offset and length against what
// was read before it is used, and a malformed file is refused whole, never
// half-loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "content/file_contents.h"

namespace veskdata {

// Parses the size bytes of a whole file into *contents, which takes the
// bytes over. Returns false, leaving *contents as it was, when the file is
// shorter than its directory, a body the load reads reaches past the end,
// or a colour table is unsound; *why, when given, then says where and what.
// Throws std::bad_alloc.
bool ParseDataFile(std::unique_ptr<uint8_t[]> data, size_t size, FileContents* contents,
                   std::string* why = nullptr);

}  // namespace veskdata
