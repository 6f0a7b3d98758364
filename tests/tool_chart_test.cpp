// vesk chart: the SVG read back by a strict XML parser (support/read_chart.py
// says what it holds, a line each), rendered to PNG by rsvg-convert where it
// is installed, months thinned to the width with their extremes kept, the
// colours and span chosen, and bad usage refused with nothing written.
#include <cstdlib>

#include "support/tool_test.h"

namespace {

using fixture::Bytes;
using fixture::Color;
using fixture::File;
using fixture::Record;

class ChartTest : public ToolTest {
protected:
    Result ReadChart(const std::string& name, bool render = false) {
        return Shell("'" VESK_PYTHON "' '" VESK_READ_CHART "' " + std::string(render ? "--render " : "") + name);
    }
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
    // Five colours, names XML and the workbook's readers stumble on among
    // them, over four months whose values lie on the axis's ticks; the file's
    // own name in Windows-1252.
    std::string Sample() {
        return Write(File()
                         .Add(3, fixture::ColorTable(0, {Color{"North"}, Color{"=1+2 & <b>"}, Color{"a\x01" "b"},
                                                         Color{"x\xEF\xBF\xBEy"}, Color{"Gr\xFC"}}))
                         .Add(4, Record(2026, 10, {1000, -1000, 0, 500, 1500}))
                         .Add(4, Record(2026, 11, {1500, -500, 500, 500, 1000}))
                         .Add(4, Record(2026, 12, {2000, 0, 500, 1000, 1000}))
                         .Add(4, Record(2027, 1, {1500, 0, 0, 500, 1500}))
                         .Build(),
                     "Gr\xFCn.vsk");
    }
};

const char kSampleChart[] =
    "title \"Gr\xC3\xBCn.vsk\"\n"
    "subtitle \"4 months, 2026-10 to 2027-01\"\n"
    "months \"2026-10\" \"2026-11\" \"2026-12\" \"2027-01\"\n"
    "values \"-1,000\" \"-500\" \"0\" \"500\" \"1,000\" \"1,500\" \"2,000\"\n"
    "line #4e79a7 solid points 4 from 1,000 to 2,000\n"
    "line #f28e2b solid points 4 from -1,000 to 0\n"
    "line #e15759 solid points 4 from 0 to 500\n"
    "line #76b7b2 solid points 4 from 500 to 1,000\n"
    "line #59a14f solid points 4 from 1,000 to 1,500\n"
    "legend #4e79a7 \"North\"\n"
    "legend #f28e2b \"=1+2 & <b>\"\n"
    "legend #e15759 \"a\\\\x01b\"\n"
    "legend #76b7b2 \"x\\\\uFFFEy\"\n"
    "legend #59a14f \"Gr\xC3\xBC\"\n";

TEST_F(ChartTest, ALineAColourOverTheMonthsWithAxesLegendAndTitle) {
    Sample();
    const Result made = Run("chart Gr$'\\xfc'n.vsk c.svg");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "c.svg: 4 months of 5 colours\n");
    // Well-formed (the parser is strict), and each text as it was, or, where
    // XML cannot hold a character, written out as the tool's messages do.
    const Result read = ReadChart("c.svg");
    ASSERT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(read.out, kSampleChart);
}

TEST_F(ChartTest, ItRendersWithEveryLineInItsColour) {
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed: the chart is not rendered";
    }
    Sample();
    ASSERT_EQ(Run("chart Gr$'\\xfc'n.vsk c.svg").code, 0);
    const Result read = ReadChart("c.svg", true);
    ASSERT_EQ(read.code, 0) << read.err;
    EXPECT_TRUE(Contains(read.out, std::string(kSampleChart) + "png ")) << read.out;
    EXPECT_TRUE(Contains(read.out, ", some of ")) << read.out;
    EXPECT_TRUE(Contains(read.out, "\ncolours seen #4e79a7 #f28e2b #e15759 #76b7b2 #59a14f\n")) << read.out;
}

TEST_F(ChartTest, ManyMonthsAreThinnedToTheWidthAndKeepTheirExtremes) {
    // Every month a file can hold from 0000-01, small values, and one month
    // each of a peak and a trough far from the others.
    File file;
    file.Add(3, fixture::ColorTable(0, {Color{"A"}, Color{"B"}}));
    const int months = 65532;
    for (int i = 0; i < months; ++i) {
        const int32_t a = i == 40000 ? 5000 : i == 12345 ? -5000 : i % 1000;
        file.Add(4, Record(static_cast<uint32_t>(i / 12), static_cast<uint32_t>(i % 12 + 1), {a, 100 + i % 7}));
    }
    Write(file.Build(), "big.vsk");
    const Result made = Run("chart big.vsk big.svg");
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, "big.svg: 65532 months of 2 colours\n");
    const Result read = ReadChart("big.svg");
    ASSERT_EQ(read.code, 0) << read.err;
    EXPECT_TRUE(Contains(read.out, "subtitle \"65,532 months, 0000-01 to 5460-12\"\nmonths \"0000\" \"0500\" ")) << read.out;
    EXPECT_TRUE(Contains(read.out, "values \"-5,000\" \"-4,000\" ")) << read.out;
    // At most two points a pixel column of the plot's 800 (and its right
    // edge), the peak and the trough among them.
    const std::string line = "line #4e79a7 solid points ";
    const size_t at = read.out.find(line);
    ASSERT_NE(at, std::string::npos) << read.out;
    const int points = std::atoi(read.out.c_str() + at + line.size());
    EXPECT_GT(points, 800) << read.out;
    EXPECT_LE(points, 2 * 801) << read.out;
    EXPECT_TRUE(Contains(read.out.substr(at), " from -5,000 to 5,000\n")) << read.out;
}

TEST_F(ChartTest, TheColoursAndTheSpanCanBeChosen) {
    Sample();
    const struct {
        const char* options;
        const char* said;
        std::vector<std::string> lines;
    } cases[] = {
        {"--colors North,Gr$'\\xc3\\xbc' --from 2026-11 --to 2026-12", "2 months of 2 colours",
         {"subtitle \"2 months, 2026-11 to 2026-12\"\nmonths \"2026-11\" \"2026-12\"\n",
          "legend #4e79a7 \"North\"\nlegend #f28e2b \"Gr\xC3\xBC\"\n"}},
        // In the order given.
        {"--colors Gr$'\\xc3\\xbc',North --from 2026-12", "2 months of 2 colours",
         {"subtitle \"2 months, 2026-12 to 2027-01\"\n", "legend #4e79a7 \"Gr\xC3\xBC\"\nlegend #f28e2b \"North\"\n"}},
        // A span that holds no month: its axis, and no line.
        {"--from 2030-01 --to 2030-06", "0 months of 5 colours",
         {"subtitle \"no months\"\nmonths \"2030-01\" \"2030-02\" \"2030-03\" \"2030-04\" \"2030-05\" \"2030-06\"\n"
          "values \nlegend "}},
    };
    for (const auto& c : cases) {
        const Result made = Run(std::string("chart Gr$'\\xfc'n.vsk c.svg ") + c.options);
        ASSERT_EQ(made.code, 0) << c.options << ": " << made.err;
        EXPECT_EQ(made.out, std::string("c.svg: ") + c.said + "\n") << c.options;
        const Result read = ReadChart("c.svg");
        ASSERT_EQ(read.code, 0) << c.options << ": " << read.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(Contains(read.out, line)) << c.options << ":\n" << read.out;
    }
}

TEST_F(ChartTest, BadUsageIsRefusedAndNothingIsWritten) {
    Sample();
    Write(File().Add(3, fixture::ColorTable(0, {Color{"Red"}, Color{"Red"}})).Add(4, Record(2026, 1, {1, 2})).Build(),
          "twice.vsk");
    ASSERT_EQ(Shell("ln -s Gr$'\\xfc'n.vsk link.svg").code, 0);
    const struct {
        const char* args;
        int code;
        const char* says;
    } cases[] = {
        {"s.vsk c.png", 2, "vesk: c.png: a chart is an .svg file; nothing written\n"},
        {"s.vsk .svg", 2, "vesk: .svg: a chart is an .svg file; nothing written\n"},
        {"Gr$'\\xfc'n.vsk c.svg --colors West", 2,
         "vesk: Gr\xFCn.vsk has no colour \"West\"; its colours are \"North\", \"=1+2 & <b>\", \"a\\x01b\", "
         "\"x\xEF\xBF\xBEy\", \"Gr\xC3\xBC\"\n"},
        {"Gr$'\\xfc'n.vsk c.svg --colors North,North", 2, "vesk: --colors names \"North\" twice\n"},
        {"twice.vsk c.svg --colors Red", 2, "vesk: twice.vsk names 2 colours \"Red\"; without --colors the chart shows them all\n"},
        {"Gr$'\\xfc'n.vsk c.svg --from 2026", 2, "vesk: --from \"2026\" is not a month; give it as YYYY-MM\n"},
        {"Gr$'\\xfc'n.vsk c.svg --to 2026-13", 2,
         "vesk: --to \"2026-13\" is not a month: its month 13 is not 1..12; give it as YYYY-MM\n"},
        {"Gr$'\\xfc'n.vsk c.svg --from 2027-01 --to 2026-10", 2, "vesk: --from 2027-01 comes after --to 2026-10\n"},
        {"Gr$'\\xfc'n.vsk link.svg", 1, "vesk: link.svg: is the data file itself; not overwritten\n"},
        {"missing.vsk c.svg", 1, "vesk: missing.vsk: "},
    };
    const Bytes before = fixture::ReadFile(Path("Gr\xFCn.vsk"));
    for (const auto& c : cases) {
        const Result r = Run(std::string("chart ") + c.args);
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.substr(0, std::string(c.says).size()), c.says) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(Shell("test -e c.svg || test -e c.png || test -e .svg").code, 0) << c.args << ": something was written";
    }
    EXPECT_EQ(fixture::ReadFile(Path("Gr\xFCn.vsk")), before);
}

}  // namespace
