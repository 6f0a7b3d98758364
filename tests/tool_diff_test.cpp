// vesk diff: what it reports between two files, in both formats, and its
// exit codes: 0 the same, 1 different, 2 trouble.
#include <sys/stat.h>

#include "support/tool_test.h"

namespace {

using fixture::Bytes;
using fixture::Color;
using fixture::File;
using fixture::Record;

// Colours are matched by position, so Red is colour 1 and Blue colour 2 in the CSV's colour
// column.
const std::vector<Color> kColours = {Color{"Red"}, Color{"Blue"}};

// A file of the given colours (tag 0) and records, laid out byte by byte.
Bytes Made(const std::vector<Color>& colours, const std::vector<Bytes>& records, uint32_t tag = 0) {
    // The table is added before the records, and the records keep the order given, so a caller can
    // store months out of calendar order.
    File f;
    f.Add(3, fixture::ColorTable(tag, colours));
    for (const Bytes& r : records) f.Add(4, r);
    return f.Build();
}

// What both files hold in every case unless it says otherwise.
Bytes Base() { return Made(kColours, {Record(2024, 1, {10, 20}), Record(2024, 2, {30, 40})}); }

// Adds nothing to ToolTest. Each test writes its files into the scratch folder and runs the tool
// there.
class ToolDiff : public ToolTest {};

// Each case is written to a.vsk and b.vsk, then diffed twice, as a table and as CSV. Both runs
// must give the same exit code and exactly the expected output.
TEST_F(ToolDiff, ReportsWhatDiffersAndExitsAsDiffDoes) {
    // The code is the expected exit status, and table and csv are the whole expected stdout of
    // each run. The CSV header appears even when nothing differs, while the table then collapses
    // to a single sentence.
    struct Case {
        const char* what;
        Bytes a, b;
        int code;
        std::string table, csv;
    } cases[] = {
        {"the same, stored otherwise: months in another order, stale limits",
         Base(),
         File()
             .Add(2, fixture::Limits(1990, 1, 1990, 1))
             .Add(3, fixture::ColorTable(0, kColours))
             .Add(4, Record(2024, 2, {30, 40}))
             .Add(4, Record(2024, 1, {10, 20}))
             .Build(),
         0, "a.vsk and b.vsk hold the same colours and months\n", "month,colour,field,a,b\n"},
        {"month added",
         Base(),
         Made(kColours, {Record(2024, 1, {10, 20}), Record(2024, 2, {30, 40}), Record(2023, 12, {-5, 0})}), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Months:\n"
         "Month    In      Red A  Red B  Blue A  Blue B\n"
         "2023-12  B only      -     -5       -       0\n",
         "month,colour,field,a,b\n"
         "2023-12,,month,,held\n"
         "2023-12,1,value,,-5\n"
         "2023-12,2,value,,0\n"},
        {"month removed",
         Base(), Made(kColours, {Record(2024, 2, {30, 40})}), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Months:\n"
         "Month    In      Red A  Red B  Blue A  Blue B\n"
         "2024-01  A only     10      -      20       -\n",
         "month,colour,field,a,b\n"
         "2024-01,,month,held,\n"
         "2024-01,1,value,10,\n"
         "2024-01,2,value,20,\n"},
        {"a month held with zeros against none: held is a difference",
         Made(kColours, {Record(2024, 1, {10, 20}), Record(2024, 2, {30, 40}), Record(2025, 3, {0, 0})}), Base(), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Months:\n"
         "Month    In      Red A  Red B  Blue A  Blue B\n"
         "2025-03  A only      0      -       0       -\n",
         "month,colour,field,a,b\n"
         "2025-03,,month,held,\n"
         "2025-03,1,value,0,\n"
         "2025-03,2,value,0,\n"},
        {"value changed: each month once, with both files' values of every colour",
         Base(), Made(kColours, {Record(2024, 1, {10, 21}), Record(2024, 2, {-30, 41})}), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Months:\n"
         "Month    In    Red A  Red B  Blue A  Blue B\n"
         "2024-01  both     10     10      20      21\n"
         "2024-02  both     30    -30      40      41\n",
         "month,colour,field,a,b\n"
         "2024-01,2,value,20,21\n"
         "2024-02,1,value,30,-30\n"
         "2024-02,2,value,40,41\n"},
        {"colour renamed: matched by position, the months alike",
         Base(), Made({Color{"Red"}, Color{"=Sea Blue"}}, {Record(2024, 1, {10, 20}), Record(2024, 2, {30, 40})}), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Colours, matched by position:\n"
         "Colour  Field  A     B\n"
         "2       name   Blue  =Sea Blue\n",
         "month,colour,field,a,b\n"
         ",2,name,Blue,'=Sea Blue\n"},
        {"the same name in other bytes: a host reading one code page sees two names",
         Made({Color{"S\xfc" "d"}, Color{"Blue"}}, {Record(2024, 1, {10, 20}), Record(2024, 2, {30, 40})}),
         Made({Color{"S\xc3\xbc" "d"}, Color{"Blue"}}, {Record(2024, 1, {10, 20}), Record(2024, 2, {30, 40})}), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Colours, matched by position:\n"
         "Colour  Field  A             B\n"
         "1       name   S\xc3\xbc" "d (CP1252)  S\xc3\xbc" "d (UTF-8)\n",
         "month,colour,field,a,b\n"
         ",1,name,S\xc3\xbc" "d (CP1252),S\xc3\xbc" "d (UTF-8)\n"},
        {"colour added: one row for it, no month flooded with its values",
         Base(),
         Made({Color{"Red"}, Color{"Blue"}, Color{"Green"}},
              {Record(2024, 1, {10, 20, 7}), Record(2024, 2, {30, 40, 0}), Record(2024, 3, {0, 0, 1})}),
         1,
         "A: a.vsk\nB: b.vsk\n"
         "Colours, matched by position:\n"
         "Colour  Field   A  B\n"
         "        count   2  3\n"
         "3       colour  -  Green\n"
         "Months:\n"
         "Month    In      Red A  Red B  Blue A  Blue B  Green A  Green B\n"
         "2024-03  B only      -      0       -       0        -        1\n",
         "month,colour,field,a,b\n"
         ",,count,2,3\n"
         ",3,colour,,Green\n"
         "2024-03,,month,,held\n"
         "2024-03,1,value,,0\n"
         "2024-03,2,value,,0\n"
         "2024-03,3,value,,1\n"},
        {"colour removed, the tag and attributes changed",
         Made({Color{"Red", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Color{"Blue"}}, {Record(2024, 1, {10, 20})}, 5),
         Made({Color{"Red", 1, 0xFFFF, 3, 4, 5, 255, 7, 8, 9, 0xFFFFFFFF}}, {Record(2024, 1, {10})}, 6), 1,
         "A: a.vsk\nB: b.vsk\n"
         "Colours, matched by position:\n"
         "Colour  Field   A     B\n"
         "        count   2     1\n"
         "        tag     5     6\n"
         "1       word1   2     65535\n"
         "1       byte3   6     255\n"
         "1       long3   10    -1\n"
         "2       colour  Blue  -\n",
         "month,colour,field,a,b\n"
         ",,count,2,1\n"
         ",,tag,5,6\n"
         ",1,word1,2,65535\n"
         ",1,byte3,6,255\n"
         ",1,long3,10,-1\n"
         ",2,colour,Blue,\n"},
        {"two colour tables in B: unreadable, so named as A's; their values still compared",
         Base(),
         File()
             .Add(3, fixture::ColorTable(0, kColours))
             .Add(3, fixture::ColorTable(0, kColours))
             .Add(4, Record(2024, 1, {10, 20}))
             .Add(4, Record(2024, 2, {30, 41}))
             .Build(),
         1,
         "A: a.vsk\nB: b.vsk\n"
         "Colours, matched by position:\n"
         "Colour  Field  A    B\n"
         "        table  one  none or several\n"
         "Months:\n"
         "Month    In    Red A  Red B  Blue A  Blue B\n"
         "2024-02  both     30     30      40      41\n",
         "month,colour,field,a,b\n"
         ",,table,one,none or several\n"
         "2024-02,2,value,40,41\n"},
    };
    // Every case overwrites the same two files, so no case sees another's data.
    for (const Case& c : cases) {
        Write(c.a, "a.vsk");
        Write(c.b, "b.vsk");
        const Result table = Run("diff a.vsk b.vsk");
        // A difference gives exit 1 and must leave stderr empty: being different is not trouble.
        EXPECT_EQ(table.code, c.code) << c.what << "\n" << table.err;
        EXPECT_EQ(table.err, "") << c.what;
        // Only the table run's stderr is checked. The CSV run is held to the same exit code and
        // its own output.
        const Result csv = Run("diff a.vsk b.vsk --format csv");
        EXPECT_EQ(csv.code, c.code) << c.what;
        EXPECT_EQ(table.out, c.table) << c.what;
        EXPECT_EQ(csv.out, c.csv) << c.what;
    }
}

TEST_F(ToolDiff, ComparesWithTheBackupOfTheLastSaveAndChangesNothing) {
    // Each later set or delete is a save, and a save leaves a.vsk.old holding the file as it stood
    // just before it.
    ASSERT_EQ(Run("new a.vsk --colors North,South").code, 0);
    ASSERT_EQ(Run("set a.vsk 2026 10 1 2").code, 0);
    ASSERT_EQ(Run("set a.vsk 2026 10 1 3").code, 0);
    // After this third save, the backup holds 2026-10 as 1,3 with no 2026-11. So only 2026-11
    // differs, as an A-only month with 5 and 6.
    ASSERT_EQ(Run("set a.vsk 2026 11 5 6").code, 0);
    // The folder's names after the saves are recorded, so the read-only checks below can show that
    // diff created nothing.
    const std::set<std::string> names = Names();

    // Naming one file compares it, as A, with its backup a.vsk.old, as B.
    const Result last = Run("diff a.vsk");
    EXPECT_EQ(last.code, 1) << last.err;
    EXPECT_EQ(last.out,
              "A: a.vsk\nB: a.vsk.old\n"
              "Months:\n"
              "Month    In      North A  North B  South A  South B\n"
              "2026-11  A only        5        -        6        -\n");
    // Another save: the backup moves on with it.
    ASSERT_EQ(Run("delete a.vsk 2026 11").code, 0);
    // The delete's backup still holds 2026-11 and A no longer does, so the month now shows as B
    // only.
    EXPECT_EQ(Run("diff a.vsk --format csv").out, "month,colour,field,a,b\n"
                                                  "2026-11,,month,,held\n"
                                                  "2026-11,1,value,,5\n"
                                                  "2026-11,2,value,,6\n");
    // A file compared with itself is the same: exit 0 and the one-line message.
    const Result same = Run("diff a.vsk a.vsk");
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out, "a.vsk and a.vsk hold the same colours and months\n");

    // Read-only: both files as they were, nothing made beside them.
    const Bytes now = fixture::ReadFile(Path("a.vsk")), nowOld = fixture::ReadFile(Path("a.vsk.old"));
    // The files still differ, so the exit is 1. Neither file's bytes may change, and the folder
    // must gain no names.
    EXPECT_EQ(Run("diff a.vsk").code, 1);
    EXPECT_EQ(fixture::ReadFile(Path("a.vsk")), now);
    EXPECT_EQ(fixture::ReadFile(Path("a.vsk.old")), nowOld);
    EXPECT_EQ(Names(), names);
}

// Every case here must exit 2 and print nothing on stdout, even those where the inputs also
// differ.
TEST_F(ToolDiff, TroubleIsExitTwoNeverDifferent) {
    Write(Base(), "a.vsk");
    Write(Made(kColours, {Record(2024, 1, {10, 21})}), "b.vsk");
    // These are 82 bytes, all 0xFF, too short for the directory they claim. The same file is used
    // as either argument.
    Write(Bytes(78 + 4, 0xFF), "bad.vsk");
    // A folder with a data file's name must be refused as a folder rather than read.
    ASSERT_EQ(::mkdir(Path("folder.vsk").c_str(), 0755), 0);
    struct Case {
        const char* args;
        std::string err;  // the whole of it, or its start when it ends in "..."
    } cases[] = {
        {"diff a.vsk nowhere.vsk", "vesk: nowhere.vsk: cannot open it: No such file or directory\n"},
        {"diff nowhere.vsk b.vsk", "vesk: nowhere.vsk: cannot open it: No such file or directory\n"},
        {"diff a.vsk", "vesk: a.vsk.old: cannot open it: No such file or directory (B is the backup of A's last "
                       "save unless named)\n"},
        {"diff a.vsk bad.vsk", "vesk: bad.vsk: not a well-formed data file: at byte offset 76: a directory of 65535 "
                               "entries needs 524358 bytes, the file has 82\n"},
        {"diff bad.vsk a.vsk", "vesk: bad.vsk: ..."},
        {"diff a.vsk folder.vsk", "vesk: folder.vsk: a folder, not a data file\n"},
        {"diff a.vsk b.vsk --raw", "vesk: --raw is for --format csv\n"},
        {"diff a.vsk b.vsk --format json", "..."},
        {"diff a.vsk b.vsk c.vsk", "..."},
        {"diff", "..."},
        // Output that cannot be written is trouble too, not "different".
        {"diff a.vsk b.vsk >/dev/full", "vesk: cannot write the output..."},
    };
    // Both files are opened in either position, so a fault in A or in B is reported alike.
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, 2) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        // The last "..." marks where an exact match gives way to a prefix. An entry of just "..."
        // therefore requires only some message.
        const size_t dots = c.err.rfind("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(r.err, c.err) << c.args;
        } else {
            // For "vesk: bad.vsk: ..." dots is 15, so the first 15 characters must match. For
            // "..." dots is 0, and the compared prefixes are empty.
            EXPECT_EQ(r.err.substr(0, dots), c.err.substr(0, dots)) << c.args;
            // The message must go on past the prefix, so a bare prefix or an empty stderr fails.
            EXPECT_GT(r.err.size(), dots) << c.args;
        }
    }
}

}  // namespace
