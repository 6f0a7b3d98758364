// Everything a host can learn about the open file through the interface, to
// compare what was held before a close with what a reopen finds.
#pragma once

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "VeskData.h"

struct Snapshot {
    int32_t version = 0, records = 0, colors = 0, tagResult = 0, tag = 0;
    std::array<int32_t, 4> limits{};
    std::vector<std::string> colorEntries;  // attributes and name, as text
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> months;

    bool operator==(const Snapshot& o) const {
        return std::tie(version, records, colors, tagResult, tag, limits, colorEntries, months) ==
               std::tie(o.version, o.records, o.colors, o.tagResult, o.tag, o.limits,
                        o.colorEntries, o.months);
    }
    bool operator!=(const Snapshot& o) const { return !(*this == o); }
};

// Reads the open file whole; months are walked between the limits, and only
// those with a value other than 0 are kept (the interface cannot tell an
// absent month from one of zeros).
inline Snapshot TakeSnapshot() {
    Snapshot s;
    VeskVersion(&s.version);
    VeskCount(&s.records, &s.colors);
    VeskLimit(&s.limits[0], &s.limits[1], &s.limits[2], &s.limits[3]);
    std::vector<ColorEntry> entries(static_cast<size_t>(s.colors) + 1);
    std::memset(entries.data(), 0, entries.size() * sizeof(ColorEntry));
    s.tagResult = VeskColorGet(&s.tag, entries.data());
    if (s.tagResult == VESK_OK) {
        for (int i = 0; i < s.colors; ++i) {
            const ColorEntry& e = entries[static_cast<size_t>(i)];
            s.colorEntries.push_back(
                std::to_string(e.word0) + "," + std::to_string(e.word1) + "," +
                std::to_string(e.byte0) + "," + std::to_string(e.byte1) + "," +
                std::to_string(e.byte2) + "," + std::to_string(e.byte3) + "," +
                std::to_string(e.long0) + "," + std::to_string(e.long1) + "," +
                std::to_string(e.long2) + "," + std::to_string(e.long3) + "," + e.name);
        }
    }
    for (int32_t y = std::max(s.limits[0], 0); y <= std::min(s.limits[2], 65535); ++y) {
        for (int32_t m = 1; m <= 12; ++m) {
            std::vector<int32_t> v(static_cast<size_t>(s.colors) + 1, 0);
            if (VeskDataGet(y, m, v.data()) != VESK_OK) continue;
            v.resize(static_cast<size_t>(s.colors));
            bool any = false;
            for (int32_t x : v) any = any || x != 0;
            if (any) s.months[{y, m}] = v;
        }
    }
    return s;
}
