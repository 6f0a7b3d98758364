// Work done in a child process, for a library that does not survive memory
// running out (libxlsxwriter crashes then instead of failing): its crash
// cannot take the tool down, and what it prints goes nowhere. The child
// never outlives the tool (stop.h).
#pragma once

#include <functional>
#include <string>

namespace vesktool {

// Runs work in a child process and answers the error it answered (empty on
// success). Memory that ran out in the child, or a failure or crash after
// the library said its memory ran out, is thrown here as std::bad_alloc; any
// other crash answers which signal ended it.
std::string InChild(const std::function<std::string()>& work);

}  // namespace vesktool
