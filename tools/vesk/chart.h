// The months as a picture: an SVG line chart, made by the tool itself. A
// line per colour over the months held (one whose values are all 0 is not
// held, as in dump, and the lines pass over it), an axis of months and one
// of values (with thousands separators), a legend of the colours' names and
// a title. Every text goes in escaped, and what XML cannot hold (control
// characters, U+FFFE, U+FFFF) as a visible \xNN or \uFFFE. Many months are
// thinned to the plot's width: each pixel column keeps its lowest and its
// highest value of each colour, in the order they came, so that no peak or
// trough is lost.
#pragma once

#include <cstdint>
#include <string>

#include "table.h"

namespace vesktool {

// A month as one number, year * 12 + month - 1, so that spans and axes count
// months: 2026-01 and 2025-12 are one apart.
constexpr int32_t MonthIndex(int32_t year, int32_t month) { return year * 12 + month - 1; }

// The span the axis of months shows, both ends held; first > last for none.
struct MonthSpan {
    int32_t first = 0, last = -1;
};

// The chart of table, whose months all lie in span, over span, titled
// title (UTF-8 text), as an SVG document.
std::string ChartSvg(const Table& table, const MonthSpan& span, const std::string& title);

// A whole number with a comma between thousands: "-2,147,483,648".
std::string WithThousands(int64_t value);

}  // namespace vesktool
