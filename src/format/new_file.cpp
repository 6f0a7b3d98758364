#include "format/new_file.h"

#include <algorithm>

#include "format/byte_order.h"

namespace veskdata {

bool NewDataFile(const std::string& header, const std::vector<std::string>& names, std::vector<uint8_t>* bytes) {
    if (header.size() != kHeaderSize || names.size() > static_cast<size_t>(kMaxColors)) return false;
    size_t tableLength = kColorTableFixedSize + kColorEntrySize * names.size();
    for (const std::string& name : names) {
        if (name.size() > kMaxNameLength) return false;
        tableLength += 1 + name.size();
    }
    // At most 20 colours of 256 bytes each: L fits its 16 bits.
    const bool hasTable = !names.empty();
    const size_t sections = hasTable ? 1 : 0;
    const size_t bodies = kDirectoryOffset + kDirectoryEntrySize * sections + kDirectoryCloseSize;
    std::vector<uint8_t> out(bodies + (hasTable ? tableLength : 0), 0);
    std::copy(header.begin(), header.end(), out.begin());
    WriteBE16(&out[kDirectoryCountOffset], static_cast<uint32_t>(sections));
    if (hasTable) {
        uint8_t* entry = &out[kDirectoryOffset];
        WriteBE32(entry, static_cast<uint32_t>(bodies));
        entry[4] = kSectionColorTable;
        uint8_t* table = &out[bodies];
        WriteBE16(table, static_cast<uint32_t>(tableLength));
        WriteBE16(table + 2, static_cast<uint32_t>(names.size()));
        // The tag and the entries stay 0; the names follow the entries.
        size_t at = kColorTableFixedSize + kColorEntrySize * names.size();
        for (const std::string& name : names) {
            table[at] = static_cast<uint8_t>(name.size());
            std::copy(name.begin(), name.end(), table + at + 1);
            at += 1 + name.size();
        }
    }
    bytes->swap(out);
    return true;
}

}  // namespace veskdata
