// Saving: the bytes written, the sections kept, the backup, and the flows
// that start from a missing or empty file.
#include <sys/stat.h>

#include <cstdio>
#include "datafile/data_file_session.h"
#include "datafile/saver.h"
#include "support/faulty_platform.h"
#include "support/library_test.h"
#include "support/snapshot.h"

namespace {

using fixture::Bytes;
using fixture::Color;
using fixture::File;
using fixture::Record;

// Expected headers only match the saved files if this equals the stamp the save derives from the
// clock fixed in SetUp.
constexpr uint32_t kStamp = 3034800001u;  // 1 March 2000, 00:00:01

// Byte i holds 0xC0 + i truncated to a byte, so byte 0 is 0xC0, byte 63 is 0xFF and byte 64 wraps
// to 0x00; all 76 values differ, so any header byte the save moves or changes shows up in a byte
// compare.
std::array<uint8_t, 76> PatternHeader() {
    std::array<uint8_t, 76> h;
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(0xC0 + i);
    return h;
}

// Takes the header by value and writes the stamp big-endian twice, into bytes 36..39 and 40..43;
// for a stamp 0x01020304, bytes 36 and 40 get 0x01 and bytes 39 and 43 get 0x04.
std::array<uint8_t, 76> Stamped(std::array<uint8_t, 76> h, uint32_t stamp = kStamp) {
    for (size_t at : {36, 40}) {
        h[at] = static_cast<uint8_t>(stamp >> 24);
        h[at + 1] = static_cast<uint8_t>(stamp >> 16);
        h[at + 2] = static_cast<uint8_t>(stamp >> 8);
        h[at + 3] = static_cast<uint8_t>(stamp);
    }
    return h;
}

// Fields are set to extremes such as 0xFFFF, 0xFFFFFFFF, 0x80000000 and 0x7FFFFFFF, so a field
// written too narrow or with the wrong sign changes the bytes.
const std::vector<Color> kTwoColors = {
    Color{"Red", 0xFFFF, 2, 0xFF, 4, 5, 6, 0xFFFFFFFF, 8, 9, 10},
    Color{"Green", 1, 0, 0, 0, 0, 0x80, 0x80000000, 0, 0, 0x7FFFFFFF},
};

class Saving : public LibraryTest {
protected:
    // The clock is fixed before any save so the written stamp is the same on every run, and the
    // faulty platform is installed so tests can count its calls by Op.
    void SetUp() override {
        LibraryTest::SetUp();
        platform_.FixClock({2000, 3, 1, 0, 0, 1});
        veskdata::SetPlatformForTesting(&platform_);
    }
    // Uses EXPECT rather than ASSERT, so a failed open still returns the path and the test goes on
    // to report later mismatches.
    std::string OpenWith(const Bytes& bytes, int32_t mode = 1) {
        std::string path = Write(bytes);
        EXPECT_EQ(VeskOpen(path.c_str(), mode), VESK_OK);
        return path;
    }
    // Asks for a save without changing anything a reader could see.
    static void MarkChanged() { ASSERT_EQ(VeskDataDelete(1, 1), VESK_OK); }
    // After a failed open: one colour "Red" with the tag, and 2000-01 holding value.
    static void FillEmpty(int32_t tag, int32_t value) {
        // Zero-initialising clears every byte after "Red" and every other field, so the colour
        // written on save is fully known.
        ColorEntry color{};
        std::strcpy(color.name, "Red");
        EXPECT_EQ(VeskColorSet(tag, 1, &color), VESK_OK);
        EXPECT_EQ(VeskDataSet(2000, 1, &value), VESK_OK);
    }

    FaultyPlatform platform_;
};

// Layout traced: 76 header bytes, N at 76, 8-byte entries from 78, then 2 closing bytes, so 5
// entries put the first section at 78 + 40 + 2 = 120.
TEST_F(Saving, WorkedLayoutIsWrittenToTheByte) {
    const Bytes original = File()
                               .Header(PatternHeader())
                               .Add(1, fixture::Version(0x0102))
                               .Add(2, fixture::Limits(0, 0, 0, 0))
                               .Add(3, fixture::ColorTable(0x0A0B, kTwoColors))
                               .Add(4, Record(2001, 1, {1, -1}))
                               .Add(4, Record(2001, 2, {INT32_MAX, INT32_MIN}))
                               .Build();
    const std::string path = OpenWith(original);
    // Without a change the close writes nothing, as NoSaveWithoutAChangeOrWithMode0 shows.
    MarkChanged();
    ASSERT_EQ(VeskClose(1), VESK_OK);

    const Bytes saved = fixture::ReadFile(path);
    // 120 + 2 (version) + 8 (limits) + 64 (colour table) + 12 + 12 (records of 4 bytes plus two
    // 4-byte values) = 218.
    ASSERT_EQ(saved.size(), 218u);
    EXPECT_EQ(fixture::GetBE16(saved, 76), 5u);
    const uint32_t offsets[] = {120, 122, 130, 194, 206};
    const uint8_t types[] = {1, 2, 3, 4, 4};
    for (int k = 0; k < 5; ++k) {
        // Each entry is a BE32 offset followed by the type byte at +4.
        EXPECT_EQ(fixture::GetBE32(saved, 78 + 8 * k), offsets[k]) << k;
        EXPECT_EQ(saved[78 + 8 * k + 4], types[k]) << k;
    }
    EXPECT_EQ(fixture::GetBE16(saved, 130), 64u);  // L = 6 + 48 + 4 + 6
    // The same file with the limits from the records and a fresh stamp.
    const Bytes expected = File()
                               .Header(Stamped(PatternHeader()))
                               .Add(1, fixture::Version(0x0102))
                               .Add(2, fixture::Limits(2001, 1, 2001, 2))
                               .Add(3, fixture::ColorTable(0x0A0B, kTwoColors))
                               .Add(4, Record(2001, 1, {1, -1}))
                               .Add(4, Record(2001, 2, {INT32_MAX, INT32_MIN}))
                               .Build();
    // Apart from the stamp, only the limits differ, rewritten from the records as 2001-01 to
    // 2001-02; the pattern bytes around the stamp survive unchanged.
    EXPECT_EQ(saved, expected);
    // The backup is the file exactly as it was opened, not a re-serialisation.
    EXPECT_EQ(fixture::ReadFile(path + ".old"), original);
}

// The loaded types 0x54, 0x83 and 0x21 come back as 4, 3 and 1, reordered by type with the gaps
// closed, and no limits section is added because none was loaded.
TEST_F(Saving, FileMadeElsewhereIsWrittenInTheStandardLayout) {
    // Records first, a gap, high nibbles and reserved bytes set.
    File elsewhere;
    elsewhere.Header(PatternHeader())
        .Add(0x54, Record(2001, 2, {3}), 300)
        .Add(0x83, fixture::ColorTable(7, {Color{"Blue"}}), 200)
        .Add(0x21, fixture::Version(9), 180);
    Bytes bytes = elsewhere.Build();
    // Everything past the built content, up to 320 bytes, is filled with 0xEE, none of which may
    // reach the saved file.
    bytes.resize(320, 0xEE);
    // Sets a byte of the first entry after its type byte; the expected output shows it is not
    // carried over.
    bytes[78 + 5] = 1;
    bytes[78 + 24] = 0xFF;  // the two closing bytes
    bytes[78 + 25] = 0xFF;
    const std::string path = OpenWith(bytes);
    MarkChanged();
    ASSERT_EQ(VeskClose(1), VESK_OK);
    EXPECT_EQ(fixture::ReadFile(path), File()
                                           .Header(Stamped(PatternHeader()))
                                           .Add(1, fixture::Version(9))
                                           .Add(3, fixture::ColorTable(7, {Color{"Blue"}}))
                                           .Add(4, Record(2001, 2, {3}))
                                           .Build());
}

// 76 header bytes, a zero N and the two closing bytes make 80.
TEST_F(Saving, EmptyDirectoryIsSavedAsEightyBytes) {
    const std::string path = OpenWith(File().Header(PatternHeader()).Build());
    MarkChanged();
    ASSERT_EQ(VeskClose(1), VESK_OK);
    EXPECT_EQ(fixture::ReadFile(path), File().Header(Stamped(PatternHeader())).Build());
}

TEST_F(Saving, SectionsWrittenFollowWhatWasLoaded) {
    struct Case {
        const char* what;
        Bytes loaded;
        std::vector<uint8_t> savedTypes;
    } cases[] = {
        {"two version sections are saved as one",
         File()
             .Add(1, fixture::Version(1))
             .Add(3, fixture::Colors(2))
             .Add(2, fixture::Limits(0, 0, 0, 0))
             .Add(4, Record(2000, 1, {5, 6}))
             .Add(1, fixture::Version(2))
             .Add(4, Record(2000, 2, {7, 8}))
             .Build(),
         {1, 2, 3, 4, 4}},
        {"no limits section stays without one",
         File().Add(1, fixture::Version(1)).Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {5})).Build(),
         {1, 3, 4}},
        {"two limits sections stay two",
         File()
             .Add(2, fixture::Limits(0, 0, 0, 0))
             .Add(2, fixture::Limits(0, 0, 0, 0))
             .Add(3, fixture::Colors(1))
             .Build(),
         {2, 2, 3}},
        {"records only",
         File().Add(4, Record(2000, 1, {})).Add(4, Record(2000, 2, {})).Build(),
         {4, 4}},
    };
    // Each case checks both the directory types written and that a reopen answers every query as
    // before the save.
    for (const Case& c : cases) {
        const std::string path = OpenWith(c.loaded);
        const Snapshot before = TakeSnapshot();
        MarkChanged();
        ASSERT_EQ(VeskClose(1), VESK_OK) << c.what;
        const Bytes saved = fixture::ReadFile(path);
        ASSERT_EQ(fixture::GetBE16(saved, 76), c.savedTypes.size()) << c.what;
        for (size_t k = 0; k < c.savedTypes.size(); ++k) {
            EXPECT_EQ(saved[78 + 8 * k + 4], c.savedTypes[k]) << c.what << " entry " << k;
        }
        // Mode 0 is used so the close below does not save a second time.
        ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
        EXPECT_EQ(TakeSnapshot(), before) << c.what;
        VeskClose(0);
    }
}

// 80 bytes for the empty layout, one 8-byte entry, and 4 bytes for a record with no values.
TEST_F(Saving, RecordsWithoutColoursAreFourBytes) {
    const std::string path = OpenWith(File().Add(4, Record(2000, 1, {})).Build());
    MarkChanged();
    ASSERT_EQ(VeskClose(1), VESK_OK);
    EXPECT_EQ(fixture::ReadFile(path).size(), 80u + 8 + 4);
}

// The loaded limits are zeros, but the saved ones span the deleted records' months, 1999-04 to
// 2005-08, so deleting records does not shrink them.
TEST_F(Saving, LimitsStayAfterEveryRecordIsDeleted) {
    const std::string path = OpenWith(File()
                                          .Add(2, fixture::Limits(0, 0, 0, 0))
                                          .Add(3, fixture::Colors(1))
                                          .Add(4, Record(1999, 4, {1}))
                                          .Add(4, Record(2005, 8, {2}))
                                          .Build());
    // The deletions count as the change, so no MarkChanged is needed for the close to save.
    ASSERT_EQ(VeskDataDelete(1999, 4), VESK_OK);
    ASSERT_EQ(VeskDataDelete(2005, 8), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    const Bytes saved = fixture::ReadFile(path);
    ASSERT_EQ(fixture::GetBE16(saved, 76), 2u);
    // With only limits and a colour table left, the first entry is the limits section.
    const size_t limits = fixture::GetBE32(saved, 78);
    EXPECT_EQ(Bytes(saved.begin() + limits, saved.begin() + limits + 8),
              fixture::Limits(1999, 4, 2005, 8));
}

TEST_F(Saving, TheBackupHoldsTheFileFromJustBeforeTheLatestSave) {
    const Bytes original = File().Add(3, fixture::Colors(1)).Build();
    const std::string path = OpenWith(original);
    const int32_t one[1] = {1}, two[1] = {2};
    ASSERT_EQ(VeskDataSet(2000, 1, one), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    const Bytes firstSave = fixture::ReadFile(path);
    // The first save backs up the file as it was opened.
    EXPECT_EQ(fixture::ReadFile(path + ".old"), original);

    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    ASSERT_EQ(VeskDataSet(2000, 2, two), VESK_OK);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    // The second save replaces the backup with the first save's output, not the original.
    EXPECT_EQ(fixture::ReadFile(path + ".old"), firstSave);

    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(Get(2000, 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(Get(2000, 2), (std::vector<int32_t>{2}));
}

TEST_F(Saving, NoSaveWithoutAChangeOrWithMode0) {
    const Bytes original = File().Add(3, fixture::Colors(1)).Build();
    const int32_t one[1] = {1};
    // Modes 0 and 2 close after a real change and mode 1 closes without one; none of the three
    // writes the file or a backup.
    for (int32_t mode : {0, 1, 2}) {
        const std::string path = OpenWith(original);
        if (mode != 1) {
            ASSERT_EQ(VeskDataSet(2000, 1, one), VESK_OK);
        }
        VeskClose(mode);
        EXPECT_EQ(fixture::ReadFile(path), original) << mode;
        EXPECT_FALSE(fixture::Exists(path + ".old")) << mode;
    }
    // Across all three closes the platform was never asked to copy.
    EXPECT_EQ(platform_.Calls(Op::kCopy), 0);
}

#ifndef _WIN32
TEST_F(Saving, TheBackupKeepsThePermissionBits) {
    const std::string path = OpenWith(File().Add(3, fixture::Colors(1)).Build());
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    MarkChanged();
    ASSERT_EQ(VeskClose(1), VESK_OK);
    struct stat st;
    ASSERT_EQ(stat((path + ".old").c_str(), &st), 0);
    // Masking keeps only the permission bits, so file-type bits in st_mode do not affect the
    // compare.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

TEST_F(Saving, MissingFileCannotBeSavedAndNothingIsCreated) {
    const std::string path = Path("missing.vsk");
    // The open fails, yet the session still takes edits, so the close can try to save them.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE);
    FillEmpty(0, 1);
    // With no file there is nothing to back up or replace, so the close fails and creates neither
    // path.
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_FALSE(fixture::Exists(path));
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}

// An existing empty file fails to open too, but unlike a missing file the close saves over it.
TEST_F(Saving, EmptyFileBecomesTheBackupOfANewFile) {
    const std::string path = Write({});
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_E_FILE);
    FillEmpty(5, 42);
    EXPECT_EQ(VeskClose(1), VESK_OK);
    // The backup is the zero-byte file that was opened.
    EXPECT_EQ(fixture::ReadFile(path + ".old"), Bytes{});
    // The new file gets an all-zero header with only the stamp filled in, and no version or limits
    // section, since none was loaded.
    std::array<uint8_t, 76> zero{};
    EXPECT_EQ(fixture::ReadFile(path), File()
                                           .Header(Stamped(zero))
                                           .Add(3, fixture::ColorTable(5, {Color{"Red"}}))
                                           .Add(4, Record(2000, 1, {42}))
                                           .Build());
}

#ifndef _WIN32
// On Windows a file deleted while the writer's lock handle is open stays
// until the close, and cannot be opened meanwhile, which fails the save the
// same way; wine lets it be opened, so the case is shown on POSIX only.
TEST_F(Saving, FileRemovedAfterTheOpenIsNotWritten) {
    const std::string path = OpenWith(File().Add(3, fixture::Colors(1)).Build());
    MarkChanged();
    // Removing the file after the open makes the close fail rather than recreate the file.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(VeskClose(1), VESK_E_FILE);
    EXPECT_FALSE(fixture::Exists(path));
    EXPECT_FALSE(fixture::Exists(path + ".old"));
}
#endif

TEST_F(Saving, ReopenedFileAnswersEveryQueryAsBeforeTheClose) {
    const std::string path = OpenWith(File()
                                          .Add(1, fixture::Version(65535))
                                          .Add(2, fixture::Limits(0, 0, 0, 0))
                                          .Add(3, fixture::ColorTable(0xBEEF, kTwoColors))
                                          .Add(4, Record(1904, 1, {1, 2}))
                                          .Build());
    // Writes months at the extremes 65535-12 and 0-1 and overwrites the loaded 1904-01.
    const int32_t values[][2] = {{-1, 0}, {0, INT32_MIN}, {INT32_MAX, 7}};
    ASSERT_EQ(VeskDataSet(65535, 12, values[0]), VESK_OK);
    ASSERT_EQ(VeskDataSet(0, 1, values[1]), VESK_OK);
    ASSERT_EQ(VeskDataSet(1904, 1, values[2]), VESK_OK);
    const Snapshot before = TakeSnapshot();
    // Two new months plus the overwritten 1904-01 give three.
    ASSERT_EQ(before.months.size(), 3u);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(TakeSnapshot(), before);
}

TEST_F(Saving, TheLastMonthThatFitsTheDirectoryIsTheLast) {
    // Limits, a colour table and 65533 records: 65535 sections, the most N can count.
    File file;
    file.Add(2, fixture::Limits(0, 0, 0, 0)).Add(3, fixture::Colors(1));
    // Months run from 100-01 up one month per record, so all 65533 are distinct; the last, i =
    // 65532, is 5561-01.
    for (int i = 0; i < 65533; ++i) file.Add(4, Record(100 + i / 12, 1 + i % 12, {1}));
    const std::string path = OpenWith(file.Build());
    const int32_t one[1] = {9};
    // A new month would need a 65536th section, so it is refused and the record count stays 65533.
    EXPECT_EQ(VeskDataSet(60000, 1, one), VESK_E_NO_ROOM);
    EXPECT_EQ(Count().records, 65533);
    // Changing an existing month needs no new section, so it still succeeds.
    EXPECT_EQ(VeskDataSet(100, 1, one), VESK_OK);  // an existing month still changes
    ASSERT_EQ(VeskDataDelete(100, 2), VESK_OK);
    // Deleting 100-02 frees one section, so exactly one new month fits and the next is refused
    // again.
    EXPECT_EQ(VeskDataSet(60000, 1, one), VESK_OK);
    EXPECT_EQ(VeskDataSet(60000, 2, one), VESK_E_NO_ROOM);
    ASSERT_EQ(VeskClose(1), VESK_OK);
    EXPECT_EQ(fixture::GetBE16(fixture::ReadFile(path), 76), 65535u);
}

TEST_F(Saving, MoreSectionsThanTheCountHoldsTouchNoFile) {
    const std::string path = Write(File().Add(3, fixture::Colors(1)).Build());
    veskdata::DataFileSession session;
    veskdata::FileContents loaded, contents;
    std::string detail;
    ASSERT_EQ(session.Open(platform_, path, true, &loaded, &detail), veskdata::FileStatus::kOk);
    // Appends 65536 records for months 0-01 through 65535-01, one more than a BE16 count can hold.
    for (int i = 0; i < 65536; ++i) contents.records.Append(i, 1, nullptr);
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(veskdata::SerializeDataFile(contents, 0, &bytes));
    // The identify count before the save lets the test show that Save gives up before identifying
    // the file or creating anything.
    const int identified = platform_.Calls(Op::kIdentify);
    EXPECT_EQ(session.Save(contents, &detail), veskdata::FileStatus::kNoRoom);
    EXPECT_EQ(platform_.Calls(Op::kIdentify), identified);
    EXPECT_EQ(platform_.Calls(Op::kCreate), 0);
}

}  // namespace
