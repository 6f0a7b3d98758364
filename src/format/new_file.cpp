/*
 * Builds a new file's bytes in memory. It checks the header and names, encodes a colour table with
 * tag 0, and hands it to WriteDataFile with every section count but the colour table left at zero.
 */
#include "format/new_file.h"

#include "format/color_codec.h"
#include "format/file_writer.h"

namespace veskdata {

bool NewDataFile(const std::string& header, const std::vector<std::string>& names, std::vector<uint8_t>* bytes) {
    if (header.size() != kHeaderSize || names.size() > static_cast<size_t>(kMaxColors)) return false;
    // Default attributes are all zero; only the first names.size() entries are filled or encoded.
    StoredColor colors[kMaxColors];
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() > kMaxNameLength) return false;
        // The tag and every attribute stay 0.
        colors[i].name = reinterpret_cast<const uint8_t*>(names[i].data());
        colors[i].nameLength = names[i].size();
    }
    const std::vector<uint8_t> table = EncodeColorTable(0, colors, names.size());
    FileParts parts;
    parts.header = reinterpret_cast<const uint8_t*>(header.data());
    // With no names, no colour table is written: the file is the header, N = 0 and the two closing
    // bytes, 80 bytes in all.
    parts.sections.colorTables = names.empty() ? 0 : 1;
    parts.colorTable = table.data();
    parts.colorTableLength = table.size();
    parts.colorCount = static_cast<int>(names.size());
    std::vector<uint8_t> out;
    const bool written = WriteDataFile(parts, [&](const uint8_t* data, size_t n) {
        out.insert(out.end(), data, data + n);
        return true;
    });
    // *bytes is swapped only on success, so a refusal leaves it as it was.
    if (written) bytes->swap(out);
    return written;
}

}  // namespace veskdata
