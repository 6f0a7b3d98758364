// The C++ interface from an installed VeskData: opens the file the C
// consumer saved and reads its one month. Exit 0 when it holds 42.
#include <VeskData.hpp>
#include <iostream>

int main(int argc, char** argv) {
    try {
        vesk::File file(argc > 1 ? argv[1] : "consumer.vsk");
        const std::vector<int32_t> values = file.values(2026, 12);
        std::cout << "consumer (C++): " << file.colors().at(0).name << " " << values.at(0) << "\n";
        return values.at(0) == 42 ? 0 : 1;
    } catch (const vesk::Error& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
