/*
 * Gives every caller the same process-wide state, made on first use.
 */
#include "interface/library_state.h"

namespace veskdata {

LibraryState& TheLibraryState() {
    // C++ builds this once, even when threads make their first call together.
    static LibraryState state;
    return state;
}

}  // namespace veskdata
