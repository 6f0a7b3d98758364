#include "datafile/saver.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "format/byte_order.h"
#include "format/layout.h"
#include "format/sections.h"

namespace veskdata {

namespace {

// Gathers the pieces of a file into a buffer and hands it to the sink each
// time it fills, so that a save needs a bounded amount of memory whatever
// the file's size.
class PieceWriter {
public:
    PieceWriter(const std::function<bool(const uint8_t*, size_t)>& sink, size_t capacity)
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
    const std::function<bool(const uint8_t*, size_t)>& sink_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_;
    size_t used_ = 0;
    bool ok_ = true;
};

constexpr size_t kPieceBuffer = 1 << 20;

}  // namespace

bool WriteDataFile(const FileContents& contents, uint32_t stamp,
                   const std::function<bool(const uint8_t*, size_t)>& sink) {
    const SectionCounts counts = contents.Counts();
    const size_t tableLength = contents.colorTable.size();
    const int colors = contents.colorCount();
    if (!SaveFits(counts, tableLength, colors)) return false;
    // Within 2 GiB from here on: every size and offset fits 32 bits.
    const size_t total = static_cast<size_t>(SavedFileSize(counts, tableLength, colors));
    const uint32_t n = static_cast<uint32_t>(SavedSectionTotal(counts));
    PieceWriter out(sink, std::min(total, kPieceBuffer));

    uint8_t* header = out.Take(kHeaderSize + 2);
    std::copy(contents.fileHeader.begin(), contents.fileHeader.end(), header);
    WriteBE32(header + kStampOffset1, stamp);
    WriteBE32(header + kStampOffset2, stamp);
    WriteBE16(header + kDirectoryCountOffset, n);

    // Directory by section type, bodies without gaps in the same order.
    uint32_t offset = static_cast<uint32_t>(BodiesStart(n));
    for (SectionType type : kWritingOrder) {
        const uint32_t size = static_cast<uint32_t>(BodySize(type, tableLength, colors));
        for (uint32_t i = SavedCount(counts, type); i > 0; --i) {
            uint8_t* entry = out.Take(kDirectoryEntrySize);
            WriteBE32(entry, offset);
            entry[4] = static_cast<uint8_t>(type);
            entry[5] = entry[6] = entry[7] = 0;
            offset += size;
        }
    }
    uint8_t* close = out.Take(kDirectoryCloseSize);
    close[0] = close[1] = 0;

    for (uint32_t i = SavedCount(counts, kSectionVersion); i > 0; --i) {
        WriteBE16(out.Take(kVersionBodySize), static_cast<uint32_t>(contents.version));
    }
    const Limits limits = contents.CurrentLimits();
    for (uint32_t i = SavedCount(counts, kSectionLimits); i > 0; --i) {
        uint8_t* body = out.Take(kLimitsBodySize);
        WriteBE16(body, static_cast<uint32_t>(limits.minYear));
        WriteBE16(body + 2, static_cast<uint32_t>(limits.minMonth));
        WriteBE16(body + 4, static_cast<uint32_t>(limits.maxYear));
        WriteBE16(body + 6, static_cast<uint32_t>(limits.maxMonth));
    }
    for (uint32_t i = SavedCount(counts, kSectionColorTable); i > 0; --i) {
        out.Put(contents.colorTable.data(), tableLength);
    }
    // Records are held as the bodies a file stores, one after another.
    const RecordTable& records = contents.records;
    if (records.size() > 0) out.Put(records.Body(0), records.size() * records.bodySize());
    return out.Finish();
}

bool SerializeDataFile(const FileContents& contents, uint32_t stamp, std::vector<uint8_t>* out) {
    std::vector<uint8_t> bytes;
    const bool ok = WriteDataFile(contents, stamp, [&](const uint8_t* data, size_t n) {
        bytes.insert(bytes.end(), data, data + n);
        return true;
    });
    if (ok) out->swap(bytes);
    return ok;
}

}  // namespace veskdata
