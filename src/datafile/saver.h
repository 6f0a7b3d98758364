// Saving a data file: the bytes a save writes, in the format's order, and
// the save itself, which hands them to the file protocol (file_protocol.cpp)
// to replace the data file and keep the one it replaces as the backup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "content/file_contents.h"
#include "datafile/file_status.h"
#include "platform/platform.h"

namespace veskdata {

// Writes the bytes of the file as a save writes it, with stamp in both
// header places, to sink in pieces. Returns false when the contents do not
// fit the format (nothing is written then) or sink fails.
bool WriteDataFile(const FileContents& contents, uint32_t stamp,
                   const std::function<bool(const uint8_t*, size_t)>& sink);

// The bytes of the file as a save writes it. Returns false when they do not
// fit the format. Throws std::bad_alloc.
bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out);

// Saves contents at path with a backup. kTooLarge, before any file is
// touched, when they do not fit the format. opened, when given, is the file
// the open read: a name that leads elsewhere now is not written over.
FileStatus SaveDataFile(Platform& platform, const std::string& path, const FileContents& contents,
                        const FileInfo* opened);

}  // namespace veskdata
