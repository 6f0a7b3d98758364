#include "datafile/loader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "VeskData.h"
#include "content/color_table.h"
#include "datafile/byte_order.h"
#include "datafile/format.h"

namespace vesk {

namespace {

// True when n bytes at offset lie inside the size bytes read.
bool Fits(size_t size, uint32_t offset, size_t n) {
    return offset <= size && n <= size - offset;
}

// The largest file the size probe answers with a positive 32-bit size.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

}  // namespace

bool ParseDataFile(const uint8_t* data, size_t size, FileContents* contents) {
    if (size < kDirectoryOffset) return false;
    const size_t n = ReadBE16(data + kDirectoryCountOffset);
    if (n > (size - kDirectoryOffset) / kDirectoryEntrySize) return false;

    FileContents loaded;
    std::copy(data, data + kHeaderSize, loaded.fileHeader.begin());
    uint32_t* counts = loaded.sectionCounts;

    // First pass: version and colour table, so that every record, wherever
    // the directory lists it, reads with the colour count in force. A second
    // version section ends the pass.
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* entry = data + kDirectoryOffset + kDirectoryEntrySize * k;
        const uint32_t offset = ReadBE32(entry);
        switch (entry[4] & kSectionTypeMask) {
        case kSectionVersion:
            if (!Fits(size, offset, kVersionBodySize)) return false;
            ++counts[kSectionVersion - 1];
            loaded.version = ReadBE16(data + offset);
            break;
        case kSectionLimits:
            // Never read: the limits come from the records.
            ++counts[kSectionLimits - 1];
            break;
        case kSectionColorTable: {
            size_t length = 0;
            if (offset > size || !ColorTableIsSound(data + offset, size - offset, &length)) {
                return false;
            }
            ++counts[kSectionColorTable - 1];
            loaded.colorCount = ReadBE16(data + offset + 2);
            loaded.colorTable.assign(data + offset, data + offset + length);
            break;
        }
        default:
            break;
        }
        if (counts[kSectionVersion - 1] == 2) break;
    }

    // Second pass: every record section, in directory order.
    loaded.records.Reserve(n - counts[kSectionVersion - 1]);
    const size_t bodySize = RecordBodySize(loaded.colorCount);
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* entry = data + kDirectoryOffset + kDirectoryEntrySize * k;
        if ((entry[4] & kSectionTypeMask) != kSectionDataRecord) continue;
        const uint32_t offset = ReadBE32(entry);
        if (!Fits(size, offset, bodySize)) return false;
        const uint8_t* body = data + offset;
        const int32_t year = ReadBE16(body), month = ReadBE16(body + 2);
        DataRecord& record = loaded.records.Append(year, month);
        for (int i = 0; i < loaded.colorCount; ++i) {
            record.values[i] = static_cast<int32_t>(ReadBE32(body + kRecordFixedSize + 4 * i));
        }
        loaded.limits.Widen(year, month);
    }

    *contents = std::move(loaded);
    return true;
}

int32_t LoadDataFile(Platform& platform, const std::string& path, FileContents* contents) {
    uint64_t size = 0;
    if (!platform.ProbeSize(path, &size) || size == 0 || size > kMaxFileSize) {
        return VESK_E_FILE;
    }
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
        return ParseDataFile(data.get(), length, contents) ? VESK_OK : VESK_E_READ;
    } catch (const std::bad_alloc&) {
        return VESK_E_READ;
    }
}

}  // namespace vesk
