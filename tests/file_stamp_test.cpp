/*
 * Checks FileStamp against fixed local times. The stamp counts seconds from midnight at the start
 * of 31 December 1903, so midnight on 1 January 1904 is already 86400. It is kept in 32 bits, so
 * 06:28:15 on 5 February 2040 gives 4294967295 and the next second gives 0.
 */
#include <gtest/gtest.h>

#include "datafile/file_stamp.h"

namespace {

TEST(FileStamp, SecondsSinceTheEndOf1903) {
    struct Case {
        veskdata::LocalDateTime when;
        uint32_t stamp;
    } cases[] = {
        {{1904, 1, 1, 0, 0, 0}, 86400u},
        {{1904, 1, 1, 0, 0, 1}, 86401u},
        {{1904, 3, 1, 0, 0, 0}, 86400u * (31 + 29 + 1)},  // 1904 is a leap year
        {{1905, 1, 1, 0, 0, 0}, 86400u * (366 + 1)},
        {{2000, 3, 1, 0, 0, 1}, 3034800001u},
        {{2000, 2, 29, 23, 59, 59}, 3034800001u - 2},
        {{2040, 2, 5, 6, 28, 15}, 4294967295u},
        {{2040, 2, 5, 6, 28, 16}, 0u},  // the count wraps
        {{2040, 2, 5, 6, 28, 17}, 1u},
        {{2026, 12, 14, 18, 21, 7}, 3880203667u},
    };
    // A failing case prints its date and time, since a stamp alone does not show which case it is.
    for (const Case& c : cases) {
        EXPECT_EQ(veskdata::FileStamp(c.when), c.stamp)
            << c.when.year << "-" << c.when.month << "-" << c.when.day << " " << c.when.hour
            << ":" << c.when.minute << ":" << c.when.second;
    }
}

}  // namespace
