// Loading a data file: the whole file is read in one request and parsed from
// that buffer. The bytes are untrusted: every offset and length is checked
// against what was read before it is used, and a malformed file is refused
// whole, never half-loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "content/file_contents.h"
#include "platform/platform.h"

namespace vesk {

// Parses a whole file into *contents. Returns false, leaving *contents as it
// was, when the file is shorter than its directory, a body the load reads
// reaches past the end, or a colour table is unsound. Throws std::bad_alloc.
bool ParseDataFile(const uint8_t* data, size_t size, FileContents* contents);

// Probes, reads and parses the file at path. Returns VESK_OK, VESK_E_FILE
// when the file cannot be probed or opened or is empty, or VESK_E_READ when
// reading fails, the file is malformed or memory runs out. *contents changes
// only on success.
int32_t LoadDataFile(Platform& platform, const std::string& path, FileContents* contents);

}  // namespace vesk
