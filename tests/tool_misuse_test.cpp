// The vesk tool against hostile input and misuse: each input, its exit code,
// its message, and that nothing changed on disk.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "support/tool_test.h"

namespace {

// AddressSanitizer reserves terabytes of address space: no limit on it can be
// set for the tool it is built into.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
// Under an emulator the limit would bind the emulator, which needs far more
// address space than the program it runs.
#if defined(VESK_EMULATED)
constexpr bool kNoAddressLimits = true;
#else
constexpr bool kNoAddressLimits = kAddressSanitizer;
#endif

using fixture::Bytes;
using fixture::Color;
using fixture::File;
using fixture::Record;

// Tests pass bare names such as s.vsk to Run and Shell, and the same names through Path when they
// read or write the disk, so both forms refer to one file.
class ToolMisuse : public ToolTest {
protected:
    // Two colours, the second named in Windows-1252 ("Grün"), and two months.
    std::string Sample() {
        // Returns the path Write gives back. The kind 3 record carries the colour table with tag
        // 0. Each kind 4 record is a month with one value per colour, in table order.
        return Write(File()
                         .Add(3, fixture::ColorTable(0, {Color{"Red"}, Color{"Gr\xFCn"}}))
                         .Add(4, Record(2024, 1, {1, 2}))
                         .Add(4, Record(2024, 2, {3, 4}))
                         .Build(),
                     "s.vsk");
    }
    // Tests check for a substring because the tool's messages also carry file names and detail
    // beyond the part under test.
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// Names are stored as code-page bytes, CP1252 unless --encoding names another. Every output shows
// them as UTF-8, and UTF-8 names given on input are converted back to the code page.
TEST_F(ToolMisuse, ColourNamesInACodePageReadAsUtf8) {
    Sample();
    const Result json = Run("dump s.vsk --format json");
    EXPECT_EQ(json.code, 0) << json.err;
    // The single stored byte must come out as its two-byte UTF-8 form inside the JSON string.
    EXPECT_TRUE(Contains(json.out, "\"Gr\xC3\xBCn\"")) << json.out;
    EXPECT_TRUE(Contains(Run("info s.vsk").out, "  Gr\xC3\xBCn\n"));
    // Another code page: 0xFC is a soft sign in Windows-1251.
    EXPECT_TRUE(Contains(Run("--encoding CP1251 dump s.vsk --format csv").out, "month,Red,Gr\xD1\x8Cn\n"));
    // An encoding the converter does not know is a usage error, exit 2, like other bad arguments.
    EXPECT_EQ(Run("--encoding NO-SUCH dump s.vsk").code, 2);

    // Import matches the name as shown; new stores it back in the code page.
    const std::string csv = "month,Gr\xC3\xBCn,Red\n2024-03,7,8\n";
    fixture::WriteFile(Path("in.csv"), Bytes(csv.begin(), csv.end()));
    // The header lists the second colour before Red. Columns are matched by name, so 7 goes to the
    // second colour and 8 to Red, and the dump in file order reads 2024-03,8,7.
    EXPECT_EQ(Run("import s.vsk in.csv").code, 0);
    EXPECT_TRUE(Contains(Run("dump s.vsk --format csv").out, "2024-03,8,7\n"));
    // new converts each UTF-8 name back to its code-page byte, so the file equals a table built
    // straight from the CP1252 name.
    ASSERT_EQ(Run("new n.vsk --colors \"Gr\xC3\xBCn,Blue\"").code, 0);
    EXPECT_EQ(fixture::ReadFile(Path("n.vsk")), File().Add(3, fixture::ColorTable(0, {Color{"Gr\xFCn"}, Color{"Blue"}})).Build());
    // A character CP1252 has no byte for fails with exit 1 and creates no file. With --encoding
    // UTF-8, the same name is stored as its UTF-8 bytes.
    const Result kanji = Run("new k.vsk --colors \"\xE6\x97\xA5\"");
    EXPECT_EQ(kanji.code, 1);
    EXPECT_TRUE(Contains(kanji.err, "cannot be written in CP1252")) << kanji.err;
    EXPECT_FALSE(fixture::Exists(Path("k.vsk")));
    EXPECT_EQ(Run("--encoding UTF-8 new k.vsk --colors \"\xE6\x97\xA5\"").code, 0);
    EXPECT_EQ(fixture::ReadFile(Path("k.vsk")), File().Add(3, fixture::ColorTable(0, {Color{"\xE6\x97\xA5"}})).Build());
}

// check, info and dump must each refuse a folder, a FIFO, a device and an oversized file with exit
// 1 and a message naming the kind.
TEST_F(ToolMisuse, WhatIsNoDataFileIsRefusedAtOnce) {
    std::filesystem::create_directories(Path("folder"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    {
        // Sparse: 2.2 GB that take no room.
        std::ofstream big(Path("big.vsk"), std::ios::binary);
        // Seeking to 2,200,000,000 and writing one byte gives a file above the 2 GiB limit of
        // 2,147,483,648 bytes, while the file system stores almost none of it.
        big.seekp(2200000000LL);
        big.put('\0');
    }
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {{"folder", "a folder"}, {"fifo", "a FIFO"}, {"/dev/zero", "a device"}, {"big.vsk", "2 GiB limit"}};
    for (const Case& c : cases) {
        for (const char* command : {"check", "info", "dump"}) {
            // Shell is used so that timeout can wrap the tool. A read that blocks on the FIFO, or
            // runs on through /dev/zero, then ends as a failed exit code rather than a stuck test.
            const Result r = Shell(std::string("timeout 20 \"$VESK\" ") + command + " " + c.path);
            EXPECT_EQ(r.code, 1) << command << " " << c.path;
            EXPECT_TRUE(Contains(r.err, c.message)) << command << " " << c.path << ": " << r.err;
        }
    }
}

// Every target reaches the data file itself, through a symlink, a hard link or a ./ prefix. Each
// must be refused with exit 1 and the bytes left alone.
TEST_F(ToolMisuse, ExportNeverWritesOverTheDataFile) {
    const std::string path = Sample();
    const Bytes before = fixture::ReadFile(path);
    // Other names of the data file, of each kind export writes.
    ASSERT_EQ(symlink(path.c_str(), Path("link.csv").c_str()), 0);
    ASSERT_EQ(symlink(path.c_str(), Path("link.xlsx").c_str()), 0);
    // A hard link is the same file under a second name, so comparing names alone would not detect
    // it.
    ASSERT_EQ(link(path.c_str(), Path("hard.json").c_str()), 0);
    for (const char* target : {"link.csv", "link.xlsx", "hard.json", "./link.csv"}) {
        const Result r = Run(std::string("export s.vsk ") + target);
        EXPECT_EQ(r.code, 1) << target;
        EXPECT_TRUE(Contains(r.err, "is the data file itself")) << r.err;
        EXPECT_EQ(fixture::ReadFile(path), before) << target;
    }
    // Its own name says no kind of export.
    EXPECT_EQ(Run("export s.vsk s.vsk").code, 2);
    EXPECT_EQ(fixture::ReadFile(path), before);
    // A failed export leaves no half file behind.
    for (const char* target : {"nowhere/out.csv", "nowhere/out.xlsx"}) EXPECT_EQ(Run(std::string("export s.vsk ") + target).code, 1);
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
}

// The output is far larger than a pipe's buffer, so the write failure occurs while the tool is
// still writing, not only at a final flush.
TEST_F(ToolMisuse, OutputThatCannotBeWrittenFails) {
    // Enough months to fill a pipe's buffer many times over.
    File file;
    file.Add(3, fixture::Colors(3));
    // Months start at 2000-01. For example, i=13 gives 2001-02 with values 14, 2, 3.
    for (int i = 0; i < 6000; ++i) file.Add(4, Record(2000 + i / 12, 1 + i % 12, {i + 1, 2, 3}));
    Write(file.Build(), "big.vsk");
    // Every write to /dev/full fails with ENOSPC, and the tool must turn that into exit 1 and a
    // message.
    const Result full = Run("dump big.vsk > /dev/full");
    EXPECT_EQ(full.code, 1);
    EXPECT_TRUE(Contains(full.err, "cannot write the output")) << full.err;
    // trap '' PIPE ignores SIGPIPE, and the ignore is inherited by the tool. Once head stops
    // reading after 10 bytes, the tool gets EPIPE as a write error instead of being killed.
    // PIPESTATUS[0] passes the tool's own status out of the pipeline.
    const Result pipe = Shell("trap '' PIPE; \"$VESK\" dump big.vsk --format csv | head -c 10 >/dev/null; "
                              "exit ${PIPESTATUS[0]}");
    EXPECT_EQ(pipe.code, 1);
    EXPECT_TRUE(Contains(pipe.err, "cannot write the output")) << pipe.err;
}

// The cases run in turn against the same file. Accepted ones rewrite it, and each refused one must
// leave the bytes exactly as the previous case left them.
TEST_F(ToolMisuse, CsvAsPeopleHaveItAndWhatIsRefused) {
    const std::string path = Sample();
    struct Case {
        const char* what;
        std::string csv;
        int code;
        const char* message;  // on failure
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBFmonth,Red,Gr\xC3\xBCn\n2024-05,1,2\n", 0, ""},
        {"CR line endings", "month,Red,Gr\xC3\xBCn\r2024-05,1,2\r2024-06,3,4\r", 0, ""},
        {"CRLF line endings", "month,Red,Gr\xC3\xBCn\r\n2024-05,1,2\r\n", 0, ""},
        {"spaces around fields", "month , Red ,Gr\xC3\xBCn\n 2024-05 , 1 ,2 \n", 0, ""},
        {"a CR inside a value", "month,Red,Gr\xC3\xBCn\n2024-05,1\r2,3\n", 1, "line 2, column 3: no value for \"Gr\xC3\xBCn\"; the row has 2 fields"},
        {"a NUL inside a value",
         [] {
             // sizeof minus one keeps the embedded NUL and the bytes after it, which a conversion
             // from a plain const char* would drop.
             static const char text[] = "month,Red,Gr\xC3\xBCn\n2024-05,1\0junk,3\n";
             return std::string(text, sizeof text - 1);
         }(),
         1, "is not a 32-bit integer"},
        {"a year past 65535", "month,Red,Gr\xC3\xBCn\n4294969322-11,1,2\n", 1, "line 2, column 1: \"4294969322-11\" is not a month"},
        {"hexadecimal", "month,Red,Gr\xC3\xBCn\n2024-05,0x10,2\n", 1, "line 2, column 2 (\"Red\"): \"0x10\" is not a 32-bit integer"},
        {"a quote in the middle", "month,Red,Gr\xC3\xBCn\n2024-05,\"1\"2,3\n", 1, "line 2, column 2: text after a closing quote"},
    };
    for (const Case& c : cases) {
        const Bytes before = fixture::ReadFile(path);
        fixture::WriteFile(Path("in.csv"), Bytes(c.csv.begin(), c.csv.end()));
        const Result r = Run("import s.vsk in.csv");
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        // Only refusals are checked for their message and an unchanged file, because accepted
        // cases are meant to change it.
        if (c.code != 0) {
            EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err;
            EXPECT_EQ(fixture::ReadFile(path), before) << c.what;
        }
    }
    // The accepted cases leave 2024-05 at 1,2, and the CR-ended case added 2024-06 at 3,4. Months
    // missing from a CSV are left as they were.
    EXPECT_TRUE(Contains(Run("dump s.vsk --format csv").out, "2024-05,1,2\n2024-06,3,4\n"));
    // set reads its numbers the same way.
    const Bytes before = fixture::ReadFile(path);
    // set reads year, month and values as plain decimal. Hexadecimal, trailing junk or letters
    // after the month are usage errors, exit 2.
    for (const char* args : {"s.vsk 2024 5 0x10 1", "s.vsk 0x7EA 5 1 1", "s.vsk 2024 5 1 2junk", "s.vsk 2024 05x 1 1"}) {
        EXPECT_EQ(Run(std::string("set ") + args).code, 2) << args;
    }
    EXPECT_EQ(fixture::ReadFile(path), before);
    // Negative values and surrounding spaces are accepted, as in the CSV reader.
    EXPECT_EQ(Run("set s.vsk 2024 5 -7 \" 8 \"").code, 0);
    EXPECT_TRUE(Contains(Run("dump s.vsk --format csv").out, "2024-05,-7,8\n"));
}

// A repeated or empty name would make two header columns impossible to tell apart on import, so
// new refuses such names and creates no file.
TEST_F(ToolMisuse, ColourNamesMustRoundTrip) {
    for (const char* colors : {"A,A", "A,,B", ",A"}) {
        const Result r = Run(std::string("new x.vsk --colors \"") + colors + "\"");
        EXPECT_EQ(r.code, 1) << colors;
        EXPECT_TRUE(Contains(r.err, "neither empty nor given twice")) << r.err;
        EXPECT_FALSE(fixture::Exists(Path("x.vsk"))) << colors;
    }
    // A file made elsewhere with a repeated and an empty name still exports
    // and imports back without loss: by position.
    const std::string path =
        Write(File().Add(3, fixture::ColorTable(0, {Color{"A"}, Color{"A"}, Color{""}})).Add(4, Record(2020, 1, {1, 2, 3})).Build(),
              "dup.vsk");
    // Export writes the names as they stand, the empty one as an empty last header field.
    ASSERT_EQ(Run("export dup.vsk out.csv").code, 0);
    EXPECT_EQ(Slurp(Path("out.csv")), "month,A,A,\n2020-01,1,2,3\n");
    const std::string edited = "month,A,A,\n2020-01,1,2,3\n2020-02,4,5,6\n";
    fixture::WriteFile(Path("out.csv"), Bytes(edited.begin(), edited.end()));
    // The header repeats the file's order, so columns are matched by position and the added
    // 2020-02 row gets 4,5,6.
    const Result imported = Run("import dup.vsk out.csv");
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_TRUE(Contains(Run("dump dup.vsk --format csv").out, "2020-02,4,5,6\n"));
    // Columns in another order cannot be told apart: refused.
    const std::string swapped = "month,,A,A\n2020-03,1,2,3\n";
    fixture::WriteFile(Path("out.csv"), Bytes(swapped.begin(), swapped.end()));
    // Once the order changes, the two A columns and the empty one can no longer be matched, and
    // the import fails with exit 1.
    EXPECT_EQ(Run("import dup.vsk out.csv").code, 1);
}

// Deleting an absent month must not save. The file keeps its bytes, and the three bytes in
// s.vsk.old are not replaced by a backup.
TEST_F(ToolMisuse, DeletingAMonthThatIsNotHeldChangesNothing) {
    const std::string path = Sample();
    Write(Bytes{1, 2, 3}, "s.vsk.old");
    const Bytes before = fixture::ReadFile(path);
    const Result r = Run("delete s.vsk 1999 1");
    EXPECT_EQ(r.code, 1);
    // The message is compared exactly: program name, file, month, and that nothing changed.
    EXPECT_EQ(r.err, "vesk: s.vsk: 1999-01 is not held; nothing changed\n");
    EXPECT_EQ(fixture::ReadFile(path), before);
    EXPECT_EQ(fixture::ReadFile(path + ".old"), (Bytes{1, 2, 3}));
}

TEST_F(ToolMisuse, AnUnknownSubcommandIsNamed) {
    const Result r = Run("bogus s.vsk");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "unknown subcommand \"bogus\"")) << r.err;
}

// Each of 24 background runs sets a month of its own. Every status is collected with wait, and the
// shell exits with the number of failures, so 0 means all runs succeeded.
TEST_F(ToolMisuse, EditsWaitForAnotherWriterAndLoseNothing) {
    const std::string path = Write(File().Add(3, fixture::Colors(1)).Build(), "p.vsk");
    // 24 runs at once, each a month of its own: every one exits 0 and every
    // month is in the file.
    const Result r = Shell("for m in $(seq 1 24); do \"$VESK\" set p.vsk $((2000 + m / 12)) $((1 + m % 12)) $m & pids+=($!);"
                           " done; failed=0; for p in \"${pids[@]}\"; do wait $p || failed=$((failed + 1)); done;"
                           " exit $failed");
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(Count().records, 24);
    // m from 1 to 24 gives months from 2000-02 (m=1) to 2002-01 (m=24). Each month is distinct and
    // holds the value m.
    for (int32_t m = 1; m <= 24; ++m) EXPECT_EQ(Get(2000 + m / 12, 1 + m % 12), (std::vector<int32_t>{m}));
    VeskClose(0);

    // Held open for writing here: the tool waits as long as it is told, then says so.
    ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
    const Bytes before = fixture::ReadFile(path);
    // --wait 0.3 bounds how long the tool waits for the writer opened above. It must then give up
    // with exit 1, say the file is in use, and change nothing.
    const Result busy = Run("--wait 0.3 set p.vsk 2030 1 5");
    EXPECT_EQ(busy.code, 1);
    EXPECT_TRUE(Contains(busy.err, "in use")) << busy.err;
    EXPECT_EQ(fixture::ReadFile(path), before);
    VeskClose(0);
}

TEST_F(ToolMisuse, AFailedOpenOrSaveNamesTheLibrarysCause) {
    // A name that fits the folder, but not with ".old" after it: refused
    // when opened to be changed.
    const std::string longName(252, 'n');
    Write(File().Add(3, fixture::Colors(1)).Build(), longName);
    Write(Bytes{}, "empty.vsk");
    // Twenty-one colours are above the limit of 20 that the expected message states.
    Write(File().Add(3, fixture::Colors(21)).Build(), "bad.vsk");
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {longName, "the file's name, or its backup's, is too long: " + Path(longName) +
                       ".old would be too long for the file system"},
        {"empty.vsk", "the file is empty (0 bytes)"},
        {"bad.vsk", "not a well-formed data file: at byte offset 90: colour count 21 is above 20"},
        {"missing.vsk", "the file does not exist"},
    };
    for (const Case& c : cases) {
        const bool exists = fixture::Exists(Path(c.file));
        // A missing file has no bytes to compare, so it is read only when it exists.
        const Bytes before = exists ? fixture::ReadFile(Path(c.file)) : Bytes{};
        const Result r = Run("set " + c.file + " 2024 1 5");
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.err, "vesk: " + c.file + ": " + c.message + "\n");
        if (exists) {
            EXPECT_EQ(fixture::ReadFile(Path(c.file)), before) << c.file;
        }
        // No case may leave a .old backup, since no set here reaches a save.
        EXPECT_FALSE(fixture::Exists(Path(c.file + ".old"))) << c.file;
    }
}

TEST_F(ToolMisuse, HostileCsvsEndInShortMessages) {
    const std::string path = Sample();
    const Bytes before = fixture::ReadFile(path);
    const std::string header = "month,Red,Gr\xC3\xBCn\n";
    struct Case {
        const char* what;
        std::function<void(std::ostream&)> write;
        const char* message;
    } cases[] = {
        {"a 50 MB header of commas", [](std::ostream& f) { f << "month" << std::string(50000000, ',') << "\n"; },
         "line 1, column 1048572: the row is longer than 1 MiB (1048576 bytes)"},
        {"an 8 MB cell", [&](std::ostream& f) { f << header << "2024-01,1," << std::string(8000000, '7') << "\n"; },
         "line 2, column 3: the row is longer than 1 MiB"},
        {"an 8 MB month without a line break", [&](std::ostream& f) { f << header << std::string(8000000, '2'); },
         "line 2, column 1: the row is longer than 1 MiB"},
        {"a quote never closed over 600,000 lines",
         [&](std::ostream& f) {
             // The open quote takes in every line break after it, so the one row grows to 1.2 MB
             // (600,000 times 2 bytes) and passes the 1 MiB limit.
             f << header << "2024-01,\"";
             for (int i = 0; i < 600000; ++i) f << "1\n";
         },
         "line 2, column 2: the row is longer than 1 MiB"},
        {"a 900 KB cell", [&](std::ostream& f) { f << header << "2024-01,1," << std::string(900000, '7') << "\n"; },
         "line 2, column 3 (\"Gr\xC3\xBCn\"): \"7777777777777777777777777777777777777777...\" is not a 32-bit "
         "integer\n"},
        {"a 900 KB colour name", [&](std::ostream& f) { f << "month,Red," << std::string(900000, 'x') << "\n"; },
         "line 1, column 3: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a colour of s.vsk"},
        {"NUL bytes and line breaks in a cell",
         [&](std::ostream& f) { f << header << "2024-01,\"1\r\n" << std::string(100, '\0') << "\",2\n"; },
         "line 2, column 2 (\"Red\"): \"1\\x0D\\x0A\\x00\\x00"},
    };
    // Under the address-space limit that once ended in an abort.
    const std::string limit = kNoAddressLimits ? "" : "ulimit -v 1572864; ";
    // The 900 KB cells stay under the 1 MiB row limit and reach the value checks. Their messages
    // quote only the first 40 characters and then "...", with NUL and line breaks written as \xNN
    // escapes.
    for (const Case& c : cases) {
        {
            std::ofstream f(Path("h.csv"), std::ios::binary | std::ios::trunc);
            c.write(f);
        }
        // ulimit -v counts KiB, so 1572864 is 1.5 GiB of address space, set in the shell just
        // before the tool starts.
        const Result r = Shell(limit + "\"$VESK\" import s.vsk h.csv");
        EXPECT_EQ(r.code, 1) << c.what;
        // Only the first 1,000 bytes of a failing report are shown, in case the tool repeats a
        // huge cell.
        EXPECT_TRUE(Contains(r.err, c.message)) << c.what << ": " << r.err.substr(0, 1000);
        EXPECT_LT(r.err.size(), 400u) << c.what;
        EXPECT_EQ(fixture::ReadFile(path), before) << c.what;
    }
}

// Five commands run under address-space limits of 16, 24 and so on up to 64 MB, 35 runs in all.
// Each must end cleanly: 0, exactly one line starting "vesk: " with exit 1, or 127 when the
// program cannot load.
TEST_F(ToolMisuse, MemoryThatRunsOutEndsInAMessage) {
    if (kNoAddressLimits) GTEST_SKIP() << "address-space limits do not apply under AddressSanitizer or an emulator";
    // 8,000 months of 20 colours: every command below needs tens of MB,
    // and each runs under limits from too small to start to enough.
    File file;
    file.Add(3, fixture::Colors(20));
    std::string csv = "month";
    for (int c = 0; c < 20; ++c) csv += ",c" + std::to_string(c);
    csv += "\n";
    for (int i = 0; i < 8000; ++i) {
        // Each record starts empty and PutBE32 appends one value per colour. The file holds
        // i*20+c+1 and the CSV i*20+c+2, so every month differs on the dry-run import; i=0, c=0
        // gives 1 against 2.
        Bytes record = Record(static_cast<uint32_t>(1000 + i / 12), static_cast<uint32_t>(1 + i % 12), {});
        char month[16];
        // Years start at 1000 to keep four digits; i=7999 gives 1666-08.
        std::snprintf(month, sizeof month, "%04d-%02d", 1000 + i / 12, 1 + i % 12);
        csv += month;
        for (int c = 0; c < 20; ++c) {
            fixture::PutBE32(record, static_cast<uint32_t>(i * 20 + c + 1));
            csv += "," + std::to_string(i * 20 + c + 2);
        }
        csv += "\n";
        file.Add(4, record);
    }
    Write(file.Build(), "big.vsk");
    fixture::WriteFile(Path("big.csv"), Bytes(csv.begin(), csv.end()));
    int outOfMemory = 0, done = 0;
    for (int megabytes = 16; megabytes <= 64; megabytes += 8) {
        for (const char* command : {"dump big.vsk", "export big.vsk o.csv", "export big.vsk o.json",
                                    "export big.vsk o.xlsx", "import big.vsk big.csv --dry-run"}) {
            const Result r = Shell("ulimit -v " + std::to_string(megabytes * 1024) + "; \"$VESK\" " + command + " >/dev/null");
            const std::string what = std::string(command) + " in " + std::to_string(megabytes) + " MB: " + r.err;
            // 127: too little to load the program at all.
            EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 127) << r.code << " " << what;
            // A message containing "terminate" would come from the C++ runtime ending the program,
            // not from the tool's own handling.
            EXPECT_FALSE(Contains(r.err, "terminate")) << what;
            EXPECT_FALSE(Contains(r.err, "[ERROR]")) << what;
            if (r.code == 1) {
                EXPECT_EQ(r.err.rfind("vesk: ", 0), 0u) << what;
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what;
            }
            // At least one run must report running out of memory and at least one must finish, so
            // the range spans what the tool needs.
            outOfMemory += r.err == "vesk: out of memory\n";
            done += r.code == 0;
        }
    }
    EXPECT_GT(outOfMemory, 0);
    EXPECT_GT(done, 0);
    // Nothing half written is left beside the outputs.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".XXXXXX"), std::string::npos);
        EXPECT_FALSE(Contains(entry.path().filename().string(), "o.xlsx.")) << entry.path();
        EXPECT_FALSE(Contains(entry.path().filename().string(), "o.json.")) << entry.path();
    }
}

// Wide encodings write NUL bytes into names. new and info both refuse them as usage errors, exit
// 2, and no file is made. '' passes an empty encoding name through the shell.
TEST_F(ToolMisuse, EncodingsThatWriteNulBytesAreRefused) {
    const std::string path = Sample();
    for (const char* encoding : {"UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UCS-2", "UCS-4", "''"}) {
        const Result made = Run(std::string("--encoding ") + encoding + " new n.vsk --colors Rot,Rosa");
        EXPECT_EQ(made.code, 2) << encoding;
        EXPECT_TRUE(Contains(made.err, "cannot hold colour names")) << encoding << ": " << made.err;
        EXPECT_FALSE(fixture::Exists(Path("n.vsk"))) << encoding;
        EXPECT_EQ(Run(std::string("--encoding ") + encoding + " info s.vsk").code, 2) << encoding;
    }
    // 8-bit code pages and UTF-8 write each name as its own bytes.
    for (const char* encoding : {"CP1251", "ISO-8859-2", "utf-8"}) {
        ASSERT_EQ(Run(std::string("--encoding ") + encoding + " new n.vsk --colors Rot,Rosa").code, 0) << encoding;
        // These names are ASCII, so every encoding listed writes the same bytes as the
        // CP1252-built table.
        EXPECT_EQ(fixture::ReadFile(Path("n.vsk")),
                  File().Add(3, fixture::ColorTable(0, {Color{"Rot"}, Color{"Rosa"}})).Build())
            << encoding;
        // n.vsk is removed so the next encoding's new starts without a file.
        std::remove(Path("n.vsk").c_str());
    }
}

}  // namespace
