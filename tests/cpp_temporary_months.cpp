// Compiled, never run, by check_cpp_temporary.cmake: the months of a
// vesk::File that outlives the loop compile; with VESK_WALK_A_TEMPORARY,
// the months of a temporary File, closed before the loop's first step,
// must not.
#include <iostream>

#include "VeskData.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
#ifdef VESK_WALK_A_TEMPORARY
    for (auto m : vesk::File(argv[1]).months()) std::cout << m.year << '-' << m.month << '\n';
#else
    vesk::File file(argv[1]);
    for (auto m : file.months()) std::cout << m.year << '-' << m.month << '\n';
    const vesk::File& same = file;
    for (const vesk::Month& m : same.months()) std::cout << m.values.size() << '\n';
#endif
    return 0;
}
