// The vesk tool stopped by a signal while it writes a workbook: it ends by
// that signal, leaves no process and no temporary file behind, and the
// file it was to replace is as it was.
#include "support/tool_test.h"

namespace {

using fixture::Bytes;
using fixture::File;
using fixture::Record;

class ToolStop : public ToolTest {};

TEST_F(ToolStop, AStoppedWorkbookExportLeavesNoProcessAndNoFile) {
    // 20,000 months of 20 colours: the workbook takes seconds to write.
    File file;
    file.Add(3, fixture::Colors(20));
    for (int i = 0; i < 20000; ++i) {
        Bytes record = Record(static_cast<uint32_t>(1000 + i / 12), static_cast<uint32_t>(1 + i % 12), {});
        for (int c = 0; c < 20; ++c) fixture::PutBE32(record, static_cast<uint32_t>(i * 20 + c));
        file.Add(4, record);
    }
    Write(file.Build(), "big.vsk");
    struct Case {
        const char* signal;
        int number;
        bool group;  // to the whole process group, as a terminal's Ctrl+C sends it
    } cases[] = {
        {"TERM", 15, false}, {"INT", 2, false}, {"HUP", 1, false},
        {"TERM", 15, true},  {"INT", 2, true},  {"HUP", 1, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("SIG") + c.signal + (c.group ? " to the group" : " to the tool");
        fixture::WriteFile(Path("a.xlsx"), Bytes{'o', 'l', 'd'});
        // In a session of its own, so that its group is its own; SIGINT as a
        // terminal would deliver it, not ignored as in a background job.
        const Result r = Shell(std::string("setsid env --default-signal=INT \"$VESK\" export big.vsk a.xlsx & pid=$!\n") +
                               // Until the workbook's temporary file is there: the child is writing it.
                               "for i in $(seq 1 600); do ls a.xlsx.?????? >/dev/null 2>&1 && break; sleep 0.05; done\n"
                               "sleep 0.2\n"
                               "kill -" + c.signal + (c.group ? " -- -$pid" : " $pid") + "\n"
                               "wait $pid; code=$?\n"
                               "sleep 0.2\n"
                               "if kill -0 -- -$pid 2>/dev/null; then echo \"$code left\"; else echo \"$code\"; fi");
        EXPECT_EQ(r.out, std::to_string(128 + c.number) + "\n") << what << ": " << r.err;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            EXPECT_EQ(entry.path().filename().string().rfind("a.xlsx.", 0), std::string::npos)
                << what << ": " << entry.path();
        }
        EXPECT_EQ(fixture::ReadFile(Path("a.xlsx")), (Bytes{'o', 'l', 'd'})) << what;
    }
}

}  // namespace
