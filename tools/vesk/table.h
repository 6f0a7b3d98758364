// Reading a whole data file through the library: colours and the months
// between the limits whose values are not all 0 (the interface cannot tell
// such a month from an absent one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskData.hpp"
#include "encoding.h"

namespace vesktool {

struct Month {
    int32_t year, month;
    std::vector<int32_t> values;
};

struct Table {
    std::vector<std::string> columns;  // colour names in UTF-8, or "colour N" without a table
    std::vector<Month> months;
};

Table ReadTable(const vesk::File& file, const Encoding& encoding);

// "2024-03"
std::string MonthText(int32_t year, int32_t month);

}  // namespace vesktool
