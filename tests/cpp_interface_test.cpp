// The C++ interface: a file closed by its owner's end, saved only on request,
// and failures thrown with their result code and cause.
#include "VeskData.hpp"
#include "interface/causes.h"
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
    EXPECT_EQ(l.firstYear, 2020);
    EXPECT_EQ(l.lastMonth, 6);
    int32_t tag = 0;
    const std::vector<vesk::Color> colors = f.colors(&tag);
    EXPECT_EQ(tag, 5);
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0].name, "Red");
    EXPECT_EQ(colors[0].word0, 1);
    EXPECT_EQ(f.values(2020, 6), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(f.values(2021, 1), (std::vector<int32_t>{0, 0}));
}

TEST_F(CppInterface, TheDestructorClosesWithoutSaving) {
    const std::string path = Sample();
    const fixture::Bytes before = fixture::ReadFile(path);
    {
        vesk::File f(path, vesk::File::Mode::ReadWrite);
        f.setValues(2030, 1, {9, 9});
    }
    EXPECT_EQ(fixture::ReadFile(path), before);
    {
        vesk::File f(path, vesk::File::Mode::ReadWrite);  // the library was closed
        f.setValues(2030, 1, {9, 9});
        f.setColors({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Red"}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Green"}}, 8);
        f.save();
        EXPECT_FALSE(f.isOpen());
    }
    vesk::File f(path);
    EXPECT_EQ(f.values(2030, 1), (std::vector<int32_t>{9, 9, 0}));
    EXPECT_EQ(f.colors()[2].name, "Green");
}

TEST_F(CppInterface, FailuresCarryTheirCodeAndCause) {
    const std::string path = Sample();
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
        {"malformed file", [&] { vesk::File f(Write(fixture::Bytes(10, 0), "short.vsk")); }, VESK_E_READ,
         VESK_CAUSE_MALFORMED, true},
        {"read-only", [&] { vesk::File(path).setValues(2000, 1, {1, 1}); }, VESK_E_READ_ONLY,
         VESK_CAUSE_OPENED_READ_ONLY, true},
        {"bad month", [&] { vesk::File(path).values(2000, 13); }, VESK_E_MONTH, VESK_CAUSE_BAD_MONTH, true},
        {"wrong number of values",
         [&] { vesk::File(path, vesk::File::Mode::ReadWrite).setValues(2000, 1, {1}); }, VESK_E_ARGUMENT,
         VESK_CAUSE_BAD_ARGUMENT, false},
        {"all zero", [&] { vesk::File(path, vesk::File::Mode::ReadWrite).setValues(2000, 1, {0, 0}); },
         VESK_E_NO_VALUES, VESK_CAUSE_NO_VALUES, true},
        {"second file", [&] {
             vesk::File a(path);
             vesk::File b(path);
         }, VESK_E_ALREADY_OPEN, VESK_CAUSE_ALREADY_OPEN, true},
        {"long name",
         [&] { vesk::File(path, vesk::File::Mode::ReadWrite).setColors({{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::string(256, 'x')}}); },
         VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, false},
        {"save after close", [&] {
             vesk::File f(path);
             f.close();
             f.save();
         }, VESK_E_NOT_OPEN, VESK_CAUSE_NOT_OPEN, false},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const vesk::Error& e) {
            const std::string what = e.what();
            EXPECT_EQ(e.code(), c.code) << c.what << ": " << what;
            EXPECT_EQ(e.cause(), c.cause) << c.what << ": " << what;
            EXPECT_NE(what.find(vesk::Describe(c.code)), std::string::npos) << c.what;
            if (c.fromLibrary) {
                EXPECT_NE(what.find(veskdata::CauseText(c.cause)), std::string::npos) << c.what << ": " << what;
            }
        }
        int32_t r, k;
        EXPECT_EQ(VeskCount(&r, &k), VESK_E_NOT_OPEN) << c.what << ": left a file open";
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
    EXPECT_NE(f.path().find("?????.vsk"), std::string::npos) << f.path();
}
#endif

TEST_F(CppInterface, AMovedFileIsClosedOnceByItsNewOwner) {
    const std::string path = Sample();
    vesk::File a(path);
    vesk::File b(std::move(a));
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    EXPECT_EQ(b.version(), 3);
    vesk::File c = std::move(b);
    EXPECT_EQ(c.recordCount(), 1);
    c.close();
    EXPECT_THROW(c.save(), vesk::Error);
    vesk::File d(path);  // the library is free again
    EXPECT_EQ(d.colorCount(), 2);
}

}  // namespace
