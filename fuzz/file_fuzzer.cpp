// Arbitrary bytes as a data file: they are opened read-write, every query
// and a walk over the months run, and a file that loads is saved after a
// change that alters nothing a host can see and opened again: everything
// read back must equal what was held before the save.
#include <cstdint>
#include <memory>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "VeskData.h"
#include "datafile/loader.h"
#include "format/sections.h"
#include "format/verifier.h"
#include "fuzz_support.h"

namespace {

struct Held {
    int32_t openResult = 0, version = 0, records = 0, colors = 0, colorResult = 0, tag = 0;
    int32_t limits[4] = {0, 0, 0, 0};
    std::vector<ColorEntry> entries;
    std::vector<int32_t> months;  // the walk: values of each month, in order
    bool operator==(const Held& o) const {
        if (version != o.version || records != o.records || colors != o.colors ||
            colorResult != o.colorResult || tag != o.tag || months != o.months) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (limits[i] != o.limits[i]) return false;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!fuzz::SameEntry(entries[i], o.entries[i])) return false;
        }
        return entries.size() == o.entries.size();
    }
};

// The walk covers every month between the limits, or the first and last
// 1,000 of them when they span more.
void Walk(Held& h) {
    const int32_t colors = h.colors;
    auto visit = [&](int64_t index) {
        const int32_t year = static_cast<int32_t>(index / 12), month = static_cast<int32_t>(index % 12) + 1;
        std::vector<int32_t> v(static_cast<size_t>(colors) + 1, 0x5A5A5A5A);
        const int32_t r = VeskDataGet(year, month, v.data());
        if (r != VESK_OK) fuzz::Fail("VeskDataGet failed inside the limits");
        if (v[static_cast<size_t>(colors)] != 0x5A5A5A5A) fuzz::Fail("VeskDataGet wrote past colorCount");
        h.months.insert(h.months.end(), v.begin(), v.end() - 1);
    };
    if (h.limits[0] > h.limits[2] || (h.limits[0] == h.limits[2] && h.limits[1] > h.limits[3])) return;
    const int64_t first = int64_t{h.limits[0]} * 12 + (h.limits[1] - 1);
    const int64_t last = int64_t{h.limits[2]} * 12 + (h.limits[3] - 1);
    // Loaded months may lie outside 1..12; only storable ones are walked.
    const int64_t lo = std::max<int64_t>(first, 0), hi = std::min<int64_t>(last, 65535 * 12 + 11);
    for (int64_t i = lo; i <= hi; ++i) {
        if (hi - lo > 2000 && i == lo + 1000) i = hi - 999;
        visit(i);
    }
}

Held Read() {
    Held h;
    if (VeskVersion(&h.version) != VESK_OK) fuzz::Fail("VeskVersion");
    if (VeskCount(&h.records, &h.colors) != VESK_OK) fuzz::Fail("VeskCount");
    if (h.colors < 0 || h.colors > 20) fuzz::Fail("more than 20 colours");
    if (VeskLimit(&h.limits[0], &h.limits[1], &h.limits[2], &h.limits[3]) != VESK_OK) fuzz::Fail("VeskLimit");
    h.entries.resize(static_cast<size_t>(h.colors) + 1);
    for (ColorEntry& e : h.entries) std::memset(&e, 0x33, sizeof e);
    h.colorResult = VeskColorGet(&h.tag, h.entries.data());
    if (h.colorResult != VESK_OK && h.colorResult != VESK_E_NO_COLOR_TABLE) fuzz::Fail("VeskColorGet");
    if (!fuzz::Untouched(h.entries.back())) fuzz::Fail("VeskColorGet wrote past colorCount");
    h.entries.pop_back();
    if (h.colorResult != VESK_OK) h.entries.clear();
    Walk(h);
    return h;
}

// Counts what the full walk of `vesk check` finds.
class Counted : public veskdata::Findings {
public:
    void Refuse(size_t, const std::string&) override { ++refused; }
    void Warn(size_t, const std::string&) override {}
    bool WantsEverything() const override { return true; }
    int refused = 0;
};

bool SameLayout(const veskdata::FileLayout& a, const veskdata::FileLayout& b) {
    const veskdata::SectionCounts &x = a.sections, &y = b.sections;
    if (x.version != y.version || x.limits != y.limits || x.colorTables != y.colorTables || x.records != y.records ||
        a.version != b.version || a.colorTableAt != b.colorTableAt || a.colorTableLength != b.colorTableLength ||
        a.colorCount != b.colorCount || a.recordsTogether != b.recordsTogether) {
        return false;
    }
    for (size_t k = 0; k < x.records; ++k) {
        if (a.RecordAt(k) != b.RecordAt(k)) return false;
    }
    return true;
}

// The library's quick walk, the full walk of `vesk check` and the open
// agree on whether a file is sound, and on where its parts lie.
void CheckWalksAgree(const uint8_t* data, size_t size, int32_t opened) {
    veskdata::FileLayout quick, full;
    Counted counted;
    const bool quickSound = veskdata::VerifyDataFile(data, size, &quick);
    const bool fullSound = veskdata::VerifyDataFile(data, size, &full, &counted);
    if (quickSound != fullSound || fullSound != (counted.refused == 0)) fuzz::Fail("the two walks disagree");
    if (quickSound != (opened == VESK_OK)) fuzz::Fail("the walk and the open disagree");
    if (quickSound && !SameLayout(quick, full)) fuzz::Fail("the two walks place the parts differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::ScratchPath("file.vsk");
    fuzz::WriteBytes(path, data, size);
    std::remove((path + ".old").c_str());

    const int32_t opened = VeskOpen(path.c_str(), 1);
    if (opened != VESK_OK && opened != VESK_E_FILE && opened != VESK_E_READ) fuzz::Fail("VeskOpen result");
    CheckWalksAgree(data, size, opened);
    const Held before = Read();
    if (opened != VESK_OK) {
        if (before.records != 0 || before.colors != 0) fuzz::Fail("a refused file left contents");
        if (VeskClose(1) != VESK_OK) fuzz::Fail("VeskClose after a refused file");
        return 0;
    }

    // A delete of a month outside the limits changes nothing but asks for a save.
    int32_t year = before.limits[2] + 1, month = 1;
    if (year > 65535) {
        year = before.limits[0] - 1;
        month = 12;
    }
    if (year < 0 || year > 65535) {
        VeskClose(0);
        return 0;
    }
    if (VeskDataDelete(year, month) != VESK_OK) fuzz::Fail("VeskDataDelete");
    const int32_t closed = VeskClose(1);
    if (closed == VESK_E_FILE) {
        // Only a file whose save the format cannot hold is refused, untouched.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
        std::memcpy(copy.get(), data, size);
        veskdata::FileContents contents;
        if (!veskdata::ParseDataFile(std::move(copy), size, &contents)) fuzz::Fail("a loaded file does not parse");
        if (veskdata::SaveFits(contents.Counts(), contents.colorTable.size(), contents.colorCount())) {
            fuzz::Fail("VeskClose(1) failed on a file that fits the format");
        }
        if (fuzz::ReadBytes(path) != std::vector<uint8_t>(data, data + size)) fuzz::Fail("a refused save touched the file");
        return 0;
    }
    if (closed != VESK_OK) fuzz::Fail("VeskClose(1) failed");

    if (VeskOpen(path.c_str(), 0) != VESK_OK) fuzz::Fail("the saved file does not open");
    const Held after = Read();
    VeskClose(0);
    if (!(after == before)) fuzz::Fail("the saved file reads back differently");

    // The backup is the input, byte for byte.
    if (fuzz::ReadBytes(path + ".old") != std::vector<uint8_t>(data, data + size)) {
        fuzz::Fail("the backup differs from the file before the save");
    }
    return 0;
}
