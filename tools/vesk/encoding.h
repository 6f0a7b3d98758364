// Colour names as the file stores them (the host's 8-bit text: an ANSI code
// page, or UTF-8) and as the tool shows and takes them (UTF-8). A stored
// name that is valid UTF-8 is taken as it is; any other is decoded from the
// code page, Windows-1252 unless --encoding names another. Names written by
// the tool are stored in that code page, or as UTF-8 with --encoding UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vesktool {

class Encoding {
public:
    // A code page iconv knows ("CP1252", "CP1251", "ISO-8859-2", "UTF-8"...).
    explicit Encoding(std::string codePage = "CP1252");

    // False when iconv does not know the code page.
    bool Known() const;

    // Empty when a host can read names written in this code page: text
    // ended by its first NUL byte. Otherwise why not (no name, or a code
    // page such as UTF-16 or UTF-32 that writes NUL bytes).
    std::string UnfitForNames() const;
    const std::string& name() const { return codePage_; }

    // The stored bytes as UTF-8; bytes the code page leaves undefined read
    // as U+FFFD. Never fails.
    std::string ToUtf8(const std::string& stored) const;

    // The UTF-8 text as the file stores it. False when the code page cannot
    // write a character of it.
    bool FromUtf8(const std::string& text, std::string* stored) const;

private:
    bool IsUtf8() const;
    std::string codePage_;
};

bool ValidUtf8(std::string_view s);

// The last part of a path (the file's own name) as UTF-8 text, decoded as
// a colour name is: a name that is not UTF-8 (old archives and shares
// written in a Windows code page hold such names) is read in encoding's.
std::string FileNameText(const std::string& path, const Encoding& encoding);

}  // namespace vesktool
