#include "parse.h"

#include "format/layout.h"

namespace vesktool {

namespace {

// Digits only, at least one and at most max of them; the value in *out.
bool Digits(const std::string& s, size_t from, size_t to, size_t max, int64_t* out) {
    if (to <= from || to - from > max) return false;
    int64_t v = 0;
    for (size_t i = from; i < to; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
}

}  // namespace

std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

bool ParseInt32(const std::string& text, int32_t* value) {
    const std::string s = Trim(text);
    const bool negative = !s.empty() && s[0] == '-';
    int64_t v = 0;
    // Eleven digits are enough to see any overflow.
    if (!Digits(s, negative ? 1 : 0, s.size(), 11, &v)) return false;
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool ParseInRange(const std::string& text, int32_t low, int32_t high, int32_t* value) {
    int32_t v = 0;
    if (!ParseInt32(text, &v) || v < low || v > high) return false;
    *value = v;
    return true;
}

bool ParseMonth(const std::string& text, int32_t* year, int32_t* month) {
    const std::string s = Trim(text);
    const size_t first = s.find_first_of("-/");
    if (first == std::string::npos) return false;
    // A date is a month only on its first day, and only written with dashes.
    size_t end = s.size();
    const size_t second = s.find_first_of("-/", first + 1);
    if (second != std::string::npos) {
        int64_t day = 0;
        if (s[first] != '-' || s[second] != '-' || !Digits(s, second + 1, s.size(), 2, &day) || day != 1) {
            return false;
        }
        end = second;
    }
    int64_t y = 0, m = 0;
    if (!Digits(s, 0, first, 5, &y) || !Digits(s, first + 1, end, 2, &m)) return false;
    if (!veskdata::IsStorableMonth(y, m)) return false;
    *year = static_cast<int32_t>(y);
    *month = static_cast<int32_t>(m);
    return true;
}

}  // namespace vesktool
