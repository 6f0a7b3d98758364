// The tool's numbers, read the same way from the command line and from CSV:
// surrounding spaces and tabs are trimmed, and nothing else is accepted but
// plain decimal digits. (Months in a CSV: month_form.h.)
#pragma once

#include <cstdint>
#include <string>

namespace vesktool {

std::string Trim(const std::string& s);

// A plain decimal 32-bit integer: an optional minus sign and digits.
bool ParseInt32(const std::string& text, int32_t* value);

// A number from low to high, written as ParseInt32 reads it.
bool ParseInRange(const std::string& text, int32_t low, int32_t high, int32_t* value);

}  // namespace vesktool
