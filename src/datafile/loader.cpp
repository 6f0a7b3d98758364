#include "datafile/loader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "format/byte_order.h"
#include "format/layout.h"
#include "format/verifier.h"

namespace veskdata {

namespace {

// Keeps the first problem the verifier refuses a file for, with its offset.
class FirstRefusal : public Findings {
public:
    explicit FirstRefusal(std::string* text) : text_(text) {}
    void Refuse(size_t offset, const std::string& what) override {
        if (text_->empty()) *text_ = "at byte offset " + std::to_string(offset) + ": " + what;
    }
    void Warn(size_t, const std::string&) override {}
    bool WantsEverything() const override { return false; }

private:
    std::string* text_;
};

}  // namespace

bool ParseDataFile(std::unique_ptr<uint8_t[]> bytes, size_t size, FileContents* contents, std::string* why) {
    const uint8_t* data = bytes.get();
    FileLayout layout;
    std::string ignored;
    FirstRefusal first(why != nullptr ? why : &ignored);
    if (!VerifyDataFile(data, size, &layout, why != nullptr ? &first : nullptr)) return false;

    FileContents loaded;
    std::copy(data, data + kHeaderSize, loaded.fileHeader.begin());
    loaded.versionSections = layout.versionSections;
    loaded.limitsSections = layout.limitsSections;
    loaded.colorTableSections = layout.colorTableSections;
    loaded.version = static_cast<int32_t>(layout.version);
    if (layout.colorTableSections > 0) {
        loaded.colorTable.assign(data + layout.colorTableAt, data + layout.colorTableAt + layout.colorTableLength);
    }
    const size_t bodySize = RecordBodySize(layout.colorCount);
    if (layout.recordsTogether && layout.records * bodySize >= size / 2) {
        // They stay where they lie, in the bytes read, which are most of the file.
        loaded.records.Adopt(std::move(bytes), layout.firstRecord, layout.records, layout.colorCount);
    } else {
        // Scattered, out of order, sharing bytes, or a small part of what
        // was read: each gets a copy of its own, and the bytes read go.
        loaded.records.Reset(layout.colorCount, layout.records);
        const uint8_t* directory = data + kDirectoryOffset;
        const size_t n = ReadBE16(data + kDirectoryCountOffset);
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

}  // namespace veskdata
