#include "datafile/saver.h"

#include <algorithm>
#include <new>

#include "datafile/byte_order.h"
#include "datafile/file_stamp.h"
#include "datafile/format.h"

namespace vesk {

namespace {

// A file loaded with two version sections is saved with one: a second one
// would end the next load's first pass before the colour table.
uint32_t SavedCount(const FileContents& contents, SectionType type) {
    const uint32_t count = contents.SectionCount(type);
    return type == kSectionVersion ? std::min<uint32_t>(count, 1) : count;
}

size_t BodySize(const FileContents& contents, SectionType type) {
    switch (type) {
    case kSectionVersion:
        return kVersionBodySize;
    case kSectionLimits:
        return kLimitsBodySize;
    case kSectionColorTable:
        return contents.colorTable.size();
    case kSectionDataRecord:
        return RecordBodySize(contents.colorCount);
    }
    return 0;
}

const SectionType kWritingOrder[kSectionTypeCount] = {
    kSectionVersion, kSectionLimits, kSectionColorTable, kSectionDataRecord};

}  // namespace

size_t SavedSectionCount(const FileContents& contents) {
    size_t n = 0;
    for (SectionType type : kWritingOrder) n += SavedCount(contents, type);
    return n;
}

bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out) {
    const size_t n = SavedSectionCount(contents);
    if (n > kMaxSections) return false;

    const size_t bodiesStart = kDirectoryOffset + kDirectoryEntrySize * n + kDirectoryCloseSize;
    size_t total = bodiesStart;
    for (SectionType type : kWritingOrder) total += SavedCount(contents, type) * BodySize(contents, type);

    std::vector<uint8_t> file(total, 0);
    uint8_t* p = file.data();
    std::copy(contents.fileHeader.begin(), contents.fileHeader.end(), p);
    WriteBE32(p + kStampOffset1, stamp);
    WriteBE32(p + kStampOffset2, stamp);
    WriteBE16(p + kDirectoryCountOffset, static_cast<uint32_t>(n));

    // Directory by section type, bodies without gaps in the same order.
    uint8_t* entry = p + kDirectoryOffset;
    size_t offset = bodiesStart;
    for (SectionType type : kWritingOrder) {
        const size_t bodySize = BodySize(contents, type);
        const uint32_t count = SavedCount(contents, type);
        for (uint32_t i = 0; i < count; ++i) {
            WriteBE32(entry, static_cast<uint32_t>(offset));
            entry[4] = static_cast<uint8_t>(type);
            entry += kDirectoryEntrySize;

            uint8_t* body = p + offset;
            switch (type) {
            case kSectionVersion:
                WriteBE16(body, static_cast<uint32_t>(contents.version));
                break;
            case kSectionLimits:
                WriteBE16(body, static_cast<uint32_t>(contents.limits.minYear));
                WriteBE16(body + 2, static_cast<uint32_t>(contents.limits.minMonth));
                WriteBE16(body + 4, static_cast<uint32_t>(contents.limits.maxYear));
                WriteBE16(body + 6, static_cast<uint32_t>(contents.limits.maxMonth));
                break;
            case kSectionColorTable:
                std::copy(contents.colorTable.begin(), contents.colorTable.end(), body);
                break;
            case kSectionDataRecord: {
                const DataRecord& record = contents.records.at(i);
                WriteBE16(body, static_cast<uint32_t>(record.year));
                WriteBE16(body + 2, static_cast<uint32_t>(record.month));
                for (int v = 0; v < contents.colorCount; ++v) {
                    WriteBE32(body + kRecordFixedSize + 4 * v,
                              static_cast<uint32_t>(record.values[v]));
                }
                break;
            }
            }
            offset += bodySize;
        }
    }
    out->swap(file);
    return true;
}

namespace {

SaveResult WriteWithBackup(Platform& platform, const std::string& path,
                           const std::vector<uint8_t>& bytes) {
    if (!platform.CopyReplacing(path, path + ".old")) return SaveResult::kBackupFailed;
    // A failed delete is not fatal: the file is then written over from its
    // start, and any longer old tail lies behind bodies the directory reaches.
    platform.Remove(path);

    std::unique_ptr<WritableFile> file = platform.OpenForWriting(path);
    if (!file) return SaveResult::kOpenFailed;
    if (!file->Append(bytes.data(), bytes.size())) return SaveResult::kWriteFailed;
    if (!file->Sync()) return SaveResult::kSyncFailed;
    if (!file->Close()) return SaveResult::kCloseFailed;
    return SaveResult::kOk;
}

}  // namespace

SaveResult SaveDataFile(Platform& platform, const std::string& path, const FileContents& contents) {
    try {
        std::vector<uint8_t> bytes;
        if (!SerializeDataFile(contents, FileStamp(platform.LocalNow()), &bytes)) {
            return SaveResult::kTooManySections;
        }
        return WriteWithBackup(platform, path, bytes);
    } catch (const std::bad_alloc&) {
        return SaveResult::kNoMemory;
    }
}

}  // namespace vesk
