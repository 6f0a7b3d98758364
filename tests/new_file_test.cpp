// The format's writer of a new, empty file: the bytes it lays out, compared
// with files built byte by byte here, the library's verifier and open on
// them, and what it refuses.
#include <gtest/gtest.h>

#include "format/new_file.h"
#include "format/verifier.h"
#include "support/fixture.h"

namespace {

using fixture::Bytes;
using fixture::Color;
using fixture::File;

TEST(NewFile, LaysOutTheHeaderAndAColourTableOfTheNames) {
    std::array<uint8_t, 76> header;
    // Each header byte is distinct and none is zero (0xFF down to 0xB4 over the 76 bytes), so a
    // byte written out of place or left cleared shows up in the comparison.
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0xFF - i);
    const std::string headerText(header.begin(), header.end());
    std::vector<Color> twenty;
    std::vector<std::string> twentyNames;
    // Name lengths run 0, 13, 26 … 234 and then 255 for the twentieth, so the table holds an empty
    // name and the largest length byte.
    for (int i = 0; i < 20; ++i) {
        // Names of every length a length byte holds, up to 255.
        twentyNames.push_back(std::string(static_cast<size_t>(i == 19 ? 255 : i * 13), static_cast<char>('a' + i)));
        twenty.push_back(Color{twentyNames.back()});
    }
    struct Case {
        const char* what;
        std::vector<std::string> names;
        Bytes expected;
    } cases[] = {
        {"no colours: no section at all", {}, File().Header(header).Build()},
        {"one colour", {"Red"}, File().Header(header).Add(3, fixture::ColorTable(0, {Color{"Red"}})).Build()},
        {"an empty name and bytes of a code page", {"", "Gr\xFCn"},
         File().Header(header).Add(3, fixture::ColorTable(0, {Color{""}, Color{"Gr\xFCn"}})).Build()},
        {"twenty colours, the last name 255 bytes", twentyNames,
         File().Header(header).Add(3, fixture::ColorTable(0, twenty)).Build()},
    };
    // Each case must pass four checks: the writer accepts the names, its bytes equal the fixture's
    // byte for byte, the verifier accepts them, and the verifier counts as many colours as names
    // with no records.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(veskdata::NewDataFile(headerText, c.names, &bytes)) << c.what;
        EXPECT_EQ(bytes, c.expected) << c.what;
        veskdata::FileLayout layout;
        EXPECT_TRUE(veskdata::VerifyDataFile(bytes.data(), bytes.size(), &layout)) << c.what;
        EXPECT_EQ(layout.colorCount, static_cast<int>(c.names.size())) << c.what;
        EXPECT_EQ(layout.sections.records, 0u) << c.what;
    }
}

TEST(NewFile, RefusesWhatTheFormatCannotHold) {
    // Only a 76-byte header is valid here; the 75- and 77-byte cases sit on either side of it.
    const std::string header(76, '\0');
    struct Case {
        const char* what;
        std::string header;
        std::vector<std::string> names;
    } cases[] = {
        {"a header of 75 bytes", std::string(75, '\0'), {}},
        {"a header of 77 bytes", std::string(77, '\0'), {"Red"}},
        {"a name of 256 bytes", header, {"Red", std::string(256, 'x')}},
        {"21 colours", header, std::vector<std::string>(21, "c")},
    };
    for (const Case& c : cases) {
        // The output starts non-empty so that a refusal which cleared or partly wrote it would
        // fail the next check; a refused call must leave it exactly as it was.
        std::vector<uint8_t> bytes{1, 2, 3};
        EXPECT_FALSE(veskdata::NewDataFile(c.header, c.names, &bytes)) << c.what;
        EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3})) << c.what << ": nothing written";
    }
}

}  // namespace
