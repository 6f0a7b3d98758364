/*
 * Converts colour names between a code page and UTF-8 through iconv; a UTF-8 validator decides
 * when stored bytes are used unchanged. Reading with ToUtf8 never fails: bytes that cannot be
 * converted become U+FFFD. If no converter can be opened, every non-ASCII byte is replaced
 * instead. Writing with FromUtf8 is strict and fails on any character the code page cannot hold.
 * UnfitForNames tests a code page by converting printable ASCII and rejecting it when a NUL byte
 * appears.
 */
#include "encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace vesktool {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Converts with iconv; each byte it cannot convert becomes U+FFFD when
// replace is set, and fails the conversion otherwise.
bool Convert(const std::string& from, const std::string& to, const std::string& in, bool replace,
             std::string* out) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[256];
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        result.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        // E2BIG only means the 256-byte buffer is full; what was converted is already appended, so
        // the loop goes on.
        if (errno == E2BIG) continue;
        if (!replace) {
            ok = false;
            break;
        }
        result += kReplacement;  // an invalid or incomplete byte: skip it
        // One byte is skipped per failure, so a bad multi-byte sequence can yield several U+FFFD.
        ++inPtr;
        --inLeft;
    }
    iconv_close(cd);
    // On failure out is left as it was.
    if (ok) out->swap(result);
    return ok;
}

}  // namespace

bool ValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const unsigned char c = *p;
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte needs n following bytes; end - p <= n means the sequence is cut short.
        if (static_cast<size_t>(end - p) <= n) return false;
        for (size_t i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values above U+10FFFF and surrogates; C0 80 decodes to 0, below
        // the 0x80 minimum for two bytes.
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += n + 1;
    }
    return true;
}

Encoding::Encoding(std::string codePage) : codePage_(std::move(codePage)) {}

bool Encoding::IsUtf8() const {
    std::string upper;
    // Case, '-' and '_' are ignored, so utf-8, UTF_8 and Utf8 all count as UTF-8.
    for (char c : codePage_) {
        if (c != '-' && c != '_') upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return upper == "UTF8";
}

bool Encoding::Known() const {
    iconv_t cd = iconv_open("UTF-8", codePage_.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

std::string Encoding::UnfitForNames() const {
    if (codePage_.empty()) return "no code page is named";
    if (IsUtf8()) return std::string();
    // Every printable ASCII character it can write: a code page that needs a
    // NUL byte for any of them cuts a host's names short.
    std::string ascii, stored;
    for (char c = 0x20; c < 0x7F; ++c) ascii += c;
    if (!Convert("UTF-8", codePage_, ascii, true, &stored)) return "iconv does not know it";
    if (stored.find('\0') != std::string::npos) {
        return "it writes NUL bytes, which end a name for a host (as UTF-16 and UTF-32 do); name an 8-bit code "
               "page or UTF-8";
    }
    return std::string();
}

std::string Encoding::ToUtf8(const std::string& stored) const {
    // Stored bytes that already form valid UTF-8 are returned unchanged, whatever the code page.
    if (ValidUtf8(stored)) return stored;
    std::string out;
    if (!Convert(IsUtf8() ? "UTF-8" : codePage_, "UTF-8", stored, true, &out)) {
        // No converter at all: keep ASCII, mark the rest.
        out.clear();
        for (char c : stored) {
            if (static_cast<unsigned char>(c) < 0x80) {
                out += c;
            } else {
                out += kReplacement;
            }
        }
    }
    return out;
}

bool Encoding::FromUtf8(const std::string& text, std::string* stored) const {
    if (!ValidUtf8(text)) return false;
    if (IsUtf8()) {
        *stored = text;
        return true;
    }
    // Strict: replace is off, so any character the code page lacks fails the whole name.
    return Convert("UTF-8", codePage_, text, false, stored);
}

std::string FileNameText(const std::string& path, const Encoding& encoding) {
    // Only the part after the last '/' is decoded.
    const size_t slash = path.find_last_of('/');
    return encoding.ToUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace vesktool
