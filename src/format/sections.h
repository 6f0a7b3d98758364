// Which sections a save writes and how large the file becomes. Sizes are
// counted in 64 bits on every build, so that a file the format cannot hold
// is recognised before anything is allocated or written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/layout.h"

namespace veskdata {

// Sections by type: as a file's directory lists them (the verifier), as the
// contents held would be saved (FileContents::Counts), as a file is written
// (the writer). Every record is a section of its own.
struct SectionCounts {
    uint32_t version = 0;
    uint32_t limits = 0;
    uint32_t colorTables = 0;
    uint32_t records = 0;

    uint32_t Of(SectionType type) const {
        switch (type) {
        case kSectionVersion: return version;
        case kSectionLimits: return limits;
        case kSectionColorTable: return colorTables;
        case kSectionDataRecord: return records;
        }
        return 0;
    }
};

// Sections are written by type in this order, every body right after the
// one before.
constexpr SectionType kWritingOrder[kSectionTypeCount] = {
    kSectionVersion, kSectionLimits, kSectionColorTable, kSectionDataRecord};

// A file loaded with two version sections is saved with one: a second one
// would end the next load's first pass before the colour table.
inline uint32_t SavedCount(const SectionCounts& counts, SectionType type) {
    const uint32_t n = counts.Of(type);
    return type == kSectionVersion ? std::min<uint32_t>(n, 1) : n;
}

// Spelled out type by type rather than looped over kWritingOrder: each term
// then folds to a few instructions, and a set of a new month checks this.
inline uint64_t SavedSectionTotal(const SectionCounts& counts) {
    return uint64_t{SavedCount(counts, kSectionVersion)} + SavedCount(counts, kSectionLimits) +
           SavedCount(counts, kSectionColorTable) + SavedCount(counts, kSectionDataRecord);
}

// Body size of one section of the type; colorTableLength is L.
inline uint64_t BodySize(SectionType type, size_t colorTableLength, int colorCount) {
    switch (type) {
    case kSectionVersion: return kVersionBodySize;
    case kSectionLimits: return kLimitsBodySize;
    case kSectionColorTable: return colorTableLength;
    case kSectionDataRecord: return RecordBodySize(colorCount);
    }
    return 0;
}

// Where the bodies start for n directory entries.
inline uint64_t BodiesStart(uint64_t n) {
    return kDirectoryOffset + kDirectoryEntrySize * n + kDirectoryCloseSize;
}

// Bytes the sections of one type take in a save.
inline uint64_t SavedBodies(const SectionCounts& counts, SectionType type, size_t colorTableLength,
                            int colorCount) {
    return uint64_t{SavedCount(counts, type)} * BodySize(type, colorTableLength, colorCount);
}

// Bytes a save writes.
inline uint64_t SavedFileSize(const SectionCounts& counts, size_t colorTableLength, int colorCount) {
    return BodiesStart(SavedSectionTotal(counts)) +
           SavedBodies(counts, kSectionVersion, colorTableLength, colorCount) +
           SavedBodies(counts, kSectionLimits, colorTableLength, colorCount) +
           SavedBodies(counts, kSectionColorTable, colorTableLength, colorCount) +
           SavedBodies(counts, kSectionDataRecord, colorTableLength, colorCount);
}

// True when a save of these sections fits the format: a 16-bit section
// count, and no more bytes than the loader accepts.
inline bool SaveFits(const SectionCounts& counts, size_t colorTableLength, int colorCount) {
    return SavedSectionTotal(counts) <= kMaxSections &&
           SavedFileSize(counts, colorTableLength, colorCount) <= kMaxFileSize;
}

}  // namespace veskdata
