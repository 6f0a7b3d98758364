#include "datafile/loader.h"

#include <algorithm>
#include <utility>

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
    loaded.sections = layout.sections;
    loaded.version = static_cast<int32_t>(layout.version);
    if (layout.sections.colorTables > 0) {
        loaded.colorTable.assign(data + layout.colorTableAt, data + layout.colorTableAt + layout.colorTableLength);
    }
    const size_t records = layout.sections.records;
    if (layout.recordsTogether && records * RecordBodySize(layout.colorCount) >= size / 2) {
        // They stay where they lie, in the bytes read, which are most of the file.
        loaded.records.Adopt(std::move(bytes), layout.firstRecord, records, layout.colorCount);
    } else {
        // Scattered, out of order, sharing bytes, or a small part of what
        // was read: each gets a copy of its own, and the bytes read go.
        loaded.records.Reset(layout.colorCount, records);
        for (size_t k = 0; k < records; ++k) loaded.records.AppendBody(data + layout.RecordAt(k));
    }
    loaded.limitsPending = true;

    *contents = std::move(loaded);
    return true;
}

}  // namespace veskdata
