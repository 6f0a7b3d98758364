// Reading and replacing the colour table, and how the records follow it.
#include "support/library_test.h"
#include "support/snapshot.h"

namespace {

using fixture::Bytes;
using fixture::Color;
using fixture::File;
using fixture::Record;
using Values = std::vector<int32_t>;

// The whole entry is zeroed before the name is copied, so every attribute is 0 and the name is
// terminated as long as it is shorter than the array.
ColorEntry Entry(const std::string& name) {
    ColorEntry e;
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, name.data(), name.size());
    return e;
}

class Colors : public LibraryTest {
protected:
    std::string OpenWith(const Bytes& bytes, int32_t mode = 1) {
        std::string path = Write(bytes);
        EXPECT_EQ(VeskOpen(path.c_str(), mode), VESK_OK);
        return path;
    }
    static std::vector<ColorEntry> Read(int32_t* tag = nullptr) {
        // One entry more than the colour count is reserved and dropped after the call.
        std::vector<ColorEntry> entries(static_cast<size_t>(Count().colors) + 1);
        int32_t t;
        EXPECT_EQ(VeskColorGet(tag ? tag : &t, entries.data()), VESK_OK);
        entries.pop_back();
        return entries;
    }
    static int32_t SetNames(std::initializer_list<std::string> names, int32_t tag = 0) {
        std::vector<ColorEntry> entries;
        for (const std::string& n : names) entries.push_back(Entry(n));
        return VeskColorSet(tag, static_cast<int32_t>(entries.size()), entries.data());
    }
};

TEST_F(Colors, AttributesKeepTheirFileWidths) {
    struct Case {
        const char* what;
        int32_t ColorEntry::*field;
        int32_t given, readBack;
    } cases[] = {
        {"byte0 300", &ColorEntry::byte0, 300, 44},
        {"byte3 -1", &ColorEntry::byte3, -1, 255},
        {"word0 -1", &ColorEntry::word0, -1, 65535},
        {"word1 70000", &ColorEntry::word1, 70000, 70000 - 65536},
        {"long0 -1", &ColorEntry::long0, -1, -1},
        {"long3 min", &ColorEntry::long3, INT32_MIN, INT32_MIN},
    };
    OpenWith(File().Build());
    for (const Case& c : cases) {
        ColorEntry e = Entry("x");
        // Only the field this case tests is set; the rest stay 0 from Entry.
        e.*c.field = c.given;
        ASSERT_EQ(VeskColorSet(-1, 1, &e), VESK_OK) << c.what;
        int32_t tag = 0;
        std::vector<ColorEntry> back = Read(&tag);
        // Each field is stored at its file width: a byte keeps 300 mod 256 = 44 and -1 as 255, a
        // word keeps -1 as 65535 and 70000 as 70000 − 65536 = 4464, and 32-bit fields keep their
        // value.
        EXPECT_EQ(back[0].*c.field, c.readBack) << c.what;
        // The tag -1 reads back as 65535, so it too is kept in 16 bits.
        EXPECT_EQ(tag, 65535) << c.what;
    }
}

TEST_F(Colors, NameLengthsAndTerminators) {
    OpenWith(File().Build());
    const std::string longest(255, 'a');
    // 255 bytes is the longest name accepted; an empty name is allowed too.
    ASSERT_EQ(SetNames({"", longest}), VESK_OK);
    std::vector<ColorEntry> back = Read();
    EXPECT_EQ(std::string(back[0].name), "");
    EXPECT_EQ(std::string(back[1].name), longest);

    // Refused whole: the good first entry does not replace the table.
    EXPECT_EQ(SetNames({"ok", std::string(256, 'b')}), VESK_E_ARGUMENT);
    ColorEntry unterminated[2] = {Entry("ok"), Entry("")};
    std::memset(unterminated[1].name, 'c', sizeof unterminated[1].name);
    EXPECT_EQ(VeskColorSet(0, 2, unterminated), VESK_E_ARGUMENT);
    // After both refusals the table is still the two names set first.
    back = Read();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(std::string(back[1].name), longest);
}

TEST_F(Colors, OnlyTheNameTextAndTerminatorAreWritten) {
    OpenWith(File().Add(3, fixture::ColorTable(0, {Color{"Tan"}})).Build());
    ColorEntry e;
    // Every byte is '#', so any byte the library writes beyond the name shows.
    std::memset(&e, '#', sizeof e);
    int32_t tag;
    ASSERT_EQ(VeskColorGet(&tag, &e), VESK_OK);
    EXPECT_EQ(std::string(e.name), "Tan");
    // Only "Tan" and its terminator are written; byte 4 onward keep their '#'.
    EXPECT_EQ(e.name[4], '#');
    EXPECT_EQ(e.name[259], '#');
}

TEST_F(Colors, StoredNameWithAZeroByteReadsUpToItAndTheNextIsStillFound) {
    // The first stored name has a zero byte after "ab"; it reads only up to that zero, and the
    // entry after it is still found whole.
    OpenWith(File().Add(3, fixture::ColorTable(0, {Color{std::string("ab\0cd", 5)}, Color{"Next"}})).Build());
    std::vector<ColorEntry> back = Read();
    EXPECT_EQ(std::string(back[0].name), "ab");
    EXPECT_EQ(std::string(back[1].name), "Next");
}

TEST_F(Colors, CountAndPointerGuards) {
    OpenWith(File().Add(3, fixture::Colors(2)).Add(4, Record(2000, 1, {1, 2})).Build());
    ColorEntry e[21];
    for (ColorEntry& x : e) x = Entry("n");
    EXPECT_EQ(VeskColorSet(0, 21, e), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskColorSet(0, -1, e), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskColorSet(0, 1, nullptr), VESK_E_ARGUMENT);
    int32_t tag = -100;
    EXPECT_EQ(VeskColorGet(nullptr, e), VESK_E_ARGUMENT);
    EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_E_ARGUMENT);
    // A refused get leaves the tag as it was.
    EXPECT_EQ(tag, -100);
    EXPECT_EQ(Count().colors, 2);
    EXPECT_EQ(VeskColorSet(0, 20, e), VESK_OK);
    EXPECT_EQ(Count().colors, 20);
    // With a count of 0 the entries pointer is not read, so null is accepted, and so is
    // VeskColorGet with null below once there are no colours.
    EXPECT_EQ(VeskColorSet(9, 0, nullptr), VESK_OK);  // entries not read for 0
    EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_OK);
    EXPECT_EQ(tag, 9);
}

TEST_F(Colors, NoColoursLeavesASixByteTableAndHidesTheValues) {
    const std::string path =
        OpenWith(File().Add(3, fixture::Colors(2)).Add(4, Record(2000, 1, {5, 6})).Build());
    // Setting zero colours keeps a table with tag 3 and nothing else.
    ASSERT_EQ(VeskColorSet(3, 0, nullptr), VESK_OK);
    const int32_t v[1] = {1};
    // With no colours there is no room for any value, so any set is refused.
    EXPECT_EQ(VeskDataSet(2000, 1, v), VESK_E_NO_VALUES);
    EXPECT_EQ(Count().records, 1);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    const Bytes saved = fixture::ReadFile(path);
    // The big-endian offset at 78 locates the table, here the first section the directory lists.
    const size_t table = fixture::GetBE32(saved, 78);
    EXPECT_EQ(Bytes(saved.begin() + table, saved.begin() + table + 6),
              (Bytes{0, 6, 0, 0, 0, 3}));
    // 80 + 16 + 6 + 4 = 106 bytes: the start, two 8-byte directory entries, the 6-byte table and a
    // 4-byte record.
    EXPECT_EQ(saved.size(), 80u + 16 + 6 + 4);  // the record keeps year and month only
}

TEST_F(Colors, NewColoursStartAtZeroInEveryRecord) {
    OpenWith(File()
                 .Add(3, fixture::Colors(2))
                 .Add(4, Record(2000, 1, {1, 2}))
                 .Add(4, Record(2000, 2, {3, 4}))
                 .Build());
    ASSERT_EQ(SetNames({"a", "b", "c", "d"}), VESK_OK);
    const int32_t four[4] = {9, 9, 9, 9};
    ASSERT_EQ(VeskDataSet(2000, 3, four), VESK_OK);
    // Records written with two colours gain zeros for the two added.
    EXPECT_EQ(Get(2000, 1), (Values{1, 2, 0, 0}));
    EXPECT_EQ(Get(2000, 2), (Values{3, 4, 0, 0}));
    // Shrinking hides values; growing again does not bring them back.
    ASSERT_EQ(SetNames({"a", "b"}), VESK_OK);
    // Shrinking to two drops the third and fourth values of 2000-03.
    EXPECT_EQ(Get(2000, 3), (Values{9, 9}));
    ASSERT_EQ(SetNames({"a", "b", "c"}), VESK_OK);
    // The dropped values are gone: the re-added third colour reads as 0, not 9.
    EXPECT_EQ(Get(2000, 3), (Values{9, 9, 0}));
}

TEST_F(Colors, TableWithoutOrWithSeveralColourTablesCannotBeReadUntilSet) {
    for (const Bytes& bytes :
         {File().Build(), File().Add(3, fixture::Colors(1)).Add(3, fixture::Colors(1)).Build()}) {
        OpenWith(bytes);
        int32_t tag;
        ColorEntry e[2];
        EXPECT_EQ(VeskColorGet(&tag, e), VESK_E_NO_COLOR_TABLE);
        ASSERT_EQ(SetNames({"only"}), VESK_OK);
        EXPECT_EQ(VeskColorGet(&tag, e), VESK_OK);
        ASSERT_EQ(VeskClose(1), VESK_OK);
        // Saved with exactly one colour table.
        const Bytes saved = fixture::ReadFile(Path("data.vsk"));
        // The BE16 at 76 counts directory entries: exactly one section is saved.
        ASSERT_EQ(fixture::GetBE16(saved, 76), 1u);
        // Byte 4 of the first directory entry is its section type, 3 for a colour table.
        EXPECT_EQ(saved[78 + 4], 3);
    }
}

TEST_F(Colors, SettingTheSameTableAgainStillSaves) {
    const std::string path = OpenWith(File().Add(3, fixture::ColorTable(4, {Color{"A"}})).Build());
    int32_t tag;
    std::vector<ColorEntry> same = Read(&tag);
    ASSERT_EQ(VeskColorSet(tag, 1, same.data()), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    // The backup proves a save happened even though the table set equals the one read.
    EXPECT_TRUE(fixture::Exists(path + ".old"));
}

TEST_F(Colors, AFirstColourTableMustFitTheDirectory) {
    File file;
    file.Add(2, fixture::Limits(0, 0, 0, 0));
    // The limits section and these 65,534 records make 65,535 sections, leaving no entry for a
    // colour table.
    for (int i = 0; i < 65534; ++i) file.Add(4, Record(i / 12, 1 + i % 12, {}));
    OpenWith(file.Build());
    EXPECT_EQ(SetNames({"a"}), VESK_E_NO_ROOM);
    EXPECT_EQ(Count().colors, 0);
    int32_t tag;
    EXPECT_EQ(VeskColorGet(&tag, nullptr), VESK_E_NO_COLOR_TABLE);
    // The refused set changed nothing, so closing with save writes nothing and makes no backup.
    EXPECT_EQ(VeskClose(1), VESK_OK);  // nothing changed, nothing saved
    EXPECT_FALSE(fixture::Exists(Path("data.vsk.old")));
}

TEST_F(Colors, ATableSetAndFilledSurvivesSaveAndReopen) {
    const std::string path = OpenWith(File().Add(1, fixture::Version(2)).Build());
    ColorEntry entries[2] = {Entry("Red"), Entry("Green")};
    entries[0].word0 = 0x1234;
    entries[0].byte1 = 0xAB;
    entries[0].long2 = -5;
    entries[1].word1 = 0xFEDC;
    entries[1].long3 = 0x01020304;
    ASSERT_EQ(VeskColorSet(0x4242, 2, entries), VESK_OK);
    const int32_t a[2] = {10, -20}, b[2] = {0, 7};
    ASSERT_EQ(VeskDataSet(2020, 12, a), VESK_OK);
    ASSERT_EQ(VeskDataSet(2021, 1, b), VESK_OK);
    const Snapshot before = TakeSnapshot();
    ASSERT_EQ(VeskClose(1), VESK_OK);

    // The colour table section, as the format lays it out.
    const Bytes saved = fixture::ReadFile(path);
    // The version section is listed first, so the table's offset is in the second directory entry,
    // 8 bytes on.
    const size_t table = fixture::GetBE32(saved, 78 + 8);
    EXPECT_EQ(Bytes(saved.begin() + table, saved.begin() + table + 64),
              fixture::ColorTable(0x4242, {Color{"Red", 0x1234, 0, 0, 0xAB, 0, 0, 0, 0, 0xFFFFFFFB, 0},
                                           Color{"Green", 0, 0xFEDC, 0, 0, 0, 0, 0, 0, 0, 0x01020304}}));
    // The table's first BE16 is its total length: 64 bytes for two entries.
    EXPECT_EQ(fixture::GetBE16(saved, table), 64u);

    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    // The reopened file must read exactly as the open one did before the save.
    EXPECT_EQ(TakeSnapshot(), before);
    int32_t tag;
    std::vector<ColorEntry> back = Read(&tag);
    EXPECT_EQ(tag, 0x4242);
    EXPECT_EQ(back[0].long2, -5);
    EXPECT_EQ(back[1].word1, 0xFEDC);
    EXPECT_EQ(Get(2020, 12), (Values{10, -20}));
}

}  // namespace
