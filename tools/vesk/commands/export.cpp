// export: the months to a file of the kind its extension names: CSV (for a
// spreadsheet or a script), JSON, or a workbook with a chart. Any other
// extension is refused before anything is read or written.
#include <CLI/CLI.hpp>
#include <sstream>

#include "child.h"
#include "command_support.h"
#include "commands/commands.h"
#include "files.h"
#include "formats.h"
#include "progress.h"
#include "table.h"
#include "workbook.h"

namespace vesktool {

namespace {

// "csv", "json", "xlsx" for the names export writes; else empty.
std::string KindOf(const std::string& path) {
    // Only the last path part is searched for a dot, so a dotted directory name such as
    // "out.d/months" gives no extension.
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // A name with no dot, or whose last dot is its first character such as ".csv", has no
    // extension. "a.b.csv" gives "csv", because the last dot wins.
    if (dot == std::string::npos || dot == 0) return std::string();
    std::string extension = base.substr(dot + 1);
    // Only ASCII letters are lowercased, so "Months.XLSX" gives "xlsx" whatever the locale.
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return extension == "csv" || extension == "json" || extension == "xlsx" ? extension : std::string();
}

class Export : public Command {
public:
    explicit Export(CLI::App& app) {
        app.add_option("FILE", file_, "Data file")->required();
        app.add_option("OUTPUT", output_,
                       "File to write, of the kind its extension names: .csv, .json or .xlsx (a workbook with a "
                       "sheet of months, a chart and the colour table); written through a new file renamed into "
                       "place")
            ->required();
        AddSeparatorOption(app, &separator_, "Between CSV fields: , ; or tab (a comma unless given)");
        app.add_flag("--bom", bom_, "Begin the CSV with a UTF-8 byte-order mark, so spreadsheets read it as UTF-8");
        app.add_flag("--raw", raw_,
                     "Write the CSV's names as they are stored, for programs that are not spreadsheets (without it, "
                     "a name starting with = + - @ ' a tab or a carriage return gets a ' before it, so that no "
                     "spreadsheet runs it as a formula; import takes it away)");
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        // The kind is settled before any other check or read, so an unknown extension leaves no
        // file behind.
        const std::string kind = KindOf(output_);
        if (kind.empty()) {
            return Usage(err, output_ + ": its extension says what to write, and must be .csv, .json or .xlsx; "
                                        "nothing written");
        }
        // separator_ is 0 only when --separator was not given, so giving a separator, --bom or
        // --raw for a .json or .xlsx output is refused rather than ignored.
        if (kind != "csv" && (separator_ != 0 || bom_ || raw_)) {
            return Usage(err, "--separator, --bom and --raw are for a .csv file; nothing written");
        }
        if (RefuseNonDataFile(file_, err)) return kExitFailed;
        // This runs before anything is read, so the output path can never replace the file it is
        // made from.
        if (SameFile(file_, output_)) return Failed(err, output_, "is the data file itself; not overwritten");
        try {
            vesk::File f(file_);
            const Table table = ReadTable(f, o.encoding);
            ColorSheet colours;
            // The colour table is read on its own. If that fails, readable stays false and the
            // months are still exported.
            try {
                colours.colors = f.colors(&colours.tag);
                colours.readable = true;
            } catch (const vesk::Error&) {
                // No colour table, or several: the workbook says so.
            }
            // The data file is closed before any output is written.
            f.close();

            std::string error;
            {
                // The Progress object lives only inside this block, which ends before anything is
                // written to out or err.
                Progress progress("writing " + output_, table.months.size());
                if (kind == "xlsx") {
                    const std::string sourceName = FileNameText(file_, o.encoding);
                    // libxlsxwriter crashes when memory runs out: it writes in a child process.
                    error = WriteThrough(output_, [&](const std::string& temp) {
                        return InChild([&] { return WriteWorkbook(temp, table, colours, sourceName, progress); });
                    });
                } else {
                    // CSV and JSON are built whole in memory and handed to WriteWhole in a single
                    // call.
                    std::ostringstream text;
                    if (kind == "json") {
                        PrintJson(table, text, &progress);
                    } else {
                        // The mark goes ahead of the header, before any field.
                        if (bom_) text << "\xEF\xBB\xBF";
                        // Without --separator the fields are separated by commas.
                        PrintCsv(table, text, separator_ != 0 ? separator_ : ',', raw_, &progress);
                    }
                    error = WriteWhole(output_, text.str());
                }
            }
            if (!error.empty()) return Failed(err, output_, "cannot write: " + error);
            // The summary counts come from the table, for example "out.csv: 12 months of 5
            // colours".
            out << output_ << ": " << table.months.size() << " months of " << table.columns.size() << " colours\n";
            return kExitOk;
        } catch (const vesk::Error& ex) {
            return Failed(err, file_, ex);
        }
    }

private:
    std::string file_, output_;
    char separator_ = 0;  // 0 when not given
    bool bom_ = false, raw_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeExport(CLI::App& app) { return std::make_unique<Export>(app); }

}  // namespace vesktool
