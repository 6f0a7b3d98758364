#include "format/file_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "format/header_codec.h"
#include "format/version_codec.h"

namespace veskdata {

namespace {

// Gathers the pieces of a file into a buffer and hands it to the sink each
// time it fills.
class PieceWriter {
public:
    PieceWriter(const ByteSink& sink, size_t capacity)
        : sink_(sink), buffer_(new uint8_t[capacity]), capacity_(capacity) {}

    // Room for n bytes (n at most the capacity), to be filled by the caller.
    uint8_t* Take(size_t n) {
        if (used_ + n > capacity_) Flush();
        uint8_t* p = buffer_.get() + used_;
        used_ += n;
        return p;
    }
    void Put(const uint8_t* data, size_t n) {
        // A long run goes to the sink as it is, without a copy.
        if (n >= capacity_) {
            Flush();
            if (ok_) ok_ = sink_(data, n);
            return;
        }
        while (n > 0) {
            if (used_ == capacity_) Flush();
            const size_t part = std::min(n, capacity_ - used_);
            std::memcpy(buffer_.get() + used_, data, part);
            used_ += part;
            data += part;
            n -= part;
        }
    }
    bool Finish() {
        Flush();
        return ok_;
    }

private:
    void Flush() {
        if (used_ > 0 && ok_) ok_ = sink_(buffer_.get(), used_);
        used_ = 0;
    }
    const ByteSink& sink_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_;
    size_t used_ = 0;
    bool ok_ = true;
};

constexpr size_t kPieceBuffer = 1 << 20;

}  // namespace

bool WriteDataFile(const FileParts& parts, const ByteSink& sink) {
    const SectionCounts& counts = parts.sections;
    const size_t tableLength = parts.colorTableLength;
    const int colors = parts.colorCount;
    if (!SaveFits(counts, tableLength, colors)) return false;
    // Within 2 GiB from here on: every size and offset fits 32 bits.
    const size_t total = static_cast<size_t>(SavedFileSize(counts, tableLength, colors));
    const uint32_t n = static_cast<uint32_t>(SavedSectionTotal(counts));
    PieceWriter out(sink, std::min(total, kPieceBuffer));

    WriteHeader(out.Take(kHeaderSize + 2), parts.header, parts.stamped, parts.stamp, n);

    // Directory by section type, bodies without gaps in the same order.
    uint32_t offset = static_cast<uint32_t>(BodiesStart(n));
    for (SectionType type : kWritingOrder) {
        const uint32_t size = static_cast<uint32_t>(BodySize(type, tableLength, colors));
        for (uint32_t i = SavedCount(counts, type); i > 0; --i) {
            WriteEntry(out.Take(kDirectoryEntrySize), offset, type);
            offset += size;
        }
    }
    WriteDirectoryClose(out.Take(kDirectoryCloseSize));

    for (uint32_t i = SavedCount(counts, kSectionVersion); i > 0; --i) {
        WriteVersion(out.Take(kVersionBodySize), parts.version);
    }
    for (uint32_t i = SavedCount(counts, kSectionLimits); i > 0; --i) {
        WriteLimits(out.Take(kLimitsBodySize), parts.limits);
    }
    for (uint32_t i = SavedCount(counts, kSectionColorTable); i > 0; --i) out.Put(parts.colorTable, tableLength);
    if (counts.records > 0) out.Put(parts.records, counts.records * RecordBodySize(colors));
    return out.Finish();
}

}  // namespace veskdata
