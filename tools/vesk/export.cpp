// export: the months to a file of the kind its extension names: CSV (for a
// spreadsheet or a script), JSON, or a workbook with a chart. Any other
// extension is refused before anything is read or written.
#include <sstream>

#include "child.h"
#include "command_support.h"
#include "commands.h"
#include "files.h"
#include "formats.h"
#include "table.h"
#include "workbook.h"

namespace vesktool {

namespace {

// "csv", "json", "xlsx" for the names export writes; else empty.
std::string KindOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return std::string();
    std::string extension = base.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return extension == "csv" || extension == "json" || extension == "xlsx" ? extension : std::string();
}

}  // namespace

int Export(const std::string& file, const std::string& output, const ExportOptions& e, const Options& o,
           std::ostream& out, std::ostream& err) {
    const std::string kind = KindOf(output);
    if (kind.empty()) {
        return Usage(err, output + ": its extension says what to write, and must be .csv, .json or .xlsx; "
                                   "nothing written");
    }
    if (kind != "csv" && (e.separator != 0 || e.bom)) {
        return Usage(err, "--separator and --bom are for a .csv file; nothing written");
    }
    if (RefuseNonDataFile(file, err)) return kExitFailed;
    if (SameFile(file, output)) return Failed(err, output, "is the data file itself; not overwritten");
    try {
        vesk::File f(file);
        const Table table = ReadTable(f, o.encoding);
        ColorSheet colours;
        try {
            colours.colors = f.colors(&colours.tag);
            colours.readable = true;
        } catch (const vesk::Error&) {
            // No colour table, or several: the workbook says so.
        }
        f.close();

        std::string error;
        if (kind == "xlsx") {
            // libxlsxwriter crashes when memory runs out: it writes in a child process.
            error = WriteThrough(output, [&](const std::string& temp) {
                return InChild([&] { return WriteWorkbook(temp, table, colours); });
            });
        } else {
            std::ostringstream text;
            if (kind == "json") {
                PrintJson(table, text);
            } else {
                if (e.bom) text << "\xEF\xBB\xBF";
                PrintCsv(table, text, e.separator != 0 ? e.separator : ',');
            }
            error = WriteWhole(output, text.str());
        }
        if (!error.empty()) return Failed(err, output, "cannot write: " + error);
        out << output << ": " << table.months.size() << " months of " << table.columns.size() << " colours\n";
        return kExitOk;
    } catch (const vesk::Error& ex) {
        return Failed(err, file, ex);
    }
}

}  // namespace vesktool
