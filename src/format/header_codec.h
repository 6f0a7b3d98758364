// The header and the directory: the 76 bytes a file begins with, N, N
// directory entries of 8 bytes and the two zero bytes that close them
// (layout.h). Offsets here are from the start of the file; an entry is the
// 8 bytes at kDirectoryOffset + kDirectoryEntrySize * k.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/byte_order.h"
#include "format/layout.h"

namespace veskdata {

// N, the number of directory entries, of a file of at least kDirectoryOffset bytes.
inline size_t ReadSectionCount(const uint8_t* file) { return ReadBE16(file + kDirectoryCountOffset); }

inline uint32_t EntryOffset(const uint8_t* entry) { return ReadBE32(entry); }
// The section type: the low four bits of the type byte.
inline int EntryType(const uint8_t* entry) { return entry[4] & kSectionTypeMask; }
// What a file should have as zeros: the high four bits of the type byte, and
// the three reserved bytes.
inline bool EntryHighBitsSet(const uint8_t* entry) { return (entry[4] & 0xF0) != 0; }
inline bool EntryReservedSet(const uint8_t* entry) { return (entry[5] | entry[6] | entry[7]) != 0; }

// The header as given, with the stamp in both of its places when stamped;
// then N. Writes kHeaderSize + 2 bytes.
inline void WriteHeader(uint8_t* file, const uint8_t* header, bool stamped, uint32_t stamp, uint32_t sections) {
    std::copy(header, header + kHeaderSize, file);
    if (stamped) {
        WriteBE32(file + kStampOffset1, stamp);
        WriteBE32(file + kStampOffset2, stamp);
    }
    WriteBE16(file + kDirectoryCountOffset, sections);
}

inline void WriteEntryOffset(uint8_t* entry, uint32_t offset) { WriteBE32(entry, offset); }

// One entry, with the high bits of the type and the reserved bytes zero.
inline void WriteEntry(uint8_t* entry, uint32_t offset, SectionType type) {
    WriteEntryOffset(entry, offset);
    entry[4] = static_cast<uint8_t>(type);
    entry[5] = entry[6] = entry[7] = 0;
}

// Whether a file of size bytes holds the mark of a save that writes it in
// place (layout.h): a save under way, or one cut short.
inline bool HasSaveMarker(const uint8_t* file, size_t size) {
    return size >= kSaveMarkerOffset + kSaveMarkerSize &&
           std::equal(kSaveMarker, kSaveMarker + kSaveMarkerSize, file + kSaveMarkerOffset);
}

inline void WriteDirectoryClose(uint8_t* close) { close[0] = close[1] = 0; }

}  // namespace veskdata
