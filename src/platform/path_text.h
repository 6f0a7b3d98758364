// Windows names are UTF-16; inside the library every path is 8-bit text.
// These convert between the two without loss: a surrogate without its pair,
// which Windows file names may hold, keeps its own three-byte form, so every
// name a host can pass comes back to the system unchanged.
#pragma once

#include <cstddef>
#include <string>

namespace veskdata {

// The UTF-8 form of length UTF-16 units.
std::string Utf8FromUtf16(const char16_t* text, size_t length);

// The UTF-16 form of text; false when text holds bytes no UTF-16 name gives
// (then *out is unspecified).
bool Utf16FromUtf8(const std::string& text, std::u16string* out);

}  // namespace veskdata
