// The temporary names a save makes and, left by a save cut short, removes:
// only names of exactly the library's pattern, for that data file, count as
// its own, since a file recognised as one is deleted.
#include <gtest/gtest.h>

#include <string>

#include "datafile/file_names.h"

namespace {

using veskdata::IsTemporaryOf;
using veskdata::TemporaryName;

TEST(FileNames, OnlyThisDataFilesTemporaryNamesAreItsOwn) {
    const std::string own = TemporaryName("data.vsk", 0x1234abcd);
    EXPECT_EQ(own.size(), 32u);
    EXPECT_EQ(own.compare(0, 7, ".~vesk-"), 0) << own;
    EXPECT_NE(TemporaryName("data.vsk", 1), TemporaryName("data.vsk", 2));
    // As long for any name, so a name whose backup fits has temporary names that fit.
    EXPECT_EQ(TemporaryName(std::string(250, 'n'), 7).size(), own.size());
    struct Case {
        const char* what;
        std::string name;
        bool own;
    } cases[] = {
        {"its own", own, true},
        {"its own, another number", TemporaryName("data.vsk", 0xffffffffu), true},
        {"another data file's", TemporaryName("Data.vsk", 0x1234abcd), false},
        {"another data file's, one letter longer", TemporaryName("data.vsk.", 0x1234abcd), false},
        {"one digit short", own.substr(0, own.size() - 1), false},
        {"one character more", own + "0", false},
        {"capital digits", own.substr(0, own.size() - 1) + "D", false},
        {"no number", own.substr(0, own.size() - 8), false},
        {"not a digit", own.substr(0, own.size() - 1) + "g", false},
        {"the user's own", "data.vsk.new", false},
        {"the backup", "data.vsk.old", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTemporaryOf(c.name, "data.vsk"), c.own) << c.what << ": " << c.name;
}

}  // namespace
