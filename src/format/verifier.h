// The one reader of a data file's structure. It walks the header, the
// directory and the sections as the library reads them, checks every offset
// and length against the bytes there before using it, and says where the
// file's parts lie. The loader builds what it holds from that; `vesk check`
// asks for every finding, each with its byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/sections.h"

namespace veskdata {

// Where the parts of a sound file lie, as the library reads them, every
// offset checked against the bytes read: version, limits and colour table
// sections up to a second version section, which ends that part of the
// walk; every record, wherever the directory lists it.
struct FileLayout {
    SectionCounts sections;          // records: every one the directory lists
    uint32_t version = 0;            // the last version section's
    size_t colorTableAt = 0;         // the last colour table's body, when there is one
    size_t colorTableLength = 0;
    int colorCount = 0;              // its colours; the values of every record
    // The records lie one after another from firstRecord, in directory
    // order, as a save writes them.
    bool recordsTogether = true;
    size_t firstRecord = 0;

    // Where the body of the k-th record in directory order lies.
    size_t RecordAt(size_t k) const {
        if (!evenlySpaced) return scattered[k];
        return static_cast<size_t>(static_cast<int64_t>(firstRecord) + static_cast<int64_t>(k) * recordStride);
    }

    // While the directory places the records at one stride (as a save does,
    // one body apart), their offsets are not kept one by one.
    bool evenlySpaced = true;
    int64_t recordStride = 0;
    std::vector<uint32_t> scattered;  // every record's offset, when they are not evenly spaced
};

// What the walk finds, as text with the byte offset it concerns.
class Findings {
public:
    virtual ~Findings() = default;
    // A problem the library refuses the file for.
    virtual void Refuse(size_t offset, const std::string& what) = 0;
    // Something the library reads past, but a file should not hold.
    virtual void Warn(size_t offset, const std::string& what) = 0;
    // True to go on after a refusal and to look for warnings too; false to
    // stop at the first refusal.
    virtual bool WantsEverything() const = 0;
};

// Walks the size bytes at data. Returns true, with *layout filled, when the
// library can read the file; false at the first refusal, which goes to
// findings when given. Throws std::bad_alloc.
bool VerifyDataFile(const uint8_t* data, size_t size, FileLayout* layout, Findings* findings = nullptr);

}  // namespace veskdata
