// info: the file's version, counts, first and last month, and its colour
// table with the ten attributes of every colour.
#include <CLI/CLI.hpp>
#include <iomanip>

#include "command_support.h"
#include "commands/commands.h"
#include "table.h"

namespace vesktool {

namespace {

class Info : public Command {
public:
    // The only argument is the required data-file path.
    explicit Info(CLI::App& app) { app.add_option("FILE", file_, "Data file")->required(); }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        if (RefuseNonDataFile(file_, err)) return kExitFailed;
        try {
            vesk::File f(file_);
            const vesk::Limits l = f.limits();
            out << "File:        " << file_ << "\n";
            out << "Version:     " << f.version() << "\n";
            out << "Records:     " << f.recordCount() << "\n";
            out << "Colours:     " << f.colorCount() << "\n";
            // "none" is printed only when there are no records and the limits hold exactly these
            // two years. Otherwise both ends are printed with MonthText.
            if (f.recordCount() == 0 && l.firstYear == 9999 && l.lastYear == 0) {
                out << "Months:      none\n";
            } else {
                out << "Months:      " << MonthText(l.firstYear, l.firstMonth) << " to "
                    << MonthText(l.lastYear, l.lastMonth) << "\n";
            }
            int32_t tag = 0;
            std::vector<vesk::Color> colors;
            // If the colour table cannot be read, this line ends the report, which still succeeds
            // because the lines above are already written.
            try {
                colors = f.colors(&tag);
            } catch (const vesk::Error&) {
                out << "Colour table: none, or more than one (cannot be read)\n";
                return kExitOk;
            }
            out << "Colour tag:  " << tag << "\n";
            // An empty colour table prints its tag but no column heading.
            if (colors.empty()) return kExitOk;
            out << "   #  word0  word1  byte0  byte1  byte2  byte3        long0        long1        long2"
                   "        long3  name\n";
            for (size_t i = 0; i < colors.size(); ++i) {
                const vesk::Color& c = colors[i];
                // Colours are numbered from 1.
                out << std::setw(4) << i + 1;
                // The six small fields take 7 characters each and the four long fields take 13, in
                // line with the heading above.
                for (int32_t v : {c.word0, c.word1, c.byte0, c.byte1, c.byte2, c.byte3}) out << std::setw(7) << v;
                for (int32_t v : {c.long0, c.long1, c.long2, c.long3}) out << std::setw(13) << v;
                // The name is converted to UTF-8 using the encoding from the options.
                out << "  " << o.encoding.ToUtf8(c.name) << "\n";
            }
            return kExitOk;
        } catch (const vesk::Error& e) {
            return Failed(err, file_, e);
        }
    }

private:
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeInfo(CLI::App& app) { return std::make_unique<Info>(app); }

}  // namespace vesktool
