/*
 * Makes the bounded, printable excerpt that messages quote: Excerpt copies bytes, counting a
 * character at each byte that is not a UTF-8 continuation, and returns with "..." once the 41st
 * character begins; Quoted adds the double quotes.
 */
#include "excerpt.h"

#include <cstdio>

namespace vesktool {

std::string Excerpt(std::string_view text) {
    std::string out;
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A new character starts at every byte that does not continue one.
        if ((c & 0xC0) != 0x80 && characters++ == kExcerptCharacters) return out + "...";
        // Control bytes become \xNN; bytes from 0x80 up pass unchanged.
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Quoted(std::string_view text) { return "\"" + Excerpt(text) + "\""; }

}  // namespace vesktool
