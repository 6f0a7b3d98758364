// Loading a data file: the whole file is read in one request and parsed from
// that buffer, which then holds the records until they change. The bytes are
// untrusted: every offset and length is checked against what was read before
// it is used, and a malformed file is refused whole, never half-loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "content/file_contents.h"
#include "platform/platform.h"

namespace vesk {

// Parses the size bytes of a whole file into *contents, which takes the
// bytes over. Returns false, leaving *contents as it was, when the file is
// shorter than its directory, a body the load reads reaches past the end,
// or a colour table is unsound. Throws std::bad_alloc.
bool ParseDataFile(std::unique_ptr<uint8_t[]> data, size_t size, FileContents* contents);

// Probes, reads and parses the file at path. Returns VESK_OK, VESK_E_FILE
// when the file cannot be probed or opened, is empty or over 2 GiB - 1
// bytes, or VESK_E_READ when reading fails, the file is malformed or memory
// runs out. A file that a save replaces between the probe and the read is
// probed and read again. *contents changes only on success.
int32_t LoadDataFile(Platform& platform, const std::string& path, FileContents* contents);

}  // namespace vesk
