// The C++ interface: a file closed by its owner's end, saved only on request,
// several files open at once, failures thrown with their result code and
// cause, the months a file holds listed in a range-for, and colour names as
// UTF-8 text.
#include <iterator>
#include <tuple>

#include "VeskData.hpp"
#include "interface/causes.h"
#include "support/faulty_platform.h"
#include "support/library_test.h"

namespace {

using fixture::File;
using fixture::Record;

class CppInterface : public LibraryTest {
protected:
    std::string Sample() {
        return Write(File()
                         .Add(1, fixture::Version(3))
                         .Add(3, fixture::ColorTable(5, {fixture::Color{"Red", 1}, fixture::Color{"Blue"}}))
                         .Add(4, Record(2020, 6, {1, 2}))
                         .Build());
    }
};

TEST_F(CppInterface, ReadsEverything) {
    vesk::File f(Sample());
    EXPECT_EQ(f.version(), 3);
    EXPECT_EQ(f.recordCount(), 1);
    EXPECT_EQ(f.colorCount(), 2);
    const vesk::Limits l = f.limits();
    // With one record, the first and last month both come from 2020-06.
    EXPECT_EQ(l.firstYear, 2020);
    EXPECT_EQ(l.lastMonth, 6);
    int32_t tag = 0;
    const std::vector<vesk::Color> colors = f.colors(&tag);
    EXPECT_EQ(tag, 5);
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0].name, "Red");
    EXPECT_EQ(colors[0].word0, 1);
    EXPECT_EQ(f.values(2020, 6), (std::vector<int32_t>{1, 2}));
    // A month with no record reads as one zero per colour.
    EXPECT_EQ(f.values(2021, 1), (std::vector<int32_t>{0, 0}));
}

TEST_F(CppInterface, TheDestructorClosesWithoutSaving) {
    const std::string path = Sample();
    const fixture::Bytes before = fixture::ReadFile(path);
    {
        vesk::File f(path, vesk::File::Mode::ReadWrite);
        // Changed but never saved: the end of the scope closes without saving, so the file keeps
        // its bytes.
        f.setValues(2030, 1, {9, 9});
    }
    EXPECT_EQ(fixture::ReadFile(path), before);
    {
        // Opening read-write again succeeds only because the first object's end freed the file.
        vesk::File f(path, vesk::File::Mode::ReadWrite);  // the library was closed
        f.setValues(2030, 1, {9, 9});
        // Three colours, the middle one all default, with tag 8; the 2030-01 values are padded to
        // three.
        f.setColors({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Red"}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Green"}}, 8);
        // A save also closes the file, so isOpen is false afterward.
        f.save();
        EXPECT_FALSE(f.isOpen());
    }
    vesk::File f(path);
    EXPECT_EQ(f.values(2030, 1), (std::vector<int32_t>{9, 9, 0}));
    EXPECT_EQ(f.colors()[2].name, "Green");
}

// Whether some handle still holds path open for writing.
bool HeldForWriting(const std::string& path) {
    VeskFile* file = nullptr;
    // A read-write open through the C handle interface; IN_USE means another writer still holds
    // the file.
    const int32_t r = VeskFileOpen(path.c_str(), 1, &file);
    const int32_t cause = VeskLastError(nullptr, 0);
    // A handle is closed without saving if one was returned at all.
    if (file) VeskFileClose(file, 0);
    return r == VESK_E_FILE && cause == VESK_CAUSE_IN_USE;
}

TEST_F(CppInterface, FailuresCarryTheirCodeAndCause) {
    const std::string path = Sample();
    const std::string malformed = Write(fixture::Bytes(10, 0), "short.vsk");
    // A failure the library reports carries the library's own message in
    // what(); one the wrapper finds itself (fromLibrary false) carries its own.
    // The open's cause must outlive the close that follows a failed open.
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code;
        int32_t cause;
        bool fromLibrary;
    } cases[] = {
        {"missing file", [&] { vesk::File f(Path("missing.vsk")); }, VESK_E_FILE, VESK_CAUSE_MISSING, true},
        {"empty file", [&] { vesk::File f(Write(fixture::Bytes(), "empty.vsk")); }, VESK_E_FILE, VESK_CAUSE_EMPTY,
         true},
        {"malformed file", [&] { vesk::File f(malformed, vesk::File::Mode::ReadWrite); }, VESK_E_READ,
         VESK_CAUSE_MALFORMED, true},
        {"read-only", [&] { vesk::File(path).setValues(2000, 1, {1, 1}); }, VESK_E_READ_ONLY,
         VESK_CAUSE_OPENED_READ_ONLY, true},
        {"bad month", [&] { vesk::File(path).values(2000, 13); }, VESK_E_MONTH, VESK_CAUSE_BAD_MONTH, true},
        {"wrong number of values",
         [&] { vesk::File(path, vesk::File::Mode::ReadWrite).setValues(2000, 1, {1}); }, VESK_E_ARGUMENT,
         VESK_CAUSE_BAD_ARGUMENT, false},
        {"all zero", [&] { vesk::File(path, vesk::File::Mode::ReadWrite).setValues(2000, 1, {0, 0}); },
         VESK_E_NO_VALUES, VESK_CAUSE_NO_VALUES, true},
        {"second writer", [&] {
             vesk::File a(path, vesk::File::Mode::ReadWrite);
             vesk::File b(path, vesk::File::Mode::ReadWrite);
         }, VESK_E_FILE, VESK_CAUSE_IN_USE, true},
        // A path cut at its zero would name another file: path itself.
        {"a zero in the path", [&] { vesk::File f(path + std::string("\0.bak", 5), vesk::File::Mode::ReadWrite); },
         VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, false},
        {"long name",
         [&] { vesk::File(path, vesk::File::Mode::ReadWrite).setColors({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::string(256, 'x')}}); },
         VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, false},
        {"save after close", [&] {
             vesk::File f(path);
             f.close();
             f.save();
         }, VESK_E_NOT_OPEN, VESK_CAUSE_NOT_OPEN, false},
    };
    // Each case must throw a vesk::Error; one that returns normally is a failure.
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const vesk::Error& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << what;
            EXPECT_EQ(e.cause(), c.cause) << c.what << ": " << what;
            // VESK_E_FILE is described as an open failure; other codes take the general text.
            const vesk::Call call = c.code == VESK_E_FILE ? vesk::Call::Open : vesk::Call::Any;
            EXPECT_NE(what.find(vesk::Describe(c.code, call)), std::string::npos) << c.what << ": " << what;
            if (c.fromLibrary) {
                EXPECT_NE(what.find(veskdata::CauseText(c.cause)), std::string::npos) << c.what << ": " << what;
            }
        }
        // After every case, throwing or not, no writer may remain, or a later open of the same
        // file would fail.
        EXPECT_FALSE(HeldForWriting(path)) << c.what << ": left a file open";
        EXPECT_FALSE(HeldForWriting(malformed)) << c.what << ": left a file open";
    }
}

TEST_F(CppInterface, SeveralFilesAreOpenAtOnceEachWithItsOwnFigures) {
    const std::string north = Write(File().Add(3, fixture::Colors(2)).Add(4, Record(2026, 11, {1310, 1})).Build(),
                                    "north.vsk");
    const std::string south = Write(File().Add(3, fixture::Colors(3)).Add(4, Record(2026, 11, {990, 2, 3})).Build(),
                                    "south.vsk");
    vesk::File a(north, vesk::File::Mode::ReadWrite);
    vesk::File b(south);
    // A second reader of the same file while a writer has it open is allowed.
    vesk::File c(north);  // a reader beside the writer
    EXPECT_EQ(a.values(2026, 11), (std::vector<int32_t>{1310, 1}));
    EXPECT_EQ(b.values(2026, 11), (std::vector<int32_t>{990, 2, 3}));
    a.setValues(2026, 11, {1400, 1});
    // The reader keeps what it loaded: the writer's unsaved change does not reach it.
    EXPECT_EQ(c.values(2026, 11), (std::vector<int32_t>{1310, 1}));  // each holds what it read
    EXPECT_NE(a.handle(), b.handle());
    std::vector<std::pair<int32_t, int32_t>> walked;
    for (const vesk::Month& m : a.months()) {
        // Each file holds one month, so the nested walk yields exactly one pair, from two
        // independent walks.
        for (const vesk::Month& n : b.months()) walked.emplace_back(m.values[0], n.values[0]);
    }
    EXPECT_EQ(walked, (std::vector<std::pair<int32_t, int32_t>>{{1400, 990}}));
    b.close();
    // A closed file throws on every read.
    EXPECT_THROW(b.values(2026, 11), vesk::Error);
    a.save();
    EXPECT_EQ(vesk::File(north).values(2026, 11), (std::vector<int32_t>{1400, 1}));
    // Even after the save, c still reads what it loaded at its open.
    EXPECT_EQ(c.values(2026, 11), (std::vector<int32_t>{1310, 1}));
}

TEST_F(CppInterface, AFailedOpenAndAFailedSaveSayWhichFailed) {
    try {
        vesk::File f(Path("missing.vsk"));
        ADD_FAILURE() << "a missing file opened";
    } catch (const vesk::Error& e) {
        // The message holds the path, whose folders may hold any letters
        // (the user's temporary folder): what is checked is the call named.
        const std::string what = e.what();
        EXPECT_EQ(what.find("saving"), std::string::npos) << what;
        EXPECT_NE(what.find("cannot open"), std::string::npos) << what;
    }
    // The platform of the open is the one its save uses.
    FaultyPlatform platform;
    // Every write fails, so the save below fails while the open succeeds.
    platform.FailOn(Op::kWrite);
    veskdata::SetPlatformForTesting(&platform);
    vesk::File f(Sample(), vesk::File::Mode::ReadWrite);
    f.setValues(2030, 1, {9, 9});
    try {
        f.save();
        ADD_FAILURE() << "a failed write saved";
    } catch (const vesk::Error& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.code(), VESK_E_FILE);
        EXPECT_NE(what.find("saving the file failed"), std::string::npos) << what;
        // The save's message names the save, not the earlier failed open of missing.vsk.
        EXPECT_EQ(what.find("missing"), std::string::npos) << what;
    }
    // Describe with only a code uses the general text, which for VESK_E_READ says the file is not
    // well-formed.
    EXPECT_NE(std::string(vesk::Describe(VESK_E_READ)).find("well-formed"), std::string::npos);
}

TEST_F(CppInterface, ARangeForListsTheMonthsHeldWithTheirValues) {
    const std::string path = Write(File()
                                       .Add(3, fixture::Colors(2))
                                       .Add(4, Record(65535, 12, {5, 6}))
                                       .Add(4, Record(2000, 2, {0, 0}))
                                       .Add(4, Record(0, 1, {1, 2}))
                                       .Add(4, Record(2000, 2, {3, 4}))
                                       .Build());
    std::vector<std::tuple<int32_t, int32_t, std::vector<int32_t>>> seen;
    {
        vesk::File f(path);
        for (auto m : f.months()) seen.emplace_back(m.year, m.month, m.values);
    }
    using Seen = decltype(seen);
    // Months come in year-then-month order; of the two 2000-02 records only the first, {0, 0}, is
    // shown.
    EXPECT_EQ(seen, (Seen{{0, 1, {1, 2}}, {2000, 2, {0, 0}}, {65535, 12, {5, 6}}}));

    // Deleting each month as the walk reaches it loses none of the others;
    // the second 2000-02 shows once the first is gone.
    vesk::File f(path, vesk::File::Mode::ReadWrite);
    int n = 0;
    for (const vesk::Month& m : f.months()) {
        // Removing the month the walk is on does not skip the next one.
        f.remove(m.year, m.month);
        ++n;
    }
    EXPECT_EQ(n, 3);
    const vesk::Months left = f.months();
    ASSERT_EQ(std::distance(left.begin(), left.end()), 1);
    // The second 2000-02, {3, 4}, is what remains once the first is removed.
    EXPECT_EQ(left.begin()->values, (std::vector<int32_t>{3, 4}));
    f.close();
    // Starting a walk on a closed file throws.
    EXPECT_THROW(f.months().begin(), vesk::Error);
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(CppNames, TextInCp1252AndUtf8) {
    // Every byte reads as a character in CP1252 and comes back as it was.
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    // Bytes 1..255 each map to a character in CP1252 and back unchanged, even the five CP1252
    // leaves undefined.
    EXPECT_EQ(vesk::StoredName(vesk::NameText(everyByte)), everyByte);
    struct Case {
        const char* what;
        std::string stored, cp1252, utf8;
    } cases[] = {
        {"plain ASCII", "North", "North", "North"},
        {"CP1252 letters", "Gr\xFCn \x80", "Gr\u00FCn \u20AC", "Gr\u00FCn \u20AC"},  // not UTF-8: read as CP1252
        {"UTF-8 letters", "Gr\xC3\xBCn", "Gr\u00C3\u00BCn", "Gr\u00FCn"},
        {"an undefined CP1252 byte", "\x81\x9D", "\u0081\u009D", "\u0081\u009D"},
        {"a cut UTF-8 sequence", "\xE2\x82", "\u00E2\u201A", "\u00E2\u201A"},
        {"an overlong UTF-8 form", "\xC0\xAF", "\u00C0\u00AF", "\u00C0\u00AF"},
        {"a UTF-8 surrogate", "\xED\xA0\x80", "\u00ED\u00A0\u20AC", "\u00ED\u00A0\u20AC"},
        {"the empty name", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vesk::NameText(c.stored), c.cp1252) << c.what;
        EXPECT_EQ(vesk::NameText(c.stored, vesk::Names::Utf8), c.utf8) << c.what;
    }
    EXPECT_EQ(vesk::StoredName("Gr\u00FCn \u20AC"), "Gr\xFCn \x80");
    EXPECT_EQ(vesk::StoredName("\u0416\u20AC", vesk::Names::Utf8), "\u0416\u20AC");
    // 255 one-byte characters are the longest name accepted.
    EXPECT_EQ(vesk::StoredName(std::string(255, 'x')).size(), 255u);

    struct Refused {
        const char* what;
        std::string text;
        vesk::Names names;
        const char* message;
    } refused[] = {
        {"Cyrillic in CP1252", "\u0416", vesk::Names::Cp1252, "U+0416 cannot be written in CP1252"},
        {"a character past U+FFFF", "\U0001F600", vesk::Names::Cp1252, "U+1F600 cannot be written"},
        {"a control character CP1252 has no byte for", "\u0080", vesk::Names::Cp1252, "U+0080"},
        {"a zero character", std::string("a\0b", 3), vesk::Names::Utf8, "U+0000"},
        {"not UTF-8", "\xFF", vesk::Names::Utf8, "not well-formed UTF-8"},
        {"256 bytes", std::string(256, 'x'), vesk::Names::Cp1252, "over 255 bytes"},
        {"128 two-byte characters", Repeat("\u00FC", 128), vesk::Names::Utf8, "over 255 bytes"},
    };
    for (const Refused& r : refused) {
        try {
            vesk::StoredName(r.text, r.names);
            ADD_FAILURE() << r.what << ": not refused";
        } catch (const vesk::Error& e) {
            EXPECT_EQ(e.code(), VESK_E_ARGUMENT) << r.what;
            // Each refusal is an argument error whose message names the character or limit.
            EXPECT_NE(e.message().find(r.message), std::string::npos) << r.what << ": " << e.message();
        }
    }
}

#ifdef _WIN32
TEST_F(CppInterface, AWideNameOpensThroughVeskOpenW) {
    const std::string sample = Sample();
    const std::wstring wide = std::filesystem::path(dir_).wstring() + L"\\\u0416\u0443\u0440\u043d\u0430\u043b.vsk";
    ASSERT_TRUE(std::filesystem::copy_file(std::filesystem::path(sample), std::filesystem::path(wide)));
    {
        vesk::File f(wide, vesk::File::Mode::ReadWrite);
        EXPECT_EQ(f.recordCount(), 1);
        f.setValues(2021, 1, {5, 6});
        f.save();
    }
    vesk::File f(wide);
    EXPECT_EQ(f.values(2021, 1), (std::vector<int32_t>{5, 6}));
    // The narrow path spells each of the five Cyrillic characters as '?'.
    EXPECT_NE(f.path().find("?????.vsk"), std::string::npos) << f.path();
}
#endif

TEST_F(CppInterface, AMovedFileIsClosedOnceByItsNewOwner) {
    const std::string path = Sample();
    vesk::File a(path);
    vesk::File b(std::move(a));
    // The moved-from object is no longer open, so its end does not close the file a second time.
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    EXPECT_EQ(b.version(), 3);
    vesk::File c = std::move(b);
    EXPECT_EQ(c.recordCount(), 1);
    c.close();
    // A closed file cannot be saved.
    EXPECT_THROW(c.save(), vesk::Error);
    vesk::File d(path);  // the library is free again
    EXPECT_EQ(d.colorCount(), 2);
}

}  // namespace
