// The fileStamp written into the header at every save: seconds since
// 31 December 1903, 00:00 local time, modulo 2^32, counting every year
// divisible by 4 as a leap year (so 1 January 1904 is day 1, and the count
// wraps to 0 at 5 February 2040, 06:28:16).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace veskdata {

uint32_t FileStamp(const LocalDateTime& t);

}  // namespace veskdata
