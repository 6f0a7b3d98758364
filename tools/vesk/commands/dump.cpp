// dump: every month whose values are not all 0, as an aligned table, CSV or
// JSON on standard output.
#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands/commands.h"
#include "formats.h"
#include "table.h"

namespace vesktool {

namespace {

// Dump reads the whole data file into a Table and prints it in the format picked when the command
// line was parsed.
class Dump : public Command {
public:
    // The data file is a required positional argument. CLI11 limits --format to three names, and
    // format_ starts as "table" when it is not given.
    explicit Dump(CLI::App& app) {
        app.add_option("FILE", file_, "Data file")->required();
        app.add_option("--format", format_, "Output format")->check(CLI::IsMember({"table", "csv", "json"}));
        app.add_flag("--raw", raw_,
                     "With --format csv: names as they are stored, for programs that are not spreadsheets (without "
                     "it, a name starting with = + - @ ' a tab or a carriage return gets a ' before it)");
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        // --raw changes only CSV output, so with any other format it is a usage error raised
        // before the data file is opened.
        if (raw_ && format_ != "csv") return Usage(err, "--raw is for --format csv");
        // RefuseNonDataFile writes its own message, so only the exit code is returned here.
        if (RefuseNonDataFile(file_, err)) return kExitFailed;
        try {
            vesk::File f(file_);
            const Table table = ReadTable(f, o.encoding);
            if (format_ == "csv") {
                PrintCsv(table, out, ',', raw_);
            } else if (format_ == "json") {
                PrintJson(table, out);
            } else {
                // IsMember keeps format_ to three names, so this branch is "table", which is also
                // the default.
                PrintTable(table, out);
            }
            return kExitOk;
        } catch (const vesk::Error& e) {
            // A vesk::Error from opening or reading the file becomes a failure message that names
            // the data file.
            return Failed(err, file_, e);
        }
    }

private:
    std::string file_;
    std::string format_ = "table";
    bool raw_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeDump(CLI::App& app) { return std::make_unique<Dump>(app); }

}  // namespace vesktool
