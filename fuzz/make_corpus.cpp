// Writes the seed corpus of the fuzz targets from the test fixture builder:
// sound files of every shape the format allows and files broken in each way
// the loader refuses. Run: make_corpus OUTPUT_FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "support/fixture.h"

using fixture::Bytes;
using fixture::File;
using fixture::Record;

// Builds every input in memory first, then writes each one as a file named after its label inside
// the given folder; a wrong argument count returns 2 before anything is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, Bytes>> files;
    // The label becomes the file name, so two entries with the same label would write to the same
    // path.
    auto add = [&](const std::string& name, Bytes bytes) { files.emplace_back(name, std::move(bytes)); };

    // The last record holds INT32_MAX and INT32_MIN, so any save and reload has to keep both ends
    // of the int32 range.
    const Bytes full = File()
                           .Add(1, fixture::Version(3))
                           .Add(2, fixture::Limits(1999, 1, 2001, 12))
                           .Add(3, fixture::ColorTable(9, {fixture::Color{"Red", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                           fixture::Color{"Green"}}))
                           .Add(4, Record(1999, 1, {1, -1}))
                           .Add(4, Record(2001, 12, {INT32_MAX, INT32_MIN}))
                           .Build();
    add("full", full);
    add("empty-directory", File().Build());
    add("records-only", File().Add(4, Record(2000, 1, {})).Add(4, Record(2000, 2, {})).Build());
    add("records-before-colours",
        File().Add(4, Record(2000, 1, {5})).Add(3, fixture::Colors(1)).Add(1, fixture::Version(1)).Build());
    add("two-versions",
        File()
            .Add(1, fixture::Version(1))
            .Add(4, Record(2000, 1, {7}))
            .Add(1, fixture::Version(2))
            .Add(3, fixture::Colors(1))
            .Add(4, Record(2000, 2, {8}))
            .Build());
    add("two-colour-tables", File().Add(3, fixture::Colors(1)).Add(3, fixture::Colors(2)).Build());
    add("repeated-month",
        File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Add(4, Record(2000, 1, {2})).Build());
    // Twenty colours is the most VeskColorSet accepts, and 65535/12 is the last month a year in
    // 0..65535 allows.
    add("twenty-colours", File().Add(3, fixture::Colors(20)).Add(4, Record(65535, 12, {1, 2, 3})).Build());
    add("high-nibbles", File().Add(0x13, fixture::Colors(1)).Add(0xF4, Record(10000, 5, {1})).Add(0x29, Bytes{1}).Build());
    // The three-argument std::string keeps the zero byte and the "b" after it; a plain literal
    // would stop at the zero.
    add("name-with-zero", File().Add(3, fixture::ColorTable(0, {fixture::Color{std::string("a\0b", 3)},
                                                                fixture::Color{"c"}})).Build());
    // Dropping the last 3 bytes of full leaves its final record short.
    Bytes cut = full;
    cut.resize(full.size() - 3);
    add("cut-record", cut);
    add("too-short", Bytes(40, 0));
    // One colour more than the twenty the library allows.
    add("twenty-one-colours", File().Add(3, fixture::Colors(21)).Build());
    Bytes longL = full;
    // The offset sums to 132, and only that byte of the copy changes.
    longL[80 + 5 * 8 + 2 + 2 + 8] = 0x7F;
    add("colour-length-past-end", longL);
    add("offset-past-end", File().Add(4, Record(1, 1, {}), 0xFFFFFFF0).Build());

    // With the fifteen inputs above, this prints "15 files in FOLDER".
    for (const auto& f : files) fixture::WriteFile(dir + "/" + f.first, f.second);
    std::printf("%zu files in %s\n", files.size(), dir.c_str());
    return 0;
}
