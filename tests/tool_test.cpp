// The vesk tool end to end: its output, exit codes and effects on fixture files.
#include <fstream>
#include <functional>
#include <sstream>

#include "support/tool_test.h"

namespace {

using fixture::Bytes;
using fixture::Color;
using fixture::File;
using fixture::Record;

// Tool fixture: adds a substring helper and one fixed data file to ToolTest, so that every test
// calling Sample starts from the same three records and two colours.
class Tool : public ToolTest {
protected:
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // Writes sample.vsk and returns what Write returns, which later tests use as the file's path.
    // The second colour's name holds a comma, so CSV output must quote it. Its word0 of 0xFFFF and
    // long0 of 0xFFFFFFFF show how info prints each field. The records are added out of month
    // order, and 2024-01 holds only zeros.
    std::string Sample() {
        return Write(File()
                         .Add(1, fixture::Version(4))
                         .Add(2, fixture::Limits(2023, 11, 2024, 2))
                         .Add(3, fixture::ColorTable(12, {Color{"Red", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                                                          Color{"Sea, Blue", 0xFFFF, 0, 255, 0, 0, 0, 0xFFFFFFFF}}))
                         .Add(4, Record(2023, 11, {5, -6}))
                         .Add(4, Record(2024, 2, {0, 1000000}))
                         .Add(4, Record(2024, 1, {0, 0}))
                         .Build(),
                     "sample.vsk");
    }
};

// Info counts all 3 records, the all-zero month included. It prints word0 0xFFFF as 65535, so
// words are unsigned, and long0 0xFFFFFFFF as -1, so longs are signed.
TEST_F(Tool, InfoShowsTheFileAndItsColours) {
    Sample();
    const Result r = Run("info sample.vsk");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "File:        sample.vsk\n"
              "Version:     4\n"
              "Records:     3\n"
              "Colours:     2\n"
              "Months:      2023-11 to 2024-02\n"
              "Colour tag:  12\n"
              "   #  word0  word1  byte0  byte1  byte2  byte3        long0        long1        long2        long3  name\n"
              "   1      1      2      3      4      5      6            7            8            9           10  Red\n"
              "   2  65535      0    255      0      0      0           -1            0            0            0  Sea, Blue\n");
}

// In every format the all-zero 2024-01 record is left out, so only 2023-11 and 2024-02 appear; CSV
// quotes the name with a comma in it.
TEST_F(Tool, DumpInEveryFormatSkipsMonthsOfZeros) {
    Sample();
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"table",
         "Month    Red  Sea, Blue\n"
         "2023-11    5         -6\n"
         "2024-02    0    1000000\n"},
        {"csv",
         "month,Red,\"Sea, Blue\"\n"
         "2023-11,5,-6\n"
         "2024-02,0,1000000\n"},
        {"json",
         "{\n  \"colors\": [\n    \"Red\",\n    \"Sea, Blue\"\n  ],\n  \"months\": [\n"
         "    {\n      \"year\": 2023,\n      \"month\": 11,\n      \"values\": [\n        5,\n        -6\n      ]\n    },\n"
         "    {\n      \"year\": 2024,\n      \"month\": 2,\n      \"values\": [\n        0,\n        1000000\n      ]\n    }\n"
         "  ]\n}\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(std::string("dump sample.vsk --format ") + c.format);
        EXPECT_EQ(r.code, 0) << c.format;
        EXPECT_EQ(r.out, c.expected) << c.format;
    }
    // With no --format the output equals the table case, so table is the default format.
    EXPECT_EQ(Run("dump sample.vsk").out, cases[0].expected);
}

// Each case lists lines that must appear somewhere in stdout, in any order. Exit code 1 means an
// error, and 0 means a file with no errors, warnings allowed.
TEST_F(Tool, CheckReportsProblemsWithTheirOffsets) {
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
        std::vector<std::string> lines;
    } cases[] = {
        {"well-formed", File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build(), 0, {"f.vsk: well-formed\n"}},
        {"too many colours", File().Add(3, fixture::Colors(21)).Build(), 1,
         {"f.vsk: offset 90: colour count 21 is above 20\n", "f.vsk: the library refuses this file (result -6)\n"}},
        {"record past the end", File().Add(3, fixture::Colors(1)).Add(4, Record(1, 1, {1}), 0xFFFF0000).Build(), 1,
         {"f.vsk: offset 86: record of entry 1 runs past the end of the file\n"}},
        {"directory past the end", Bytes(78 + 4, 0xFF), 1,
         {"f.vsk: offset 76: a directory of 65535 entries needs 524358 bytes, the file has 82\n"}},
        {"repeated month and stale limits",
         File()
             .Add(2, fixture::Limits(1990, 1, 1990, 2))
             .Add(3, fixture::Colors(1))
             .Add(4, Record(2000, 1, {1}))
             .Add(4, Record(2000, 1, {2}))
             .Build(),
         0,
         {"f.vsk: offset 161: warning: month 2000-01 is held again (first at offset 153); the library finds the first\n",
          "f.vsk: offset 112: warning: stored limits 1990-1 to 1990-2 disagree with the records (2000-01 to 2000-01); "
          "the library uses the records\n",
          "f.vsk: well-formed (2 warnings)\n"}},
        {"reserved bytes",
         [] {
             // Type 0x13 is expected to draw the high-bits warning for entry 0 at offset 82.
             Bytes b = File().Add(0x13, fixture::Colors(1)).Build();
             // Byte 84 falls among entry 0's reserved bytes, which check reports from their start
             // at offset 83.
             b[78 + 6] = 1;
             return b;
         }(),
         0, {"f.vsk: offset 82: warning: entry 0: high bits of the type are set\n",
             "f.vsk: offset 83: warning: entry 0: reserved bytes are not zero\n"}},
        {"left part written by a save in place",
         [] {
             Bytes b = File().Add(3, fixture::Colors(1)).Add(4, Record(2000, 1, {1})).Build();
             // Eight characters with no terminating zero are written at offset 36, into the
             // stamps, where check expects to find the mark of a save in place. The file is then
             // refused with result -5, and check points to restore.
             std::copy_n("saving..", 8, b.begin() + 36);
             return b;
         }(),
         1, {"f.vsk: offset 36: the stamps hold the mark of a save in place: the file is part written\n",
             "f.vsk: the library refuses this file (result -5)\n",
             "f.vsk: an interrupted save left the file part written; open it for writing or run vesk restore\n"}},
    };
    // Every case rewrites f.vsk, so no case sees bytes left by another.
    for (const Case& c : cases) {
        Write(c.bytes, "f.vsk");
        const Result r = Run("check f.vsk");
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.out;
        for (const std::string& line : c.lines) {
            EXPECT_NE(r.out.find(line), std::string::npos) << c.what << ": missing\n" << line << "in\n" << r.out;
        }
    }
}

// A set with two values matches the file's two colours, saves, and leaves the previous file as
// sample.vsk.old.
TEST_F(Tool, SetAndDeleteSaveWithABackup) {
    const std::string path = Sample();
    EXPECT_EQ(Run("set sample.vsk 2025 7 11 -12").code, 0);
    EXPECT_TRUE(fixture::Exists(path + ".old"));
    EXPECT_EQ(Run("delete sample.vsk 2023 11").code, 0);
    // Opens read-only (mode 0) through the library to check what the tool saved. A deleted month
    // reads back as zeros, the same as a month never set.
    ASSERT_EQ(VeskOpen(path.c_str(), 0), VESK_OK);
    EXPECT_EQ(Get(2025, 7), (std::vector<int32_t>{11, -12}));
    EXPECT_EQ(Get(2023, 11), (std::vector<int32_t>{0, 0}));
    VeskClose(0);

    // Exit codes: 1 for a value count that does not match the colours, or for a missing file; 2
    // for month 13, which is refused as a usage error.
    const Result wrongCount = Run("set sample.vsk 2025 7 1");
    EXPECT_EQ(wrongCount.code, 1);
    EXPECT_EQ(wrongCount.err, "vesk: sample.vsk: the file has 2 colours, 1 values were given\n");
    EXPECT_EQ(Run("set sample.vsk 2025 13 1 2").code, 2);
    EXPECT_EQ(Run("delete missing.vsk 2025 1").code, 1);
}

// Restore swaps the file and its .old, so a second restore undoes the first and the two byte sets
// keep trading places.
TEST_F(Tool, RestorePutsTheBackupBackAndASecondRestoreUndoesIt) {
    const std::string path = Sample();
    const Bytes original = fixture::ReadFile(path);
    ASSERT_EQ(Run("set sample.vsk 2025 7 11 -12").code, 0);
    const Bytes saved = fixture::ReadFile(path);
    ASSERT_EQ(fixture::ReadFile(path + ".old"), original);

    const Result first = Run("restore sample.vsk");
    EXPECT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "sample.vsk: sample.vsk.old put back; the file it replaced is now sample.vsk.old\n");
    EXPECT_EQ(fixture::ReadFile(path), original);
    EXPECT_EQ(fixture::ReadFile(path + ".old"), saved);
    EXPECT_EQ(Run("restore sample.vsk").code, 0);
    EXPECT_EQ(fixture::ReadFile(path), saved);
    EXPECT_EQ(fixture::ReadFile(path + ".old"), original);

    // A data file an interrupted save left part written, which the library
    // refuses: its backup goes back all the same.
    Bytes part = saved;
    // Cutting 9 bytes off the end makes check fail with 1. Restore still puts the backup back, and
    // the cut file becomes the new .old.
    part.resize(part.size() - 9);
    fixture::WriteFile(path, part);
    ASSERT_EQ(Run("check sample.vsk").code, 1);
    EXPECT_EQ(Run("restore sample.vsk").code, 0);
    EXPECT_EQ(Run("check sample.vsk").code, 0);
    EXPECT_EQ(fixture::ReadFile(path), original);
    EXPECT_EQ(fixture::ReadFile(path + ".old"), part);
    // No temporary file of any save or restore is left in the folder.
    EXPECT_EQ(TemporaryNames(), std::set<std::string>());
}

// Every case must exit 1 and name its cause and "nothing was changed". Afterwards the data file,
// any backup and the set of files in the folder must be as they were before the run.
TEST_F(Tool, RestoreRefusesWhatCannotBePutBackAndChangesNothing) {
    const std::string path = Sample(), old = path + ".old";
    const Bytes data = fixture::ReadFile(path);
    Bytes cut = data;
    // A 40-byte prefix of a valid file, which the library does not read as a data file.
    cut.resize(40);
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* command;
        const char* said;
    } cases[] = {
        {"no backup", [] {}, "restore sample.vsk", "sample.vsk.old is missing"},
        {"a malformed backup", [&] { fixture::WriteFile(old, cut); }, "restore sample.vsk",
         "is no data file the library reads"},
        {"a backup another program holds open for writing",
         [&] {
             fixture::WriteFile(old, data);
             // The test process itself holds the backup open for writing through the library; the
             // VeskClose after the run releases it.
             ASSERT_EQ(VeskOpen(old.c_str(), 1), VESK_OK);
         },
         "restore sample.vsk", "sample.vsk.old is open for writing by another program; nothing was changed"},
        {"a data file another program holds open for writing",
         [&] {
             fixture::WriteFile(old, cut);
             ASSERT_EQ(VeskOpen(path.c_str(), 1), VESK_OK);
         },
         "--wait 0.2 restore sample.vsk", "in use: another program has it open for writing (waited 0.2 s"},
        {"no data file", [&] { fixture::WriteFile(old, data); }, "restore other.vsk", "other.vsk is missing"},
    };
    // The files of the folder but those a run of the tool writes.
    auto files = [&] {
        std::set<std::string> names = Names();
        for (const char* shell : {"script.sh", "stdout.txt", "stderr.txt"}) names.erase(shell);
        return names;
    };
    for (const Case& c : cases) {
        // Each case starts with no backup unless its make step writes one.
        std::remove(old.c_str());
        c.make();
        const std::set<std::string> names = files();
        const bool backup = fixture::Exists(old);
        const Bytes backupBytes = backup ? fixture::ReadFile(old) : Bytes();
        const Result r = Run(c.command);
        VeskClose(0);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_TRUE(Contains(r.err, c.said)) << c.what << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, "nothing was changed")) << c.what << ": " << r.err;
        EXPECT_EQ(fixture::ReadFile(path), data) << c.what;
        if (backup) {
            EXPECT_EQ(fixture::ReadFile(old), backupBytes) << c.what;
        }
        EXPECT_EQ(files(), names) << c.what;
    }
    // Restore with no file named is a usage error, exit 2.
    EXPECT_EQ(Run("restore").code, 2);
}

TEST_F(Tool, ImportThenExportGivesTheSameCsv) {
    ASSERT_EQ(Run("new n.vsk --colors \"Red,Sea Blue\"").code, 0);
    // The values include the lowest and highest 32-bit integers, so the round trip covers the full
    // range. 2000-02 is absent, and export must not make it appear.
    const std::string csv = "month,Red,Sea Blue\n1999-12,1,2\n2000-01,-2147483648,2147483647\n2000-03,0,5\n";
    fixture::WriteFile(Path("in.csv"), Bytes(csv.begin(), csv.end()));
    const Result dry = Run("import n.vsk in.csv --dry-run");
    // A dry run reports the three new months and saves nothing.
    EXPECT_EQ(dry.out, "in.csv: would add 3, change 0, remove 0, leave alone 0 months\n");
    const Result imported = Run("import n.vsk in.csv");
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(Run("export n.vsk out.csv").code, 0);
    EXPECT_EQ(Slurp(Path("out.csv")), csv);
    // Columns in another order, one change, one month cleared.
    const std::string again = "month,Sea Blue,Red\n1999-12,2,1\n2000-01,0,0\n2000-03,6,0\n";
    fixture::WriteFile(Path("again.csv"), Bytes(again.begin(), again.end()));
    EXPECT_EQ(Run("import n.vsk again.csv").out,
              "again.csv: added 0, changed 1, removed 1, leave alone 1 months\nn.vsk: saved, previous file in n.vsk.old\n");
    // 2000-01 is gone, and columns come back in the file's colour order, not the order of
    // again.csv.
    EXPECT_EQ(Run("dump n.vsk --format csv").out, "month,Red,Sea Blue\n1999-12,1,2\n2000-03,0,6\n");
}

TEST_F(Tool, BadCsvIsRefusedAndNothingChanges) {
    const std::string path = Sample();
    const Bytes before = fixture::ReadFile(path);
    // What a refused month is told that import reads.
    const std::string kForms =
        "the forms read are YYYY-MM, YYYY-MM-01 and YYYY/MM, with a year of four or five digits, or the one "
        "--month-format names (such as MM/YY or DD.MM.YYYY)\n";
    struct Case {
        const char* csv;
        std::string error;
    } cases[] = {
        {"month,Red\n2024-01,1\n",
         "vesk: bad.csv: line 1, column 3: no column for the colour \"Sea, Blue\"; the columns must be the colours of "
         "sample.vsk: \"Red\", \"Sea, Blue\"\n"},
        {"month,Red,Green\n",
         "vesk: bad.csv: line 1, column 3: \"Green\" is not a colour of sample.vsk or is repeated; the colours are "
         "\"Red\", \"Sea, Blue\" (read as UTF-8, fields between commas; --csv-encoding and --separator say otherwise)\n"},
        {"Red,month\n", "vesk: bad.csv: line 1, column 1: the header must start with \"month\", not \"Red\" (read as "
                        "UTF-8, fields between commas; --csv-encoding and --separator say otherwise)\n"},
        {"", "vesk: bad.csv: line 1, column 1: the file is empty; it needs a header \"month\", then the colours\n"},
        {"month,Red,\"Sea, Blue\"\n2024-01,1,2\n2024-13,1,2\n",
         "vesk: bad.csv: line 3, column 1: \"2024-13\" is not a month: its month 13 is not 1..12; " + kForms},
        {"month,Red,\"Sea, Blue\"\n2024-01-15,1,2\n",
         "vesk: bad.csv: line 2, column 1: \"2024-01-15\" is not a month: it is a day, not the first of a month; " +
             kForms},
        {"month,Red,\"Sea, Blue\"\n2024/01/01,1,2\n",
         "vesk: bad.csv: line 2, column 1: \"2024/01/01\" is not a month; " + kForms},
        {"month,Red,\"Sea, Blue\"\n2024-01,1,2.5\n",
         "vesk: bad.csv: line 2, column 3 (\"Sea, Blue\"): \"2.5\" is not a 32-bit integer\n"},
        {"month,\"Sea, Blue\",Red\n2024-01,1,2147483648\n",
         "vesk: bad.csv: line 2, column 3 (\"Red\"): \"2147483648\" is not a 32-bit integer\n"},
        {"month,Red,\"Sea, Blue\"\n2024-01,1,2\n\n2024-01,3,4\n", "vesk: bad.csv: line 4, column 1: 2024-01 repeats line 2\n"},
        {"month,Red,\"Sea, Blue\"\n2024-01,1\n",
         "vesk: bad.csv: line 2, column 3: no value for \"Sea, Blue\"; the row has 2 fields, expected 3\n"},
        {"month,Red,\"Sea, Blue\"\n2024-01,1,2,,3\n",
         "vesk: bad.csv: line 2, column 5: \"3\" is past the last colour; the row has 5 fields, expected 3\n"},
    };
    for (const Case& c : cases) {
        fixture::WriteFile(Path("bad.csv"), Bytes(c.csv, c.csv + std::strlen(c.csv)));
        const Result r = Run("import sample.vsk bad.csv");
        EXPECT_EQ(r.code, 1) << c.csv;
        EXPECT_EQ(r.err, c.error) << c.csv;
        EXPECT_EQ(fixture::ReadFile(path), before) << c.csv;
        EXPECT_FALSE(fixture::Exists(path + ".old")) << c.csv;
    }
}

// Header bytes 1 to 76 differ from the default header, so a copy made with --header-from can be
// told apart from a new one.
TEST_F(Tool, NewWritesAnEmptyFileAndNeverOverwrites) {
    std::array<uint8_t, 76> header;
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i + 1);
    Write(File().Header(header).Build(), "other.vsk");
    EXPECT_EQ(Run("new plain.vsk").code, 0);
    // With no options, new writes the same bytes as the fixture's File().Build(): a file with no
    // sections.
    EXPECT_EQ(fixture::ReadFile(Path("plain.vsk")), File().Build());
    EXPECT_EQ(Run("new copy.vsk --header-from other.vsk --colors A,Bee").code, 0);
    // Colours given by --colors become a colour table with tag 0 and named entries only.
    EXPECT_EQ(fixture::ReadFile(Path("copy.vsk")),
              File().Header(header).Add(3, fixture::ColorTable(0, {Color{"A"}, Color{"Bee"}})).Build());
    // New refuses an existing path with exit 1 and leaves its bytes unchanged.
    const Result again = Run("new plain.vsk --colors X");
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, "vesk: plain.vsk: already exists; not overwritten\n");
    EXPECT_EQ(fixture::ReadFile(Path("plain.vsk")), File().Build());
}

TEST_F(Tool, HelpAndUsage) {
    // Every subcommand answers --help with exit 0 and a usage line that names it.
    for (const char* sub : {"info", "dump", "check", "set", "delete", "import", "export", "new", "chart", "diff", "restore"}) {
        const Result r = Run(std::string(sub) + " --help");
        EXPECT_EQ(r.code, 0) << sub;
        EXPECT_NE(r.out.find("Usage: vesk " + std::string(sub)), std::string::npos) << sub << r.out;
    }
    EXPECT_EQ(Run("").code, 2);
    EXPECT_EQ(Run("frobnicate x").code, 2);
    // An unknown format gives 2 although x.vsk does not exist, so the bad option wins over the
    // open failure that would give 1.
    EXPECT_EQ(Run("dump x.vsk --format xml").code, 2);
    EXPECT_EQ(Run("info").code, 2);
    // A file that cannot be opened is exit 1, with the system's error text after the name.
    const Result missing = Run("info nowhere.vsk");
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err,
              "vesk: nowhere.vsk: cannot open it: No such file or directory\n");
}

}  // namespace
