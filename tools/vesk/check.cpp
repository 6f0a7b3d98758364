// vesk check: walks the raw bytes of a data file and reports each structural
// problem with its offset, then asks the library whether it opens the file.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

#include "VeskData.h"
#include "commands.h"
#include "files.h"
#include "table.h"

namespace vesktool {

namespace {

// Reads a big-endian 16-bit number at at; the caller must have made sure at + 1 lies inside b. The
// result never exceeds 65535, though it comes back as uint32_t.
uint32_t BE16(const std::vector<uint8_t>& b, size_t at) { return (b[at] << 8) | b[at + 1]; }
uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// True when n bytes starting at offset lie within size. Testing offset <= size first and then n <=
// size - offset means no sum can overflow: with size 10 and offset 8, n 2 fits but n 3 does not.
bool Fits(size_t size, uint32_t offset, size_t n) { return offset <= size && n <= size - offset; }

// Gathers the findings as they are printed. Check decides its exit code from refused and reports
// the count of warnings. It holds references to out and file, so it must not outlive them.
struct Findings {
    std::ostream& out;
    const std::string& file;
    int refused = 0, warnings = 0;
    // A problem the library refuses the file for.
    void Refuse(size_t offset, const std::string& what) {
        out << file << ": offset " << offset << ": " << what << "\n";
        ++refused;
    }
    // Something the library reads past, but a file should not hold.
    void Warn(size_t offset, const std::string& what) {
        out << file << ": offset " << offset << ": warning: " << what << "\n";
        ++warnings;
    }
};

// The table, as read here, is a 16-bit length at at, a 16-bit count at at + 2, six bytes of
// header, count entries of 24 bytes each, then count names, each a length byte followed by that
// many bytes. Each refusal that would make a later read go out of bounds returns at once.
void CheckColorTable(const std::vector<uint8_t>& b, uint32_t at, Findings& f) {
    if (!Fits(b.size(), at, 6)) {
        f.Refuse(at, "colour table past the end of the file");
        return;
    }
    const size_t length = BE16(b, at), count = BE16(b, at + 2);
    if (length < 6) f.Refuse(at, "colour table length " + std::to_string(length) + " is below 6");
    if (!Fits(b.size(), at, length)) {
        f.Refuse(at, "colour table of " + std::to_string(length) + " bytes runs past the end of the file");
        return;
    }
    if (count > 20) {
        f.Refuse(at + 2, "colour count " + std::to_string(count) + " is above 20");
        return;
    }
    // Counts from the table's start: with 2 colours, the names begin at 6 + 48 = 54.
    size_t pos = 6 + 24 * count;
    if (pos > length) {
        f.Refuse(at, "the " + std::to_string(count) + " colour entries do not fit the table's " +
                         std::to_string(length) + " bytes");
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // The pos >= length test keeps the read of the name's length byte inside the table, and so
        // inside the file. With length 60 and pos 54, a length byte of 5 ends at 60 and fits,
        // while 6 ends at 61 and is refused.
        if (pos >= length || pos + 1 + b[at + pos] > length) {
            f.Refuse(at + pos, "name of colour " + std::to_string(i + 1) + " lies outside the colour table");
            return;
        }
        pos += 1 + b[at + pos];
    }
    // Only a warning: bytes left between the last name and the table's stated end.
    if (pos != length) f.Warn(at, std::to_string(length - pos) + " bytes after the names in the colour table");
}

}  // namespace

// Answers kExitFailed when the file cannot be read, when the library refuses it, or when any
// refusal was found; otherwise kExitOk, whatever the number of warnings.
int Check(const std::string& file, std::ostream& out, std::ostream& err) {
    // Folders, FIFOs, devices and files over the library's limit are refused
    // at once, and the read never goes past the size the file had.
    std::string why = NotADataFile(file), bytes;
    if (why.empty()) why = ReadWhole(file, kMaxDataFile, &bytes);
    if (!why.empty()) {
        err << "vesk: " << file << ": " << why << "\n";
        return kExitFailed;
    }
    const std::vector<uint8_t> b(bytes.begin(), bytes.end());
    Findings f{out, file};

    // The directory's 16-bit entry count sits at 76, so 78 bytes are the least a file can hold.
    if (b.size() < 78) {
        f.Refuse(0, "the file is " + std::to_string(b.size()) + " bytes, shorter than a header and count (78)");
    } else {
        // Each entry is 8 bytes from 78: a 32-bit offset, a type in the low four bits of byte 4,
        // then three reserved bytes.
        const size_t n = BE16(b, 76);
        // For example, 3 entries need 78 + 24 = 102 bytes.
        if (78 + 8 * n > b.size()) {
            f.Refuse(76, "a directory of " + std::to_string(n) + " entries needs " + std::to_string(78 + 8 * n) +
                             " bytes, the file has " + std::to_string(b.size()));
        } else {
            // The two closing bytes are checked only when the file holds them; their absence is
            // not reported.
            if (78 + 8 * n + 2 <= b.size() && (b[78 + 8 * n] | b[79 + 8 * n]) != 0) {
                f.Warn(78 + 8 * n, "the two bytes closing the directory are not zero");
            }
            int versions = 0, colorTables = 0, colors = 0;
            std::vector<size_t> limitsAt;
            // First pass, as the library reads: up to a second version section.
            for (size_t k = 0; k < n && versions < 2; ++k) {
                const size_t e = 78 + 8 * k;
                const uint32_t at = BE32(b, e);
                const int type = b[e + 4] & 0x0F;
                if (b[e + 4] & 0xF0) f.Warn(e + 4, "entry " + std::to_string(k) + ": high bits of the type are set");
                if (b[e + 5] | b[e + 6] | b[e + 7]) f.Warn(e + 5, "entry " + std::to_string(k) + ": reserved bytes are not zero");
                if (type == 1) {
                    ++versions;
                    if (!Fits(b.size(), at, 2)) f.Refuse(e, "version section past the end of the file");
                    if (versions == 2 && k + 1 < n) {
                        f.Warn(e, "a second version section: the library reads no version, limits or colour "
                                  "table listed after it");
                    }
                } else if (type == 2) {
                    limitsAt.push_back(at);
                    if (!Fits(b.size(), at, 8)) f.Warn(e, "limits section past the end of the file");
                } else if (type == 3) {
                    ++colorTables;
                    const int before = f.refused;
                    CheckColorTable(b, at, f);
                    // The colour count comes only from a table that passed its checks. With
                    // several tables, the last one that passed wins, and with none it stays 0,
                    // which sizes every record below.
                    if (f.refused == before) colors = static_cast<int>(BE16(b, at + 2));
                } else if (type != 4) {
                    f.Warn(e, "entry " + std::to_string(k) + ": unknown section type " + std::to_string(type));
                }
            }
            if (colorTables > 1) f.Warn(76, std::to_string(colorTables) + " colour tables: the colours cannot be read");

            // Second pass: every record.
            std::map<std::pair<uint32_t, uint32_t>, size_t> months;
            bool any = false;
            // These starting values make the first record set both ends; they are printed only
            // when any is true.
            uint32_t minY = 9999, minM = 12, maxY = 0, maxM = 1;
            for (size_t k = 0; k < n; ++k) {
                const size_t e = 78 + 8 * k;
                if ((b[e + 4] & 0x0F) != 4) continue;
                const uint32_t at = BE32(b, e);
                // A record is a 16-bit year and month, then 4 bytes per colour.
                if (!Fits(b.size(), at, 4 + 4 * static_cast<size_t>(colors))) {
                    f.Refuse(e, "record of entry " + std::to_string(k) + " runs past the end of the file");
                    continue;
                }
                const uint32_t y = BE16(b, at), m = BE16(b, at + 2);
                if (m < 1 || m > 12) f.Warn(at + 2, "record month " + std::to_string(m) + " is outside 1..12");
                auto inserted = months.emplace(std::make_pair(y, m), at);
                if (!inserted.second) {
                    f.Warn(at, "month " + MonthText(static_cast<int32_t>(y), static_cast<int32_t>(m)) +
                                   " is held again (first at offset " + std::to_string(inserted.first->second) +
                                   "); the library finds the first");
                }
                any = true;
                // The months are compared as (year, month) pairs, so 2025-12 comes before 2026-01.
                if (y < minY || (y == minY && m < minM)) minY = y, minM = m;
                if (y > maxY || (y == maxY && m > maxM)) maxY = y, maxM = m;
            }
            // Limits sections that did not fit were already warned about. When there are no
            // records, the stored limits are compared with the starting values 9999-12 to 0-1.
            for (size_t at : limitsAt) {
                if (!Fits(b.size(), static_cast<uint32_t>(at), 8)) continue;
                // The order is first year, first month, last year, last month.
                const uint32_t l[4] = {BE16(b, at), BE16(b, at + 2), BE16(b, at + 4), BE16(b, at + 6)};
                const uint32_t r[4] = {minY, minM, maxY, maxM};
                if (!std::equal(l, l + 4, r)) {
                    std::ostringstream s;
                    s << "stored limits " << l[0] << "-" << l[1] << " to " << l[2] << "-" << l[3]
                      << " disagree with the records (" << (any ? MonthText(minY, minM) + " to " + MonthText(maxY, maxM) : "none")
                      << "); the library uses the records";
                    f.Warn(at, s.str());
                }
            }
        }
    }

    // The library has the last word.
    const int32_t opened = VeskOpen(file.c_str(), 0);
    VeskClose(0);
    // The library's refusal decides the result, even when the checks above found nothing.
    if (opened != VESK_OK) {
        out << file << ": the library refuses this file (result " << opened << ")\n";
        return kExitFailed;
    }
    // An open by the library does not clear the problems found here; the exit is still a failure.
    if (f.refused > 0) {
        out << file << ": the library opens this file, but " << f.refused << " problems were found\n";
        return kExitFailed;
    }
    out << file << ": sound" << (f.warnings ? " (" + std::to_string(f.warnings) + " warnings)" : "") << "\n";
    return kExitOk;
}

}  // namespace vesktool
