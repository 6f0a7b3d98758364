// The one writer of a whole data file: a save writes the contents the
// library holds through it, and `vesk new` an empty file. Sections are
// written by type (version, limits, colour tables, records), the directory
// in that order and each body right after the one before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "format/layout.h"
#include "format/limits_codec.h"
#include "format/sections.h"

namespace veskdata {

// What a file is written from; the pointers are the caller's.
struct FileParts {
    const uint8_t* header = nullptr;  // kHeaderSize bytes, written as they are but for the stamp
    bool stamped = false;             // a save writes stamp into both of the header's places
    uint32_t stamp = 0;
    SectionCounts sections;           // of each type; a second version section is not written
    int32_t version = 0;
    LimitsBody limits;
    const uint8_t* colorTable = nullptr;  // the body of every colour table section
    size_t colorTableLength = 0;
    int colorCount = 0;                   // values in each record
    const uint8_t* records = nullptr;     // sections.records bodies, one after another
};

// Receives the bytes in order, in pieces; false stops the writing.
using ByteSink = std::function<bool(const uint8_t*, size_t)>;

// Writes the file's bytes to sink in pieces of at most a megabyte, so that a
// file of any size needs bounded memory. False when the parts do not fit
// the format (SaveFits; nothing is written then) or sink fails. Throws
// std::bad_alloc.
bool WriteDataFile(const FileParts& parts, const ByteSink& sink);

}  // namespace veskdata
