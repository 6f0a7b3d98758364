/*
 * Converts a local date and time into the header's 32-bit stamp by counting days, then seconds,
 * and wrapping the result to 32 bits.
 */
#include "datafile/file_stamp.h"

namespace veskdata {

namespace {

constexpr int64_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int64_t kDayOffset = 695435;

// Rounds toward minus infinity: FloorDiv(-1, 4) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

uint32_t FileStamp(const LocalDateTime& t) {
    const int64_t year = t.year;
    // A month outside 1 to 12 counts as January.
    const int month = (t.month >= 1 && t.month <= 12) ? t.month : 1;
    int64_t days = 365 * year + FloorDiv(year - 1, 4) + kDaysBeforeMonth[month - 1] + t.day -
                   kDayOffset;
    if (year % 4 == 0 && month > 2) days += 1;
    const int64_t seconds = ((days * 24 + t.hour) * 60 + t.minute) * 60 + t.second;
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

}  // namespace veskdata
