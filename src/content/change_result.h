// What became of a change asked of the contents held: made, or refused and
// why. A refused change alters nothing. The exported functions alone turn it
// into a result code and a cause.
#pragma once

namespace veskdata {

enum class ChangeResult {
    kDone,
    kNoValues,  // every value given is 0 (or there are no colours): such a month reads as absent, so none is stored
    kBadName,   // a colour name over 255 bytes, or with no zero byte in its field
    kNoRoom,    // a save could not hold it: more than 65535 sections or 2 GiB - 1 bytes
};

}  // namespace veskdata
