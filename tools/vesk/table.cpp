/*
 * Reads a data file through the library into named columns and the months whose values are not all
 * 0, and writes a month as "YYYY-MM".
 */
#include "table.h"

#include <algorithm>
#include <cstdio>

namespace vesktool {

std::string MonthText(int32_t year, int32_t month) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", year, month);
    return text;
}

Table ReadTable(const vesk::File& file, const Encoding& encoding) {
    Table table;
    const int32_t colors = file.colorCount();
    try {
        for (const vesk::Color& c : file.colors()) table.columns.push_back(encoding.ToUtf8(c.name));
    } catch (const vesk::Error&) {
        for (int32_t i = 0; i < colors; ++i) table.columns.push_back("colour " + std::to_string(i + 1));
    }
    const vesk::Limits l = file.limits();
    // Years are clamped to 0..65535, and a month is cut only in the limits' own first and last
    // years: limits 2023-11 to 2024-02 give 2023-11, 2023-12, 2024-01 and 2024-02.
    const int32_t firstYear = std::max(l.firstYear, 0), lastYear = std::min(l.lastYear, 65535);
    for (int32_t y = firstYear; y <= lastYear; ++y) {
        for (int32_t m = 1; m <= 12; ++m) {
            if ((y == l.firstYear && m < l.firstMonth) || (y == l.lastYear && m > l.lastMonth)) continue;
            std::vector<int32_t> v = file.values(y, m);
            if (std::any_of(v.begin(), v.end(), [](int32_t x) { return x != 0; })) {
                table.months.push_back(Month{y, m, std::move(v)});
            }
        }
    }
    return table;
}

}  // namespace vesktool
