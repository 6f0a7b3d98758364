// set: the values of one month, stored and saved with a backup.
#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands/commands.h"
#include "excerpt.h"
#include "parse.h"
#include "table.h"

namespace vesktool {

namespace {

// Takes a year, a month and one value per colour from the command line, parses them all, then
// opens the data file for editing, checks the value count against the file's colour count, stores
// the month and saves. Bad arguments exit with the usage code; a count mismatch, a failed save or
// a vesk::Error exits as failed.
class Set : public Command {
public:
    explicit Set(CLI::App& app) {
        app.add_option("FILE", file_, "Data file")->required();
        app.add_option("YEAR", year_, "Year, 0..65535")->required();
        app.add_option("MONTH", month_, "Month, 1..12")->required();
        app.add_option("VALUE", values_, "One value per colour")->required();
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        int32_t year = 0, month = 0;
        // All arguments are parsed before the file is opened, so a malformed one returns without
        // the file being touched.
        if (!ParseYearMonth(year_, month_, &year, &month, err)) return kExitUsage;
        std::vector<int32_t> values(values_.size());
        for (size_t i = 0; i < values_.size(); ++i) {
            if (!ParseInt32(values_[i], &values[i])) return Usage(err, Quoted(values_[i]) + " is not a 32-bit integer");
        }
        try {
            std::optional<vesk::File> opened = OpenForEditing(file_, o, vesk::File::Mode::ReadWrite, err);
            if (!opened) return kExitFailed;
            vesk::File& f = *opened;
            // The count must match exactly: with 3 colours, giving 2 or 4 values is refused before
            // anything is stored.
            if (static_cast<int32_t>(values.size()) != f.colorCount()) {
                return Failed(err, file_, "the file has " + std::to_string(f.colorCount()) + " colours, " +
                                              std::to_string(values.size()) + " values were given");
            }
            f.setValues(year, month, values);
            if (SaveOrExplain(f, file_, err) != kExitOk) return kExitFailed;
            out << file_ << ": " << MonthText(year, month) << " set; saved, previous file in " << file_ << ".old\n";
            return kExitOk;
        } catch (const vesk::Error& e) {
            return Failed(err, file_, e);
        }
    }

private:
    std::string file_, year_, month_;
    std::vector<std::string> values_;
};

}  // namespace

std::unique_ptr<Command> MakeSet(CLI::App& app) { return std::make_unique<Set>(app); }

}  // namespace vesktool
