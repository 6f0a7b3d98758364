// Loading: what a sound file yields, and how every malformed file is refused.
#include <cstring>
#include <memory>

#include "datafile/loader.h"
#include "format/verifier.h"
#include "support/library_test.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;
using Lim = std::array<int32_t, 4>;

class Loading : public LibraryTest {
protected:
    // Writes the bytes to a file in the test directory and opens it, read-only unless a mode is
    // given.
    int32_t Open(const Bytes& bytes, int32_t mode = 0) {
        return VeskOpen(Write(bytes).c_str(), mode);
    }
};

TEST_F(Loading, EmptyDirectoryIsEightyBytesAndHoldsNothing) {
    Bytes bytes = File().Build();
    // 80 bytes: the two-byte directory count ends at byte 78, where eight-byte entries would
    // begin, and two reserved bytes follow the empty directory.
    ASSERT_EQ(bytes.size(), 80u);
    ASSERT_EQ(Open(bytes), VESK_OK);
    EXPECT_EQ(Count().records, 0);
    EXPECT_EQ(Count().colors, 0);
    EXPECT_EQ(Limit(), (Lim{9999, 12, 0, 1}));
    int32_t tag;
    EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_E_NO_COLOR_TABLE);
}

TEST_F(Loading, RecordsListedBeforeTheColourTableReadAllTheirValues) {
    Bytes bytes = File()
                      .Add(4, Record(2001, 2, {-1, 2, 3}))
                      .Add(4, Record(2000, 7, {4, 5, 6}))
                      .Add(3, fixture::Colors(3))
                      .Add(1, fixture::Version(3))
                      .Build();
    // The records hold three values each and still read whole, although the colour table giving
    // three colours comes after them in the directory.
    ASSERT_EQ(Open(bytes), VESK_OK);
    EXPECT_EQ(Count().colors, 3);
    EXPECT_EQ(Get(2001, 2), (std::vector<int32_t>{-1, 2, 3}));
    EXPECT_EQ(Get(2000, 7), (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(Limit(), (Lim{2000, 7, 2001, 2}));
}

TEST_F(Loading, OnlyTheLowFourBitsOfTheTypeCountAndReservedBytesAreIgnored) {
    // Types 0x13, 0x14 and 0xF1 read as 3, 4 and 1; type 5 is unknown and its section is skipped.
    Bytes bytes = File()
                      .Add(0x13, fixture::Colors(1))
                      .Add(0x14, Record(1999, 1, {10}))
                      .Add(0x04, Record(1999, 2, {20}))
                      .Add(0x05, Record(1999, 3, {30}))  // unknown type: skipped
                      .Add(0xF1, fixture::Version(9))
                      .Build();
    // Nonzero reserved bytes in an entry and after the directory.
    bytes[78 + 5] = 0xAA;
    // Byte 5 of the first entry is set above; these are the two bytes after the directory of five
    // entries, at 78 + 40.
    bytes[78 + 8 * 5] = 0x55;
    bytes[78 + 8 * 5 + 1] = 0x66;
    ASSERT_EQ(Open(bytes), VESK_OK);
    EXPECT_EQ(Count().records, 2);
    EXPECT_EQ(Get(1999, 1), (std::vector<int32_t>{10}));
    EXPECT_EQ(Get(1999, 2), (std::vector<int32_t>{20}));
    // 1999/3 was never loaded, so it reads back as a zero.
    EXPECT_EQ(Get(1999, 3), (std::vector<int32_t>{0}));
    int32_t version;
    VeskVersion(&version);
    // The version section typed 0xF1 was read.
    EXPECT_EQ(version, 9);
}

TEST_F(Loading, LimitsComeFromTheRecordsNotFromTheLimitsSection) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> months;
        Lim expected;
    } cases[] = {
        {"year decides first", {{1990, 12}, {1991, 1}}, {1990, 12, 1991, 1}},
        {"month breaks ties", {{1990, 9}, {1990, 3}, {1990, 11}}, {1990, 3, 1990, 11}},
        {"a year above 9999 never becomes the minimum", {{10000, 5}}, {9999, 12, 10000, 5}},
        {"unsigned years", {{65535, 1}, {0, 2}}, {0, 2, 65535, 1}},
        {"no records", {}, {9999, 12, 0, 1}},
    };
    for (const Case& c : cases) {
        File file;
        // The limits section holds 1/1/1/1 in every case; only the records move the limits, each
        // comparing year first and month on a tie.
        file.Add(2, fixture::Limits(1, 1, 1, 1)).Add(3, fixture::Colors(1));
        for (auto m : c.months) file.Add(4, Record(m.first, m.second, {1}));
        // With no records the limits stay 9999/12 and 0/1, so a single 10000/5 becomes only the
        // maximum.
        ASSERT_EQ(Open(file.Build()), VESK_OK) << c.what;
        EXPECT_EQ(Limit(), c.expected) << c.what;
        // Closing lets the next case open; otherwise its open would be refused.
        VeskClose(0);
    }
}

TEST_F(Loading, ASecondVersionSectionEndsTheFirstPass) {
    Bytes bytes = File()
                      .Add(1, fixture::Version(1))
                      .Add(4, Record(2000, 1, {7}))
                      .Add(1, fixture::Version(2))
                      .Add(3, fixture::Colors(1))  // after the second version: not loaded
                      .Add(2, fixture::Limits(0, 0, 0, 0))
                      .Add(4, Record(2000, 2, {8}))
                      .Build();
    // Sections after the second version section: records still load, the colour table does not,
    // and the version read is 2.
    ASSERT_EQ(Open(bytes), VESK_OK);
    int32_t version, tag;
    VeskVersion(&version);
    EXPECT_EQ(version, 2);
    EXPECT_EQ(Count().records, 2);  // records after it still load
    EXPECT_EQ(Count().colors, 0);
    EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_E_NO_COLOR_TABLE);
    // The limits cover records from both sides of the second version section.
    EXPECT_EQ(Limit(), (Lim{2000, 1, 2000, 2}));
}

TEST_F(Loading, SeveralColourTablesKeepTheLastButCannotBeRead) {
    Bytes bytes = File()
                      .Add(3, fixture::Colors(1))
                      .Add(4, Record(2000, 1, {1, 2}))
                      .Add(3, fixture::Colors(2))
                      .Build();
    ASSERT_EQ(Open(bytes), VESK_OK);
    // The count and each record's length follow the last table, but VeskColorGet refuses when more
    // than one table was listed.
    EXPECT_EQ(Count().colors, 2);
    EXPECT_EQ(Get(2000, 1), (std::vector<int32_t>{1, 2}));
    int32_t tag;
    ColorEntry e[2];
    EXPECT_EQ(VeskColorGet(&tag, e), VESK_E_NO_COLOR_TABLE);
}

TEST_F(Loading, RepeatedMonthsBothLoadAndTheFirstIsFound) {
    Bytes bytes = File()
                      .Add(3, fixture::Colors(1))
                      .Add(4, Record(2000, 1, {1}))
                      .Add(4, Record(2000, 1, {2}))
                      .Build();
    // Both entries for 2000/1 load and count; a lookup finds the first listed.
    ASSERT_EQ(Open(bytes, 1), VESK_OK);
    EXPECT_EQ(Count().records, 2);
    EXPECT_EQ(Get(2000, 1), (std::vector<int32_t>{1}));
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
    // Deleting the first lets the second, with value 2, be found.
    EXPECT_EQ(Get(2000, 1), (std::vector<int32_t>{2}));
}

// However the directory places the records (one after another, scattered,
// in reverse, twice on the same bytes), each reads, changes and saves as a
// record of its own.
TEST_F(Loading, RecordsPlacedAnyWayAreRecordsOfTheirOwn) {
    // Each record body is twelve bytes: four for the month, then four per value.
    const Bytes a = Record(2000, 1, {1, 10}), b = Record(2000, 2, {2, 20});
    // 80 + 24 is the directory of three entries plus the two reserved bytes.
    const int64_t end = 80 + 8 * 3;  // past the directory of three entries
    const int64_t table = end + 200;  // the colour table placed far behind
    struct Case {
        const char* what;
        std::vector<int64_t> at;  // where the two records lie
    } cases[] = {
        {"one after another", {end, end + 12}},
        {"apart", {end, end + 100}},
        {"in reverse", {end + 12, end}},
        {"on the same bytes", {end, end}},
    };
    for (const Case& c : cases) {
        File file;
        // Where both entries point at the same bytes they both read as record a, so the second
        // entry lists a.
        file.Add(4, a, c.at[0]).Add(4, c.at[1] == c.at[0] ? a : b, c.at[1]).Add(3, fixture::Colors(2), table);
        ASSERT_EQ(Open(file.Build(), 1), VESK_OK) << c.what;
        const bool same = c.at[0] == c.at[1];
        EXPECT_EQ(Get(2000, 1), (std::vector<int32_t>{1, 10})) << c.what;
        // With shared bytes there is no 2000/2, so it reads as zeros.
        const std::vector<int32_t> second = same ? std::vector<int32_t>{0, 0} : std::vector<int32_t>{2, 20};
        EXPECT_EQ(Get(2000, 2), second) << c.what;
        const int32_t changed[2] = {7, 70};
        ASSERT_EQ(VeskDataSet(2000, 1, changed), VESK_OK);
        // Mode 1 saves on close into the written file, which is reopened here as data.vsk.
        ASSERT_EQ(VeskClose(1), VESK_OK) << c.what;
        ASSERT_EQ(VeskOpen(Path("data.vsk").c_str(), 1), VESK_OK) << c.what;
        // The save wrote two records even where both came from one set of bytes.
        EXPECT_EQ(Count().records, 2) << c.what;
        EXPECT_EQ(Get(2000, 1), (std::vector<int32_t>{7, 70})) << c.what;
        // The other record kept its values, also where it shared the bytes.
        ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);
        const std::vector<int32_t> other = same ? std::vector<int32_t>{1, 10} : std::vector<int32_t>{2, 20};
        // In the shared case the record left is the second 2000/1, still holding 1 and 10: the
        // change to the first did not reach it.
        EXPECT_EQ(Get(2000, same ? 1 : 2), other) << c.what;
        VeskClose(0);
    }
}

// The verifier hands the loader every record's offset as the directory
// lists it, also where the records leave one stride part way, and the
// loader takes each record's body from there.
TEST_F(Loading, EachRecordIsTakenFromWhereTheDirectoryPlacesIt) {
    // 128 is a directory of six entries plus two reserved bytes; each record body is eight bytes,
    // a month and one value.
    const int64_t e = 80 + 8 * 6;  // past a directory of five records and a colour table
    struct Case {
        const char* what;
        std::vector<int64_t> at;  // where the five records lie
        // Only bodies at eight-byte steps from the end of the directory count as together here.
        bool together;            // one after another, as a save writes them
    } cases[] = {
        {"one after another", {e, e + 8, e + 16, e + 24, e + 32}, true},
        {"at one stride, with gaps", {e, e + 20, e + 40, e + 60, e + 80}, false},
        {"in reverse", {e + 32, e + 24, e + 16, e + 8, e}, false},
        {"all on the same bytes", {e, e, e, e, e}, false},
        {"off the stride at the third", {e, e + 8, e + 40, e + 48, e + 56}, false},
        {"off the stride at the last", {e, e + 8, e + 16, e + 24, e + 100}, false},
        {"back and forth", {e, e + 16, e, e + 16, e + 8}, false},
    };
    for (const Case& c : cases) {
        File file;
        for (int32_t k = 0; k < 5; ++k) file.Add(4, Record(2000, 1 + k, {100 + k}), c.at[static_cast<size_t>(k)]);
        // The colour table lies beyond every record in every case.
        file.Add(3, fixture::Colors(1), e + 200);
        const Bytes bytes = file.Build();
        veskdata::FileLayout layout;
        // VerifyDataFile checks the bytes and fills the layout with the offsets the directory
        // lists.
        ASSERT_TRUE(veskdata::VerifyDataFile(bytes.data(), bytes.size(), &layout)) << c.what;
        ASSERT_EQ(layout.sections.records, 5u) << c.what;
        EXPECT_EQ(layout.recordsTogether, c.together) << c.what;
        // ParseDataFile takes ownership of its buffer, so it gets a copy while the original bytes
        // stay for the comparison.
        std::unique_ptr<uint8_t[]> read(new uint8_t[bytes.size()]);
        std::memcpy(read.get(), bytes.data(), bytes.size());
        veskdata::FileContents contents;
        ASSERT_TRUE(veskdata::ParseDataFile(std::move(read), bytes.size(), &contents)) << c.what;
        ASSERT_EQ(contents.records.size(), 5u) << c.what;
        for (size_t k = 0; k < 5; ++k) {
            // RecordAt gives each offset as listed, also where records share or go back over
            // bytes, and Body points at the same eight bytes.
            EXPECT_EQ(layout.RecordAt(k), static_cast<size_t>(c.at[k])) << c.what << ", record " << k;
            EXPECT_EQ(std::memcmp(contents.records.Body(k), bytes.data() + c.at[k], 8), 0) << c.what << ", record " << k;
        }
    }
}

// A file made mostly of records, as a save writes it, keeps them in the
// bytes it read: changes, deletions and additions there save whole.
TEST_F(Loading, RecordsThatAreMostOfTheFileChangeInPlace) {
    // Eight colours: the bodies are most of the bytes read.
    auto values = [](int32_t first) { return fixture::Record(0, 0, {first, 2, 3, 4, 5, 6, 7, -8}); };
    File file;
    // Eight colours make each body 36 bytes, four for the month and 32 for values.
    file.Add(3, fixture::Colors(8));
    for (int32_t i = 0; i < 300; ++i) {
        // Each body is built for month 0/0 and then gets the four month bytes of record i, so
        // record i is year 2000 + i / 12, month 1 + i % 12.
        Bytes body = values(i + 1);
        fixture::Bytes month = Record(2000 + i / 12, 1 + i % 12, {});
        std::copy(month.begin(), month.end(), body.begin());
        file.Add(4, body);
    }
    ASSERT_EQ(Open(file.Build(), 1), VESK_OK);
    // added holds 99 and seven zeros.
    const int32_t changed[8] = {-5, 0, 0, 0, 0, 0, 0, 1}, added[8] = {99};
    ASSERT_EQ(VeskDataSet(2003, 4, changed), VESK_OK);  // record 39, in place
    ASSERT_EQ(VeskDataDelete(2000, 1), VESK_OK);        // the last moves to the front
    ASSERT_EQ(VeskDataSet(2100, 1, added), VESK_OK);    // the records leave the bytes read
    ASSERT_EQ(VeskClose(1), VESK_OK);
    ASSERT_EQ(VeskOpen(Path("data.vsk").c_str(), 0), VESK_OK);
    // One deletion and one addition leave 300 records.
    EXPECT_EQ(Count().records, 300);
    EXPECT_EQ(Get(2003, 4), (std::vector<int32_t>{-5, 0, 0, 0, 0, 0, 0, 1}));
    // 2000/1 is gone, so it reads as zeros.
    EXPECT_EQ(Get(2000, 1), std::vector<int32_t>(8, 0));
    // Record 299, 2024/12 with first value 300, kept its values after moving to the front.
    EXPECT_EQ(Get(2024, 12), (std::vector<int32_t>{300, 2, 3, 4, 5, 6, 7, -8}));
    EXPECT_EQ(Get(2100, 1), (std::vector<int32_t>{99, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Get(2000, 2), (std::vector<int32_t>{2, 2, 3, 4, 5, 6, 7, -8}));
}

// A long run of records whose directory entries are not all written as a
// save writes them (reserved bytes set, a high nibble in the type, another
// section listed in between) still loads every record.
TEST_F(Loading, EveryRecordOfALongRunLoadsWhateverItsEntryHolds) {
    File file;
    // The colour table offset skips the directory of 302 entries, the 300 eight-byte records after
    // it, and eight more bytes.
    file.Add(3, fixture::Colors(1), 80 + 8 * 302 + 300 * 8 + 8);  // behind the records
    for (int32_t i = 0; i < 300; ++i) {
        // Record 150 has type 0x14, and the limits section is listed after record 200.
        file.Add(i == 150 ? 0x14 : 4, Record(2000 + i / 12, 1 + i % 12, {i + 1}));
        if (i == 200) file.Add(2, fixture::Limits(0, 0, 0, 0));
    }
    Bytes bytes = file.Build();
    // Entry 0 is the colour table, so entry 131 is record 130; byte 6 of an entry is reserved.
    bytes[78 + 8 * 131 + 6] = 0x7F;  // a reserved byte of record 130
    ASSERT_EQ(Open(bytes, 0), VESK_OK);
    EXPECT_EQ(Count().records, 300);
    for (int32_t i = 0; i < 300; i += 1) {
        // Record i holds the single value i + 1.
        ASSERT_EQ(Get(2000 + i / 12, 1 + i % 12), (std::vector<int32_t>{i + 1})) << i;
    }
}

TEST_F(Loading, NothingOfThePreviousFileLingers) {
    ASSERT_EQ(Open(File().Add(1, fixture::Version(42)).Add(3, fixture::Colors(2)).Build()), VESK_OK);
    VeskClose(0);
    ASSERT_EQ(Open(File().Add(4, Record(2000, 1, {})).Build()), VESK_OK);
    int32_t version = -100;
    VeskVersion(&version);
    // Version 0 and no colours show that the first file's version and colour table were dropped at
    // close.
    EXPECT_EQ(version, 0);
    EXPECT_EQ(Count().colors, 0);
}

// Every malformed file gives -6 and leaves the library open and empty.
TEST_F(Loading, MalformedFilesAreRefusedWhole) {
    // Version, two colours and one record; each case either changes these bytes or builds another
    // file so that one check fails.
    const Bytes good = File()
                           .Add(1, fixture::Version(1))
                           .Add(3, fixture::Colors(2))
                           .Add(4, Record(2000, 1, {1, 2}))
                           .Build();
    // truncated cuts a copy to a size; patched overwrites bytes from an offset, and at() throws
    // rather than write past the end.
    auto truncated = [](Bytes b, size_t size) {
        b.resize(size);
        return b;
    };
    auto patched = [](Bytes b, size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t v : bytes) b.at(at++) = v;
        return b;
    };
    // Directory entries start at byte 78, after the two-byte count at 76.
    const size_t dir = 78;
    // The colour table follows the three-entry directory, its reserved bytes and the two-byte
    // version body; its first two bytes give its length, high byte first.
    const size_t colors = 80 + 3 * 8 + 2;  // body of the colour table
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"shorter than the directory count", Bytes(77, 0)},
        {"one byte short of a header and count", truncated(File().Build(), 77)},
        {"directory past the end", truncated(good, dir + 8 * 3 - 1)},
        {"directory count too large", patched(good, 76, {0xFF, 0xFF})},
        {"version body cut short", truncated(File().Add(1, fixture::Version(1)).Build(), 89)},
        {"version offset far past the end", File().Add(1, fixture::Version(1), 0xFFFFFFFF).Build()},
        {"colour table offset past the end", File().Add(3, fixture::Colors(1), 0xFFFFFFF0).Build()},
        {"colour table length below 6", patched(good, colors, {0x00, 0x05})},
        {"colour table length past the end", patched(good, colors, {0x7F, 0xFF})},
        {"more than 20 colours",
         File().Add(3, fixture::Colors(21)).Build()},
        {"colour entries outside the table length",
         patched(good, colors, {0x00, static_cast<uint8_t>(6 + 24 + 3)})},
        {"colour names outside the table length",
         patched(good, colors, {0x00, static_cast<uint8_t>(6 + 48 + 3 + 2)})},
        {"record body past the end", truncated(good, good.size() - 1)},
        {"record offset wraps around",
         File().Add(3, fixture::Colors(2)).Add(4, Record(1, 1, {1, 2}), 0xFFFFFFFE).Build()},
        {"record after a second version section past the end",
         File()
             .Add(1, fixture::Version(1))
             .Add(1, fixture::Version(2))
             .Add(4, Record(1, 1, {}), 0xFFFF0000)
             .Build()},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Open(c.bytes, 1), VESK_E_READ) << c.what;
        EXPECT_EQ(Count().records, 0) << c.what;
        EXPECT_EQ(Count().colors, 0) << c.what;
        EXPECT_EQ(Limit(), (Lim{9999, 12, 0, 1})) << c.what;
        int32_t version = -100, tag;
        VeskVersion(&version);
        EXPECT_EQ(version, 0) << c.what;
        EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_E_NO_COLOR_TABLE) << c.what;
        const int32_t v[1] = {1};
        EXPECT_EQ(VeskDataSet(2000, 1, v), VESK_E_NO_VALUES) << c.what;  // writable, no colours
        EXPECT_EQ(VeskClose(0), VESK_OK);
    }
    ASSERT_EQ(Open(good), VESK_OK);  // the table's base file is sound
}

TEST_F(Loading, SectionsTheLoadDoesNotReadAreNotChecked) {
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"limits body past the end", File().Add(2, fixture::Limits(0, 0, 0, 0), 0xFFFFFF00).Build()},
        {"unknown type past the end", File().Add(9, Bytes{1}, 0xFFFFFF00).Build()},
        {"colour table after a second version section",
         File()
             .Add(1, fixture::Version(1))
             .Add(1, fixture::Version(2))
             .Add(3, fixture::Colors(1), 0xFFFFFF00)
             .Build()},
    };
    for (const Case& c : cases) {
        // Limits sections, unknown types and a colour table after a second version section are
        // never read, so their offsets past the end still open.
        EXPECT_EQ(Open(c.bytes), VESK_OK) << c.what;
        VeskClose(0);
    }
}

}  // namespace
