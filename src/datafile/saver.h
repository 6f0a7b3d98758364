// Saving a data file: what a save writes of the contents held, through the
// format's writer (format/file_writer.h). The session (data_file_session.h)
// writes it into the new file and puts that in the data file's place,
// keeping the one it replaces as the backup.
#pragma once

#include <cstdint>
#include <vector>

#include "content/file_contents.h"
#include "format/file_writer.h"

namespace veskdata {

// The parts of the file a save writes, with stamp in both header places.
// They point into contents, which must outlive them.
FileParts SavedParts(const FileContents& contents, uint32_t stamp);

// The bytes of the file as a save writes it. Returns false when they do not
// fit the format. Throws std::bad_alloc.
bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out);

}  // namespace veskdata
