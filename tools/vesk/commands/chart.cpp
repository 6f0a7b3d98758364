// chart: the months as an SVG line chart that browsers and LibreOffice
// open: a line per colour (those --colors names), over the months held
// (between --from and --to), titled with the data file's name. Written
// through a new file renamed into place, never onto the data file.
#include <CLI/CLI.hpp>
#include <algorithm>

#include "chart.h"
#include "command_support.h"
#include "commands/commands.h"
#include "excerpt.h"
#include "files.h"
#include "month_form.h"

namespace vesktool {

namespace {

// Compares the last four characters, lowercased for ASCII only, with .svg, and refuses a last
// component that is just .svg. For out/.svg the last slash is at 3, and 3 + 1 equals 8 - 4. For
// a.svg, which has no slash, npos + 1 wraps to 0, not 1.
bool EndsWithSvg(const std::string& path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return end == ".svg" && path.find_last_of('/') + 1 != path.size() - 4;
}

class Chart : public Command {
public:
    // Only registers arguments; CLI fills the fields before Run is called.
    explicit Chart(CLI::App& app) {
        app.add_option("FILE", file_, "Data file")->required();
        app.add_option("OUTPUT", output_, "The .svg file to write; written through a new file renamed into place")
            ->required();
        AddColorsOption(app, &colors_, "Colours to draw, by name, comma-separated (all unless given)");
        app.add_option("--from", from_, "First month to show: YYYY-MM (the first held unless given)");
        app.add_option("--to", to_, "Last month to show: YYYY-MM (the last held unless given)");
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        if (!EndsWithSvg(output_)) return Usage(err, output_ + ": a chart is an .svg file; nothing written");
        // Month indexes make each end of the span one comparable number. The span starts as
        // everything storable, and the options narrow it.
        MonthSpan span{0, MonthIndex(65535, 12)};
        if (!from_.empty() && !ReadMonth("--from", from_, &span.first, err)) return kExitUsage;
        if (!to_.empty() && !ReadMonth("--to", to_, &span.last, err)) return kExitUsage;
        // Usage is checked before the data file is looked at.
        if (span.first > span.last) return Usage(err, "--from " + from_ + " comes after --to " + to_);
        if (RefuseNonDataFile(file_, err)) return kExitFailed;
        // Output onto the data file itself is refused, so the chart can never replace the data.
        if (SameFile(file_, output_)) return Failed(err, output_, "is the data file itself; not overwritten");
        try {
            vesk::File f(file_);
            Table table = ReadTable(f, o.encoding);
            // The file is closed once read, before any output is written.
            f.close();
            if (!colors_.empty()) {
                const int code = Choose(&table, err);
                if (code != kExitOk) return code;
            }
            std::vector<Month> kept;
            // Months are moved, not copied, into kept, and only those inside the span stay.
            for (Month& m : table.months) {
                const int32_t at = MonthIndex(m.year, m.month);
                if (at >= span.first && at <= span.last) kept.push_back(std::move(m));
            }
            table.months.swap(kept);
            // Unless told, the axis spans the months shown.
            if (from_.empty() && !table.months.empty()) {
                span.first = MonthIndex(table.months.front().year, table.months.front().month);
            }
            if (to_.empty() && !table.months.empty()) {
                span.last = MonthIndex(table.months.back().year, table.months.back().month);
            }
            // With nothing kept and an end left open, the span falls back to a default MonthSpan.
            if (table.months.empty() && (from_.empty() || to_.empty())) span = MonthSpan{};
            const std::string error = WriteWhole(output_, ChartSvg(table, span, FileNameText(file_, o.encoding)));
            // WriteWhole gives an empty string on success and the reason otherwise.
            if (!error.empty()) return Failed(err, output_, "cannot write: " + error);
            out << output_ << ": " << table.months.size() << " months of " << table.columns.size() << " colours\n";
            return kExitOk;
        } catch (const vesk::Error& e) {
            return Failed(err, file_, e);
        }
    }

private:
    static bool ReadMonth(const std::string& option, const std::string& text, int32_t* index, std::ostream& err) {
        int32_t year, month;
        std::string why;
        // Parsed with MonthForm; its reason, when it gives one, is added to the usage message.
        if (!MonthForm().Read(text, &year, &month, &why)) {
            Usage(err, option + " " + Quoted(text) + " is not a month" + (why.empty() ? "" : ": " + why) +
                           "; give it as YYYY-MM");
            return false;
        }
        *index = MonthIndex(year, month);
        return true;
    }

    // Keeps the columns --colors names, in its order; a name the file does
    // not hold, holds twice, or that is given twice is bad usage.
    int Choose(Table* table, std::ostream& err) const {
        // Positions of the chosen columns, in the order --colors gives the names.
        std::vector<size_t> chosen;
        for (const std::string& name : colors_) {
            std::vector<size_t> found;
            for (size_t c = 0; c < table->columns.size(); ++c) {
                // Names match only when byte for byte equal.
                if (table->columns[c] == name) found.push_back(c);
            }
            if (found.empty()) {
                return Usage(err, file_ + " has no colour " + Quoted(name) + "; its colours are " +
                                      ColumnsText(table->columns));
            }
            // Two columns of that name leave the choice open, so it is refused.
            if (found.size() > 1) {
                return Usage(err, file_ + " names " + std::to_string(found.size()) + " colours " + Quoted(name) +
                                      "; without --colors the chart shows them all");
            }
            if (std::find(chosen.begin(), chosen.end(), found[0]) != chosen.end()) {
                return Usage(err, "--colors names " + Quoted(name) + " twice");
            }
            chosen.push_back(found[0]);
        }
        // Columns and every month's values are rebuilt in the chosen order. With columns A, B, C
        // and --colors C,A, chosen is {2, 0}, and a month of 1, 2, 3 becomes 3, 1.
        std::vector<std::string> columns;
        for (size_t c : chosen) columns.push_back(table->columns[c]);
        table->columns.swap(columns);
        for (Month& m : table->months) {
            std::vector<int32_t> values;
            for (size_t c : chosen) values.push_back(m.values[c]);
            m.values.swap(values);
        }
        return kExitOk;
    }

    // An empty from_ or to_ means that option was not given.
    std::string file_, output_, from_, to_;
    std::vector<std::string> colors_;
};

}  // namespace

// Builds the chart command, with its options registered on app.
std::unique_ptr<Command> MakeChart(CLI::App& app) { return std::make_unique<Chart>(app); }

}  // namespace vesktool
