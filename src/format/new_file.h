// A new, empty data file, as the bytes it holds: a header, the directory,
// and a colour table of the named colours when there are any (tag 0, every
// attribute 0); no version, limits or record section. A host opens it and
// fills it; the library's own save writes everything after that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/layout.h"

namespace veskdata {

// header: the kHeaderSize bytes the file begins with. names: each colour's
// name as the file stores it. False, with nothing written to *bytes, when
// the header is not kHeaderSize bytes, or there are more than kMaxColors
// names, or a name is longer than kMaxNameLength bytes.
bool NewDataFile(const std::string& header, const std::vector<std::string>& names, std::vector<uint8_t>* bytes);

}  // namespace veskdata
