#include "interface/library_state.h"

namespace vesk {

LibraryState& TheLibraryState() {
    static LibraryState state;
    return state;
}

}  // namespace vesk
