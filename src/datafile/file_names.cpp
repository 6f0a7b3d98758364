/*
 * Builds and recognizes the names of a data file's temporary and kept files. A temporary name is
 * the fixed prefix ".~vesk-", sixteen hex digits of a hash of the data file's name, a dash, and
 * eight hex digits of a caller's unique value. A kept name is the data name followed by ".kept-"
 * and the same eight digits. IsTemporaryOf accepts exactly the temporary shape for one data name.
 */
#include "datafile/file_names.h"

namespace veskdata {

namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr size_t kUniqueDigits = 8;

void AppendHex(std::string* out, uint64_t value, int digits) {
    // Emits the low 4*digits bits, most significant nibble first, and drops higher bits: unique
    // 0x100000001 with eight digits gives "00000001".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out->push_back(kHex[(value >> shift) & 15]);
}

// FNV-1a over the name's bytes.
uint64_t NameHash(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// Lowercase only, matching kHex, so a name with uppercase digits is not taken as a temporary.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string TemporaryPrefix(const std::string& dataName) {
    std::string prefix = ".~vesk-";
    AppendHex(&prefix, NameHash(dataName), 16);
    prefix.push_back('-');
    return prefix;
}

std::string TemporaryName(const std::string& dataName, uint64_t unique) {
    std::string name = TemporaryPrefix(dataName);
    AppendHex(&name, unique, kUniqueDigits);
    return name;
}

std::string KeptName(const std::string& dataName, uint64_t unique) {
    std::string name = dataName + ".kept-";
    AppendHex(&name, unique, kUniqueDigits);
    return name;
}

bool IsTemporaryOf(const std::string& candidate, const std::string& dataName) {
    const std::string prefix = TemporaryPrefix(dataName);
    // The exact length rules out longer or shorter suffixes before any character is examined.
    if (candidate.size() != prefix.size() + kUniqueDigits || candidate.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < candidate.size(); ++i) {
        if (!IsHexDigit(candidate[i])) return false;
    }
    return true;
}

}  // namespace veskdata
