// delete: one month removed and the file saved with a backup; a month that
// is not held changes nothing.
#include <CLI/CLI.hpp>

#include "command_support.h"
#include "commands/commands.h"
#include "table.h"

namespace vesktool {

namespace {

class Delete : public Command {
public:
    explicit Delete(CLI::App& app) {
        app.add_option("FILE", file_, "Data file")->required();
        app.add_option("YEAR", year_, "Year, 0..65535")->required();
        app.add_option("MONTH", month_, "Month, 1..12")->required();
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        int32_t year = 0, month = 0;
        if (!ParseYearMonth(year_, month_, &year, &month, err)) return kExitUsage;
        try {
            std::optional<vesk::File> opened = OpenForEditing(file_, o, vesk::File::Mode::ReadWrite, err);
            if (!opened) return kExitFailed;
            vesk::File& f = *opened;
            const int32_t before = f.recordCount();
            f.remove(year, month);
            if (f.recordCount() == before) {
                // Not held: nothing to save, and the backup stays as it is.
                f.close();
                return Failed(err, file_, MonthText(year, month) + " is not held; nothing changed");
            }
            if (SaveOrExplain(f, file_, err) != kExitOk) return kExitFailed;
            out << file_ << ": " << MonthText(year, month) << " deleted; saved, previous file in " << file_
                << ".old\n";
            return kExitOk;
        } catch (const vesk::Error& e) {
            return Failed(err, file_, e);
        }
    }

private:
    std::string file_, year_, month_;
};

}  // namespace

std::unique_ptr<Command> MakeDelete(CLI::App& app) { return std::make_unique<Delete>(app); }

}  // namespace vesktool
