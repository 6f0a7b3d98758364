/* CHECK for the plain C host programs: reports a failed condition and counts it. */
#ifndef VESK_TESTS_C_CHECK_H
#define VESK_TESTS_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(expr)                                                           \
    do {                                                                      \
        if (!(expr)) {                                                        \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #expr); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

#endif
