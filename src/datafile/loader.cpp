#include "datafile/loader.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "VeskData.h"
#include "content/color_table.h"
#include "format/byte_order.h"
#include "format/layout.h"

namespace vesk {

namespace {

// True when n bytes at offset lie inside the size bytes read.
bool Fits(size_t size, uint32_t offset, size_t n) {
    return offset <= size && n <= size - offset;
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

    // First pass: version and colour table, so that every record, wherever
    // the directory lists it, reads with the colour count in force. A second
    // version section ends the pass.
    for (size_t k = 0; k < n && loaded.versionSections < 2; ++k) {
        const uint8_t* entry = directory + kDirectoryEntrySize * k;
        const uint32_t offset = ReadBE32(entry);
        switch (entry[4] & kSectionTypeMask) {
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

    // Second pass: every record section, in directory order. The records
    // stay where they lie in the bytes read.
    std::vector<uint32_t> offsets;
    offsets.reserve(n - std::min<size_t>(loaded.versionSections, n));
    const size_t bodySize = RecordBodySize(colorCount);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* entry = directory + kDirectoryEntrySize * k;
        if ((entry[4] & kSectionTypeMask) != kSectionDataRecord) continue;
        const uint32_t offset = ReadBE32(entry);
        if (!Fits(size, offset, bodySize)) return false;
        loaded.limits.Widen(ReadBE16(data + offset), ReadBE16(data + offset + 2));
        offsets.push_back(offset);
    }

    loaded.records.Adopt(std::move(bytes), std::move(offsets), colorCount);
    *contents = std::move(loaded);
    return true;
}

int32_t LoadDataFile(Platform& platform, const std::string& path, uint64_t size, FileContents* contents) {
    try {
        // Left uninitialised: the read fills it whole or the load fails.
        const size_t length = static_cast<size_t>(size);
        std::unique_ptr<uint8_t[]> data(new uint8_t[length]);
        switch (platform.ReadAll(path, length, data.get())) {
        case ReadResult::kOk:
            break;
        case ReadResult::kOpenFailed:
            return VESK_E_FILE;
        case ReadResult::kReadFailed:
            return VESK_E_READ;
        }
        return ParseDataFile(std::move(data), length, contents) ? VESK_OK : VESK_E_READ;
    } catch (const std::bad_alloc&) {
        return VESK_E_READ;
    }
}

}  // namespace vesk
