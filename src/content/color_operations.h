// Reading and replacing the colour table of the open file. The guards on the
// open file, the mode, the count and the pointers are the caller's.
#pragma once

#include <cstdint>

#include "VeskData.h"
#include "content/change_result.h"
#include "content/file_contents.h"

namespace veskdata {

// True when exactly one colour table is held, the only case it can be read.
bool HasSingleColorTable(const FileContents& contents);

// Decodes the held table into *tableTag and colorCount entries.
void ReadColors(const FileContents& contents, int32_t* tableTag, ColorEntry* entries);

// Replaces the whole table with count (0..20) entries. New colours start at
// 0 in every record. kBadName for a name over 255 bytes or without a
// terminator, kNoRoom when a first colour table would not fit the file.
// Throws std::bad_alloc, changing nothing, when memory runs out.
ChangeResult ReplaceColors(FileContents& contents, int32_t tableTag, int count, const ColorEntry* entries);

}  // namespace veskdata
