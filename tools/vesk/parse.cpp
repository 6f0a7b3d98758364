#include "parse.h"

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

}  // namespace vesktool
