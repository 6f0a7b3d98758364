#include "format/verifier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "format/color_codec.h"
#include "format/header_codec.h"
#include "format/layout.h"
#include "format/limits_codec.h"
#include "format/record_codec.h"
#include "format/version_codec.h"

namespace veskdata {

namespace {

// True when n bytes at offset lie inside the size bytes read.
bool Fits(size_t size, uint64_t offset, uint64_t n) {
    return offset <= size && n <= size - offset;
}

std::string MonthText(uint32_t year, uint32_t month) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u", year, month);
    return text;
}

std::string EntryText(size_t k) { return "entry " + std::to_string(k); }

// Passes findings on, if anyone listens; the text is only made then.
class Reporter {
public:
    explicit Reporter(Findings* findings) : findings_(findings) {}

    // Whether to go on after a refusal and to look for warnings.
    bool Everything() const { return findings_ != nullptr && findings_->WantsEverything(); }
    bool sound() const { return sound_; }

    template <typename Text>
    void Refuse(size_t offset, Text text) {
        sound_ = false;
        if (findings_ != nullptr) findings_->Refuse(offset, text());
    }
    template <typename Text>
    void Warn(size_t offset, Text text) {
        if (Everything()) findings_->Warn(offset, text());
    }

private:
    Findings* findings_;
    bool sound_ = true;
};

// How many directory entries from k on are record entries written exactly
// as a save writes them (type byte 4, three zero bytes) whose offsets go on
// from offset by stride, without passing 4 GiB. The entries are compared a
// block at a time with the block they should be.
size_t EvenRun(const uint8_t* directory, size_t k, size_t n, uint32_t offset, uint32_t stride) {
    constexpr size_t kBlock = 64;
    uint8_t expected[kBlock * kDirectoryEntrySize];
    for (size_t i = 0; i < kBlock; ++i) WriteEntry(expected + kDirectoryEntrySize * i, 0, kSectionDataRecord);
    size_t run = 0;
    while (k + run < n) {
        const size_t count = std::min(kBlock, n - k - run);
        if (uint64_t{offset} + uint64_t{stride} * count > UINT32_MAX) break;
        for (size_t i = 0; i < count; ++i) WriteEntryOffset(expected + kDirectoryEntrySize * i, offset + stride * (i + 1));
        const uint8_t* entries = directory + kDirectoryEntrySize * (k + run);
        if (std::memcmp(entries, expected, kDirectoryEntrySize * count) == 0) {
            run += count;
            offset += stride * count;
            continue;
        }
        // The block differs somewhere: the entries before that still count.
        for (size_t i = 0; i < count; ++i) {
            if (std::memcmp(entries + kDirectoryEntrySize * i, expected + kDirectoryEntrySize * i,
                            kDirectoryEntrySize) != 0) {
                return run + i;
            }
        }
    }
    return run;
}

// A colour table body at offset: L of at least 6 that fits, K of at most
// 20, and the K entries and K names (walked by their stored lengths) inside
// L. On success *length is L and *colors K.
bool VerifyColorTable(const uint8_t* data, size_t size, uint32_t at, Reporter& report, size_t* length,
                      int* colors) {
    if (!Fits(size, at, kColorTableFixedSize)) {
        report.Refuse(at, [] { return std::string("colour table past the end of the file"); });
        return false;
    }
    const size_t L = StoredTableLength(data + at), K = StoredColorCount(data + at);
    bool sound = true;
    if (L < kColorTableFixedSize) {
        report.Refuse(at, [&] { return "colour table length " + std::to_string(L) + " is below 6"; });
        if (!report.Everything()) return false;
        sound = false;
    }
    if (!Fits(size, at, L)) {
        report.Refuse(at, [&] {
            return "colour table of " + std::to_string(L) + " bytes runs past the end of the file";
        });
        return false;
    }
    if (K > static_cast<size_t>(kMaxColors)) {
        report.Refuse(at + 2, [&] { return "colour count " + std::to_string(K) + " is above 20"; });
        return false;
    }
    size_t pos = NamesOffset(K);
    if (pos > L) {
        report.Refuse(at, [&] {
            return "the " + std::to_string(K) + " colour entries do not fit the table's " + std::to_string(L) +
                   " bytes";
        });
        return false;
    }
    for (size_t i = 0; i < K; ++i) {
        if (pos >= L || data[at + pos] > L - pos - 1) {
            report.Refuse(at + pos, [&] {
                return "name of colour " + std::to_string(i + 1) + " lies outside the colour table";
            });
            return false;
        }
        pos += 1 + data[at + pos];
    }
    if (pos != L) {
        report.Warn(at, [&] { return std::to_string(L - pos) + " bytes after the names in the colour table"; });
    }
    *length = L;
    *colors = static_cast<int>(K);
    return sound;
}

// What a file should not hold in its records although the library reads
// them: months outside 1..12, months held twice, stored limits that are
// not the records'.
void WarnAboutRecords(const uint8_t* data, size_t size, size_t n, size_t bodySize,
                      const std::vector<size_t>& limitsAt, Reporter& report) {
    const uint8_t* directory = data + kDirectoryOffset;
    std::map<std::pair<uint32_t, uint32_t>, size_t> months;
    bool any = false;
    uint32_t minY = kStartMinYear, minM = kStartMinMonth, maxY = kStartMaxYear, maxM = kStartMaxMonth;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* entry = directory + kDirectoryEntrySize * k;
        if (EntryType(entry) != kSectionDataRecord) continue;
        const uint32_t at = EntryOffset(entry);
        if (!Fits(size, at, bodySize)) continue;
        const uint32_t y = static_cast<uint32_t>(RecordYear(data + at));
        const uint32_t m = static_cast<uint32_t>(RecordMonth(data + at));
        if (m < 1 || m > 12) {
            report.Warn(at + 2, [&] { return "record month " + std::to_string(m) + " is outside 1..12"; });
        }
        auto inserted = months.emplace(std::make_pair(y, m), at);
        if (!inserted.second) {
            report.Warn(at, [&] {
                return "month " + MonthText(y, m) + " is held again (first at offset " +
                       std::to_string(inserted.first->second) + "); the library finds the first";
            });
        }
        any = true;
        if (y < minY || (y == minY && m < minM)) minY = y, minM = m;
        if (y > maxY || (y == maxY && m > maxM)) maxY = y, maxM = m;
    }
    for (size_t at : limitsAt) {
        if (!Fits(size, at, kLimitsBodySize)) continue;
        const LimitsBody body = ReadLimits(data + at);
        const uint32_t stored[4] = {static_cast<uint32_t>(body.minYear), static_cast<uint32_t>(body.minMonth),
                                    static_cast<uint32_t>(body.maxYear), static_cast<uint32_t>(body.maxMonth)};
        const uint32_t held[4] = {minY, minM, maxY, maxM};
        if (std::equal(stored, stored + 4, held)) continue;
        report.Warn(at, [&] {
            return "stored limits " + std::to_string(stored[0]) + "-" + std::to_string(stored[1]) + " to " +
                   std::to_string(stored[2]) + "-" + std::to_string(stored[3]) + " disagree with the records (" +
                   (any ? MonthText(minY, minM) + " to " + MonthText(maxY, maxM) : std::string("none")) +
                   "); the library uses the records";
        });
    }
}

}  // namespace

bool VerifyDataFile(const uint8_t* data, size_t size, FileLayout* layout, Findings* findings) {
    Reporter report(findings);
    const bool everything = report.Everything();
    if (size < kDirectoryOffset) {
        report.Refuse(0, [&] {
            return "the file is " + std::to_string(size) + " bytes, shorter than a header and count (78)";
        });
        return false;
    }
    if (HasSaveMarker(data, size)) {
        report.Refuse(kSaveMarkerOffset, [] {
            return std::string("the stamps hold the mark of a save in place: the file is part written");
        });
        return false;
    }
    const size_t n = ReadSectionCount(data);
    if (n > (size - kDirectoryOffset) / kDirectoryEntrySize) {
        report.Refuse(kDirectoryCountOffset, [&] {
            return "a directory of " + std::to_string(n) + " entries needs " +
                   std::to_string(kDirectoryOffset + kDirectoryEntrySize * n) + " bytes, the file has " +
                   std::to_string(size);
        });
        return false;
    }
    const uint8_t* directory = data + kDirectoryOffset;
    const size_t close = kDirectoryOffset + kDirectoryEntrySize * n;
    if (everything && close + kDirectoryCloseSize <= size && (data[close] | data[close + 1]) != 0) {
        report.Warn(close, [] { return std::string("the two bytes closing the directory are not zero"); });
    }

    // One walk over the directory. It notes whether the records lie one
    // after another at one stride, as a save writes them, and skips runs of
    // record entries written exactly so a block at a time; the offsets of
    // records that do not lie so are kept for the loader.
    FileLayout found;
    SectionCounts& sections = found.sections;
    std::vector<size_t> limitsAt;
    uint32_t previous = 0, highest = 0;
    size_t highestEntry = 0;
    int64_t stride = -1;
    bool evenlySpaced = true;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* entry = directory + kDirectoryEntrySize * k;
        const size_t e = kDirectoryOffset + kDirectoryEntrySize * k;
        const uint32_t offset = EntryOffset(entry);
        const int type = EntryType(entry);
        if (everything) {
            if (EntryHighBitsSet(entry)) {
                report.Warn(e + 4, [&] { return EntryText(k) + ": high bits of the type are set"; });
            }
            if (EntryReservedSet(entry)) {
                report.Warn(e + 5, [&] { return EntryText(k) + ": reserved bytes are not zero"; });
            }
        }
        if (type == kSectionDataRecord) {
            if (sections.records == 0) {
                found.firstRecord = offset;
            } else if (sections.records == 1) {
                stride = int64_t{offset} - previous;
            } else if (!evenlySpaced) {
                found.scattered.push_back(offset);
            } else if (int64_t{offset} - previous != stride) {
                // Off the stride: every offset is kept from here, the ones before included.
                found.scattered.reserve(n - k + sections.records);
                const int64_t first = static_cast<int64_t>(found.firstRecord);
                for (size_t i = 0; i < sections.records; ++i) {
                    found.scattered.push_back(static_cast<uint32_t>(first + static_cast<int64_t>(i) * stride));
                }
                found.scattered.push_back(offset);
                evenlySpaced = false;
            }
            previous = offset;
            if (offset >= highest) highest = offset, highestEntry = k;
            ++sections.records;
            if (evenlySpaced && stride > 0) {
                const size_t run = EvenRun(directory, k + 1, n, offset, static_cast<uint32_t>(stride));
                if (run > 0) {
                    k += run;
                    sections.records += static_cast<uint32_t>(run);
                    previous = offset + static_cast<uint32_t>(run * static_cast<uint64_t>(stride));
                    if (previous >= highest) highest = previous, highestEntry = k;
                }
            }
            continue;
        }
        if (sections.version == 2) continue;
        switch (type) {
        case kSectionVersion:
            ++sections.version;
            if (!Fits(size, offset, kVersionBodySize)) {
                report.Refuse(e, [] { return std::string("version section past the end of the file"); });
                if (!everything) return false;
            } else {
                found.version = ReadVersion(data + offset);
            }
            if (sections.version == 2 && k + 1 < n) {
                report.Warn(e, [] {
                    return std::string("a second version section: the library reads no version, limits or "
                                       "colour table listed after it");
                });
            }
            break;
        case kSectionLimits:
            // Never read by the library: the limits come from the records.
            ++sections.limits;
            if (everything) {
                limitsAt.push_back(offset);
                if (!Fits(size, offset, kLimitsBodySize)) {
                    report.Warn(e, [] { return std::string("limits section past the end of the file"); });
                }
            }
            break;
        case kSectionColorTable: {
            ++sections.colorTables;
            size_t length = 0;
            int colors = 0;
            if (VerifyColorTable(data, size, offset, report, &length, &colors)) {
                found.colorTableAt = offset;
                found.colorTableLength = length;
                found.colorCount = colors;
            } else if (!everything) {
                return false;
            }
            break;
        }
        default:
            report.Warn(e, [&] { return EntryText(k) + ": unknown section type " + std::to_string(type); });
            break;
        }
    }
    if (sections.colorTables > 1) {
        report.Warn(kDirectoryCountOffset, [&] {
            return std::to_string(sections.colorTables) + " colour tables: the colours cannot be read";
        });
    }

    // Every record is read with the colour count in force. All bodies have
    // one size, so they all lie inside the bytes read when the one placed
    // highest does; a full report names each that does not.
    const size_t bodySize = RecordBodySize(found.colorCount);
    if (everything) {
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* entry = directory + kDirectoryEntrySize * k;
            if (EntryType(entry) == kSectionDataRecord && !Fits(size, EntryOffset(entry), bodySize)) {
                report.Refuse(kDirectoryOffset + kDirectoryEntrySize * k, [&] {
                    return "record of " + EntryText(k) + " runs past the end of the file";
                });
            }
        }
        WarnAboutRecords(data, size, n, bodySize, limitsAt, report);
    } else if (sections.records > 0 && !Fits(size, highest, bodySize)) {
        report.Refuse(kDirectoryOffset + kDirectoryEntrySize * highestEntry, [&] {
            return "record of " + EntryText(highestEntry) + " runs past the end of the file";
        });
        return false;
    }
    found.evenlySpaced = evenlySpaced;
    found.recordStride = stride;
    found.recordsTogether = sections.records <= 1 || (evenlySpaced && stride == static_cast<int64_t>(bodySize));
    if (!report.sound()) return false;
    *layout = std::move(found);
    return true;
}

}  // namespace veskdata
