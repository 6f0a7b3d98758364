// Builds data files byte by byte for the tests, so that each case shows the
// bytes it feeds the loader. Bodies are placed one after another after the
// directory unless an entry names its own offset.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// Writes only the low 16 bits: 0x12345 gives 0x23 0x45.
inline void PutBE16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void PutBE32(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 24));
    b.push_back(static_cast<uint8_t>(v >> 16));
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// at() throws std::out_of_range when fewer than two bytes remain, rather than reading past the
// end.
inline uint32_t GetBE16(const Bytes& b, size_t at) { return (b.at(at) << 8) | b.at(at + 1); }
inline uint32_t GetBE32(const Bytes& b, size_t at) {
    return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) |
           (uint32_t{b.at(at + 2)} << 8) | b.at(at + 3);
}

inline Bytes Version(uint32_t v) {
    Bytes b;
    PutBE16(b, v);
    return b;
}

// Four 16-bit fields, 8 bytes in all, in the order min year, min month, max year, max month.
inline Bytes Limits(uint32_t minYear, uint32_t minMonth, uint32_t maxYear, uint32_t maxMonth) {
    Bytes b;
    PutBE16(b, minYear);
    PutBE16(b, minMonth);
    PutBE16(b, maxYear);
    PutBE16(b, maxMonth);
    return b;
}

// Each colour takes 24 bytes of entry data (two words, four bytes, four longs) plus a name kept
// apart in the names block.
struct Color {
    std::string name;
    uint16_t word0 = 0, word1 = 0;
    uint8_t byte0 = 0, byte1 = 0, byte2 = 0, byte3 = 0;
    uint32_t long0 = 0, long1 = 0, long2 = 0, long3 = 0;
};

// A colour table body with L computed from its contents.
inline Bytes ColorTable(uint32_t tag, const std::vector<Color>& colors) {
    Bytes entries, names;
    for (const Color& c : colors) {
        PutBE16(entries, c.word0);
        PutBE16(entries, c.word1);
        for (uint8_t v : {c.byte0, c.byte1, c.byte2, c.byte3}) entries.push_back(v);
        for (uint32_t v : {c.long0, c.long1, c.long2, c.long3}) PutBE32(entries, v);
        // Names are stored with a one-byte length before them.
        names.push_back(static_cast<uint8_t>(c.name.size()));
        names.insert(names.end(), c.name.begin(), c.name.end());
    }
    Bytes b;
    // The 6 counts the three 16-bit header words, so L is the whole body's length: Colors(2) gives
    // 48 entry bytes plus 6 name bytes ("c0" and "c1", each with a length byte), so L = 60.
    PutBE16(b, static_cast<uint32_t>(6 + entries.size() + names.size()));
    PutBE16(b, static_cast<uint32_t>(colors.size()));
    PutBE16(b, tag);
    b.insert(b.end(), entries.begin(), entries.end());
    b.insert(b.end(), names.begin(), names.end());
    return b;
}

// Colours named "c0", "c1", ... with zero attributes.
inline Bytes Colors(int count) {
    std::vector<Color> colors;
    for (int i = 0; i < count; ++i) colors.push_back(Color{"c" + std::to_string(i)});
    return ColorTable(0, colors);
}

inline Bytes Record(uint32_t year, uint32_t month, std::initializer_list<int32_t> values) {
    Bytes b;
    PutBE16(b, year);
    PutBE16(b, month);
    // Negative values go in as two's complement, so -1 becomes FF FF FF FF.
    for (int32_t v : values) PutBE32(b, static_cast<uint32_t>(v));
    return b;
}

class File {
public:
    // A sentinel that no real offset can equal, because hand-given offsets are meant to be
    // non-negative.
    static constexpr int64_t kPacked = -1;

    File() { header_.fill(0); }

    // Adds a section; typeByte goes into the entry as it stands (high nibble
    // included). An offset other than kPacked places the body there instead.
    File& Add(uint8_t typeByte, Bytes body, int64_t offset = kPacked) {
        entries_.push_back(Entry{typeByte, std::move(body), offset});
        return *this;
    }
    File& Header(const std::array<uint8_t, 76>& h) {
        header_ = h;
        return *this;
    }

    Bytes Build() const {
        Bytes b(header_.begin(), header_.end());
        PutBE16(b, static_cast<uint32_t>(entries_.size()));
        // The 76-byte header, the 2-byte count, 8 bytes per entry and 2 padding bytes put the
        // first packed body at 80 + 8 * count; with two entries, at 96.
        uint32_t offset = static_cast<uint32_t>(80 + 8 * entries_.size());
        for (const Entry& e : entries_) {
            PutBE32(b, e.offset == kPacked ? offset : static_cast<uint32_t>(e.offset));
            b.push_back(e.typeByte);
            b.insert(b.end(), 3, 0);
            // Only packed bodies move the running offset, so a body placed by hand leaves no room
            // in the packed run.
            if (e.offset == kPacked) offset += static_cast<uint32_t>(e.body.size());
        }
        b.insert(b.end(), 2, 0);
        for (const Entry& e : entries_) {
            if (e.offset == kPacked) b.insert(b.end(), e.body.begin(), e.body.end());
        }
        // Bodies placed by hand, where they fit a small file; gaps are zeros.
        for (const Entry& e : entries_) {
            // Offsets over 1 MiB stay only in the directory and no body is written, so the
            // directory can point past the file's end without a huge file being built.
            if (e.offset == kPacked || e.offset > (1 << 20)) continue;
            const size_t at = static_cast<size_t>(e.offset);
            // Written after the packed bodies, so a hand-placed body overwrites any bytes it
            // overlaps, directory included.
            if (b.size() < at + e.body.size()) b.resize(at + e.body.size(), 0);
            std::copy(e.body.begin(), e.body.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return b;
    }

private:
    struct Entry {
        uint8_t typeByte;
        Bytes body;
        int64_t offset;
    };
    std::array<uint8_t, 76> header_;
    std::vector<Entry> entries_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// True when the file can be opened to read, so a file that exists but is unreadable counts as
// missing.
inline bool Exists(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.good();
}

}  // namespace fixture
