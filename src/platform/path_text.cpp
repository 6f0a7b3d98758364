/*
 * Converts between UTF-16 units and UTF-8 bytes in both directions, with Append as the one
 * encoder. Going to UTF-8, a valid surrogate pair becomes one code point and a lone surrogate
 * keeps a three-byte form. Going back, any malformed or overlong sequence fails.
 */
#include "platform/path_text.h"

namespace veskdata {

namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void Append(std::string* out, char32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

std::string Utf8FromUtf16(const char16_t* text, size_t length) {
    std::string out;
    // Each unit yields at most three bytes, and a pair of two units yields four, so this bound
    // always suffices.
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            // Example: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a lone
            // surrogate skips this and is encoded as three bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        }
        Append(&out, c);
    }
    return out;
}

bool Utf16FromUtf8(const std::string& text, std::u16string* out) {
    out->clear();
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t more;
        char32_t c, least;
        if (b < 0x80) {
            c = b, more = 0, least = 0;
        } else if (b >= 0xC2 && b < 0xE0) {
            c = b & 0x1F, more = 1, least = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            c = b & 0x0F, more = 2, least = 0x800;
        } else if (b >= 0xF0 && b < 0xF5) {
            c = b & 0x07, more = 3, least = 0x10000;
        } else {
            return false;
        }
        // Counts the bytes left after the lead, so a sequence cut off at the end fails instead of
        // reading past the string.
        if (n - i - 1 < more) return false;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return false;
            c = (c << 6) | (cont & 0x3F);
        }
        // least rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
        if (c < least || c > 0x10FFFF) return false;
        // A surrogate pair written as two three-byte forms is not the form
        // Utf8FromUtf16 gives, so the way back stays one to one.
        if (IsHighSurrogate(c) && i + 3 + 3 <= n) {
            const unsigned char* next = reinterpret_cast<const unsigned char*>(text.data() + i + 3);
            if (next[0] == 0xED && next[1] >= 0xB0 && next[1] <= 0xBF) return false;
        }
        if (c >= 0x10000) {
            // 0x1F600 - 0x10000 = 0xF600 splits into 0x3D and 0x200, giving 0xD83D and 0xDE00
            // again.
            out->push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
        i += 1 + more;
    }
    return true;
}

}  // namespace veskdata
