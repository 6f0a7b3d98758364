// Layout of a data file. All integers are big-endian.
//
//   offset      size    content
//   0           76      FileHeader, kept verbatim but for two fileStamps
//   76          2       N, number of directory entries
//   78          8 * N   directory entries
//   78 + 8N     2       two zero bytes closing the directory
//   80 + 8N     rest    section bodies, reached through the directory
//
// Directory entry (8 bytes):
//   0   4   offset of the body from the start of the file
//   4   1   SectionType in the low four bits (high four ignored, written 0)
//   5   3   zero
//
// Bodies:
//   version       2        version
//   limits        8        minYear, minMonth, maxYear, maxMonth (16 bits each)
//   colour table  L        L, K, tableTag (16 bits each), K entries of 24
//                          bytes, then K names: a length byte and the text
//   data record   4 + 4K   year, month (16 bits each), K values (32 bits)
//
// Colour entry (24 bytes): word0, word1 (16 bits), byte0..byte3 (8 bits),
// long0..long3 (32 bits).
//
// This folder is the one home of these bytes: each part has its codec
// (header_codec.h for the header and directory, version_codec.h,
// limits_codec.h, color_codec.h, record_codec.h), file_writer.h writes a
// whole file and verifier.h walks one. The tables in content/, the loader
// and saver in datafile/ and the tool use it; it uses none of them, and
// nothing outside it reads or writes these bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veskdata {

enum SectionType : int {
    kSectionVersion = 1,
    kSectionLimits = 2,
    kSectionColorTable = 3,
    kSectionDataRecord = 4,
};
constexpr int kSectionTypeCount = 4;

constexpr size_t kHeaderSize = 76;
constexpr size_t kDirectoryCountOffset = 76;
constexpr size_t kDirectoryOffset = 78;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDirectoryCloseSize = 2;
constexpr uint8_t kSectionTypeMask = 0x0F;
constexpr size_t kMaxSections = 65535;  // N is a 16-bit count

// The header bytes that receive the fileStamp at every save.
constexpr size_t kStampOffset1 = 36;
constexpr size_t kStampOffset2 = 40;

// What the stamps' eight bytes hold while a save writes a file over in
// place: two halves that differ, which no save writes (a save writes one
// stamp twice). A file that holds it was left part written, and is no
// sound file until the save's last write puts the real header back.
constexpr size_t kSaveMarkerOffset = kStampOffset1;
constexpr size_t kSaveMarkerSize = 8;
constexpr uint8_t kSaveMarker[kSaveMarkerSize] = {'s', 'a', 'v', 'i', 'n', 'g', '.', '.'};

constexpr size_t kVersionBodySize = 2;
constexpr size_t kLimitsBodySize = 8;

constexpr size_t kColorTableFixedSize = 6;  // L, K, tableTag
constexpr size_t kColorEntrySize = 24;
constexpr size_t kMaxNameLength = 255;
constexpr int kMaxColors = 20;  // a record holds at most 20 values

constexpr size_t kRecordFixedSize = 4;  // year, month
constexpr size_t RecordBodySize(int colorCount) {
    return kRecordFixedSize + 4 * static_cast<size_t>(colorCount);
}

// A year or month must fit its 16-bit field to survive a save.
constexpr int32_t kMaxStoredYear = 65535;

// A month a host may read, set or delete: one the file can store, with a
// month of 1..12.
constexpr bool IsStorableMonth(int64_t year, int64_t month) {
    return month >= 1 && month <= 12 && year >= 0 && year <= kMaxStoredYear;
}

// The storable months in (year, month) order, each with a key: 0 for
// 0000-01 up to kStorableMonths - 1 for 65535-12.
constexpr uint32_t kStorableMonths = (kMaxStoredYear + 1) * 12;
constexpr uint32_t StorableMonthKey(int32_t year, int32_t month) {
    return static_cast<uint32_t>(year) * 12 + static_cast<uint32_t>(month - 1);
}

// The largest file the library reads or writes: the size probe answers a
// signed 32-bit size, and every directory offset then fits its 32 bits.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

// Limits before any record is seen.
constexpr int32_t kStartMinYear = 9999;
constexpr int32_t kStartMinMonth = 12;
constexpr int32_t kStartMaxYear = 0;
constexpr int32_t kStartMaxMonth = 1;

}  // namespace veskdata
