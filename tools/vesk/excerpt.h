// How the tool quotes input in its messages: a short excerpt, so that a
// huge cell or name never floods the terminal or a log.
#pragma once

#include <string>
#include <string_view>

namespace vesktool {

// The characters a message shows of one piece of input.
constexpr size_t kExcerptCharacters = 40;

// At most kExcerptCharacters characters of UTF-8 text, cut on a character's
// boundary and followed by "..." when cut; control characters as \xNN.
std::string Excerpt(std::string_view text);

// The excerpt in double quotes.
std::string Quoted(std::string_view text);

}  // namespace vesktool
