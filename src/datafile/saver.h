// Saving a data file: the bytes a save writes, in the format's order. The
// session (data_file_session.h) writes them into the new file and puts it in
// the data file's place, keeping the one it replaces as the backup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/file_contents.h"

namespace veskdata {

// Writes the bytes of the file as a save writes it, with stamp in both
// header places, to sink in pieces. Returns false when the contents do not
// fit the format (nothing is written then) or sink fails.
bool WriteDataFile(const FileContents& contents, uint32_t stamp,
                   const std::function<bool(const uint8_t*, size_t)>& sink);

// The bytes of the file as a save writes it. Returns false when they do not
// fit the format. Throws std::bad_alloc.
bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out);

}  // namespace veskdata
