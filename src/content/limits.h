// The first and last month held. They start at 9999/12 and 0/1, widen as
// records are loaded or added, and never narrow until the next load: a
// delete leaves them as they were. Years and months compare as signed
// numbers, the year first.
#pragma once

#include <cstdint>

#include "format/layout.h"

namespace veskdata {

struct Limits {
    int32_t minYear = kStartMinYear;
    int32_t minMonth = kStartMinMonth;
    int32_t maxYear = kStartMaxYear;
    int32_t maxMonth = kStartMaxMonth;

    // Both tests are made, one after the other, so that a first month in
    // 0..9999 becomes both the minimum and the maximum.
    void Widen(int32_t year, int32_t month) {
        if (year < minYear || (year == minYear && month < minMonth)) {
            minYear = year;
            minMonth = month;
        }
        if (year > maxYear || (year == maxYear && month > maxMonth)) {
            maxYear = year;
            maxMonth = month;
        }
    }
};

}  // namespace veskdata
