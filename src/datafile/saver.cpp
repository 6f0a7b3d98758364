#include "datafile/saver.h"

namespace veskdata {

FileParts SavedParts(const FileContents& contents, uint32_t stamp) {
    FileParts parts;
    parts.header = contents.fileHeader.data();
    parts.stamped = true;
    parts.stamp = stamp;
    parts.sections = contents.Counts();
    parts.version = contents.version;
    // The limits a file stores are the records' (only written when a limits
    // section is).
    if (parts.sections.limits > 0) {
        const Limits limits = contents.CurrentLimits();
        parts.limits = LimitsBody{limits.minYear, limits.minMonth, limits.maxYear, limits.maxMonth};
    }
    parts.colorTable = contents.colorTable.data();
    parts.colorTableLength = contents.colorTable.size();
    parts.colorCount = contents.colorCount();
    // Records are held as the bodies a file stores, one after another.
    parts.records = contents.records.size() > 0 ? contents.records.Body(0) : nullptr;
    return parts;
}

bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out) {
    std::vector<uint8_t> bytes;
    const bool ok = WriteDataFile(SavedParts(contents, stamp), [&](const uint8_t* data, size_t n) {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    });
    if (ok) out->swap(bytes);
    return ok;
}

}  // namespace veskdata
