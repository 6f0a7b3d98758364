#include "datafile/loader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "content/color_table.h"
#include "datafile/file_protocol.h"
#include "format/byte_order.h"
#include "format/layout.h"

namespace veskdata {

namespace {

// True when n bytes at offset lie inside the size bytes read.
bool Fits(size_t size, uint32_t offset, size_t n) {
    return offset <= size && n <= size - offset;
}

// How many directory entries from k on are record entries written exactly
// as a save writes them (type byte 4, three zero bytes) whose offsets go on
// from offset by stride, without passing 4 GiB. The entries are compared a
// block at a time with the block they should be.
size_t EvenRun(const uint8_t* directory, size_t k, size_t n, uint32_t offset, uint32_t stride) {
    constexpr size_t kBlock = 64;
    uint8_t expected[kBlock * kDirectoryEntrySize];
    for (size_t i = 0; i < kBlock; ++i) {
        std::memset(expected + kDirectoryEntrySize * i, 0, kDirectoryEntrySize);
        expected[kDirectoryEntrySize * i + 4] = kSectionDataRecord;
    }
    size_t run = 0;
    while (k + run < n) {
        const size_t count = std::min(kBlock, n - k - run);
        if (uint64_t{offset} + uint64_t{stride} * count > UINT32_MAX) break;
        for (size_t i = 0; i < count; ++i) WriteBE32(expected + kDirectoryEntrySize * i, offset + stride * (i + 1));
        const uint8_t* entries = directory + kDirectoryEntrySize * (k + run);
        if (std::memcmp(entries, expected, kDirectoryEntrySize * count) == 0) {
            run += count;
            offset += stride * count;
            continue;
        }
        // The block differs somewhere: the entries before that still count.
        for (size_t i = 0; i < count; ++i) {
            if (std::memcmp(entries + kDirectoryEntrySize * i, expected + kDirectoryEntrySize * i,
                            kDirectoryEntrySize) != 0) {
                return run + i;
            }
        }
    }
    return run;
}

}  // namespace

bool ParseDataFile(std::unique_ptr<uint8_t[]> bytes, size_t size, FileContents* contents) {
    const uint8_t* data = bytes.get();
    if (size < kDirectoryOffset) return false;
    const size_t n = ReadBE16(data + kDirectoryCountOffset);
    if (n > (size - kDirectoryOffset) / kDirectoryEntrySize) return false;
    const uint8_t* directory = data + kDirectoryOffset;

    FileContents loaded;
    std::copy(data, data + kHeaderSize, loaded.fileHeader.begin());
    int colorCount = 0;

    // One walk over the directory. Version and colour table sections count
    // up to a second version section, which ends that part of the walk;
    // every record counts, wherever the directory lists it. The walk notes
    // whether the records lie one after another at one stride, as a save
    // writes them.
    size_t records = 0;
    uint32_t first = 0, previous = 0, highest = 0;
    int64_t stride = -1;
    bool evenlySpaced = true;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* entry = directory + kDirectoryEntrySize * k;
        const uint32_t offset = ReadBE32(entry);
        const int type = entry[4] & kSectionTypeMask;
        if (type == kSectionDataRecord) {
            if (records == 0) {
                first = offset;
            } else if (records == 1) {
                stride = int64_t{offset} - previous;
            } else {
                evenlySpaced = evenlySpaced && int64_t{offset} - previous == stride;
            }
            previous = offset;
            highest = std::max(highest, offset);
            ++records;
            if (evenlySpaced && stride > 0) {
                // The entries that follow, as a save writes them, are each
                // the one before moved on by the stride: compared eight
                // bytes at a time.
                const size_t run = EvenRun(directory, k + 1, n, offset, static_cast<uint32_t>(stride));
                if (run > 0) {
                    k += run;
                    records += run;
                    previous = offset + static_cast<uint32_t>(run * static_cast<uint64_t>(stride));
                    highest = std::max(highest, previous);
                }
            }
            continue;
        }
        if (loaded.versionSections == 2) continue;
        switch (type) {
        case kSectionVersion:
            if (!Fits(size, offset, kVersionBodySize)) return false;
            ++loaded.versionSections;
            loaded.version = ReadBE16(data + offset);
            break;
        case kSectionLimits:
            // Never read: the limits come from the records.
            ++loaded.limitsSections;
            break;
        case kSectionColorTable: {
            size_t length = 0;
            if (offset > size || !ColorTableIsSound(data + offset, size - offset, &length)) return false;
            ++loaded.colorTableSections;
            colorCount = ReadBE16(data + offset + 2);
            loaded.colorTable.assign(data + offset, data + offset + length);
            break;
        }
        default:
            break;
        }
    }

    // Every record is read with the colour count in force. All bodies have
    // one size, so they all lie inside the bytes read when the one placed
    // highest does.
    const size_t bodySize = RecordBodySize(colorCount);
    if (records > 0 && !Fits(size, highest, bodySize)) return false;
    const bool together = records <= 1 || (evenlySpaced && stride == static_cast<int64_t>(bodySize));
    if (together && records * bodySize >= size / 2) {
        // They stay where they lie, in the bytes read, which are most of the file.
        loaded.records.Adopt(std::move(bytes), first, records, colorCount);
    } else {
        // Scattered, out of order, sharing bytes, or a small part of what
        // was read: each gets a copy of its own, and the bytes read go.
        loaded.records.Reset(colorCount, records);
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* entry = directory + kDirectoryEntrySize * k;
            if ((entry[4] & kSectionTypeMask) == kSectionDataRecord) {
                loaded.records.AppendBody(data + ReadBE32(entry));
            }
        }
    }
    loaded.limitsPending = true;

    *contents = std::move(loaded);
    return true;
}

FileStatus LoadDataFile(Platform& platform, const std::string& path, bool writable,
                        std::unique_ptr<FileLock>* lock, FileContents* contents) {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    const FileStatus read = ReadDataFile(platform, path, writable, lock, &bytes, &size);
    if (read != FileStatus::kOk) return read;
    try {
        return ParseDataFile(std::move(bytes), size, contents) ? FileStatus::kOk : FileStatus::kMalformed;
    } catch (const std::bad_alloc&) {
        return FileStatus::kNoMemory;
    }
}

}  // namespace veskdata
