// Compiled, never run, by the check that VeskData.hpp stays quiet under
// clang's -Weverything: the header, and a host's use of its walk and names.
#include <iostream>

#include "VeskData.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    try {
        vesk::File file(argv[1]);
        for (const vesk::Color& c : file.colors()) std::cout << vesk::NameText(c.name, vesk::Names::Utf8) << '\n';
        for (auto m : file.months()) std::cout << m.year << '-' << m.month << ' ' << m.values.size() << '\n';
    } catch (const vesk::Error& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
