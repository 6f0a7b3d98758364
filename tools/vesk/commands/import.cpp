// import: months from a CSV whose columns are the colours, as spreadsheets
// save it, in four steps: read the header, map its columns to the colours,
// read and check every month and value, and only then apply them and save.
// Memory grows with the months read, never with the length of a line or a
// cell, and messages show only a short excerpt of what they refuse.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>

#include "command_support.h"
#include "commands/commands.h"
#include "csv.h"
#include "csv_input.h"
#include "excerpt.h"
#include "format/layout.h"
#include "month_form.h"
#include "parse.h"
#include "progress.h"
#include "table.h"

namespace vesktool {

namespace {

std::string Where(int line, size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// A value's place, with the colour its column holds.
std::string WhereValue(int line, size_t column, const std::string& colour) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (" + Quoted(colour) + "): ";
}

// 0, the value when no separator was given, is named like a comma. Any other character is quoted
// and given a plural s.
std::string SeparatorName(char separator) {
    switch (separator) {
        case 0:
        case ',': return "commas";
        case ';': return "semicolons";
        case '\t': return "tabs";
        default: return Quoted(std::string(1, separator)) + "s";
    }
}

// This lowercases ASCII letters only, for comparing the header's first cell with "month".
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return s;
}

// Which colour each column of the CSV holds: column 0 is the month.
struct Columns {
    // colorAt[c] is the colour index held by CSV column c. Entry 0 belongs to the month column and
    // stays 0.
    size_t width = 0;             // the month and a column per colour
    std::vector<size_t> colorAt;  // by column
};

// The months read, each with the line it came from.
struct Rows {
    std::vector<Month> months;
    // lines runs parallel to months: lines[i] is the CSV line that months[i] came from, so a
    // repeated month can name its first line.
    std::vector<int> lines;
};

// These are Apply's counts by outcome. Any sums only the outcomes that alter the file, leaving out
// same.
struct Changes {
    int added = 0, changed = 0, removed = 0, same = 0;
    int Any() const { return added + changed + removed; }
};

class Import : public Command {
public:
    explicit Import(CLI::App& app) {
        app.add_option("FILE", file_, "Data file")->required();
        app.add_option("CSV", csv_,
                       "CSV file as spreadsheets save it: a header \"month\" and the colour names, then a row per "
                       "month (YYYY-MM, YYYY-MM-01 or YYYY/MM unless --month-format names another form)")
            ->required();
        app.add_flag("--dry-run", dryRun_, "Report what would change, change nothing");
        AddSeparatorOption(app, &separator_,
                           "Between fields: , ; or tab (found from the header, or a first line sep=X, unless given)");
        csvEncodingOption_ = app.add_option("--csv-encoding", csvEncoding_,
                                            "Encoding of a CSV without a byte-order mark (UTF-8 when the file is "
                                            "valid UTF-8, else CP1252, unless given)");
        app.add_flag("--empty-as-zero", emptyAsZero_, "Read an empty value cell as 0 instead of refusing it");
        monthFormatOption_ = app.add_option(
            "--month-format", monthFormat_,
            "The one form of the months, for a file that writes them otherwise: YYYY, YY, MM and DD between - / . "
            "or a space, such as MM/YY, DD.MM.YYYY or YY-MM-DD (a day must be the 1st)");
        // CLI11 keeps --yy-from at or below kMaxStoredYear - 99, so a hundred-year span that
        // starts there ends no later than kMaxStoredYear.
        yyFromOption_ = app.add_option("--yy-from", yyFrom_,
                                       "With YY in --month-format: the first of the hundred years YY stands for "
                                       "(1930 unless given: 30..99 are 1930..1999, 00..29 are 2000..2029)")
                            ->check(CLI::Range(0, veskdata::kMaxStoredYear - 99));
        app.add_flag("--raw", raw_,
                     "Read the header's names as they stand (without it, a ' before = + - @ ' a tab or a carriage "
                     "return is taken away: export writes it so that spreadsheets show such names as text)");
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        // count() separates "given" from "not given". An empty --csv-encoding is refused, while
        // leaving the option out leaves csvEncoding_ empty for Open.
        if (csvEncodingOption_->count() > 0 && (csvEncoding_.empty() || !Encoding(csvEncoding_).Known())) {
            return Usage(err, "unknown encoding \"" + csvEncoding_ + "\" for --csv-encoding");
        }
        if (monthFormatOption_->count() > 0) {
            // Parse fills months_ only when --month-format is given; otherwise months_ stays
            // default-constructed. yyFrom_ is already parsed by this point.
            const std::string bad = MonthForm::Parse(monthFormat_, yyFrom_, &months_);
            if (!bad.empty()) return Usage(err, "--month-format " + Quoted(monthFormat_) + ": " + bad);
        }
        // This can be checked only after the form is parsed, since months_ alone knows whether YY
        // appears in it.
        if (yyFromOption_->count() > 0 && !months_.HasTwoDigitYears()) {
            return Usage(err, "--yy-from is for a --month-format with YY");
        }
        // The CSV is opened first, so an unreadable CSV fails before the data file is opened for
        // writing.
        const std::string openError = input_.Open(csv_, csvEncoding_);
        if (!openError.empty()) return Failed(err, csv_, "cannot read: " + openError);
        try {
            std::optional<vesk::File> opened =
                OpenForEditing(file_, o, dryRun_ ? vesk::File::Mode::ReadOnly : vesk::File::Mode::ReadWrite, err);
            // OpenForEditing writes its own message, so an empty optional only sets the exit code.
            if (!opened) return kExitFailed;
            vesk::File& f = *opened;
            // The colour names are converted to UTF-8 with the data file's encoding, so they can
            // be compared with the CSV's text.
            for (const vesk::Color& c : f.colors()) colors_.push_back(o.encoding.ToUtf8(c.name));

            CsvReader reader(input_, separator_);
            Columns columns;
            Rows rows;
            std::string refused = MapColumns(reader, &columns);
            // Months are read only after the header has mapped, and the first refusal returns
            // before Apply. A bad row anywhere therefore leaves the data file unchanged.
            if (refused.empty()) refused = ReadMonths(reader, columns, &rows);
            if (!refused.empty()) return Failed(err, csv_, refused);

            Progress storing((dryRun_ ? "comparing with " : "storing in ") + file_, rows.months.size());
            const Changes changes = Apply(f, rows.months, storing);
            storing.Clear();
            out << csv_ << ": " << (dryRun_ ? "would add " : "added ") << changes.added << ", "
                << (dryRun_ ? "change " : "changed ") << changes.changed << ", "
                << (dryRun_ ? "remove " : "removed ") << changes.removed << ", leave alone " << changes.same
                << " months\n";
            // A dry run, or an import that matches the file exactly, closes the file without
            // saving.
            if (dryRun_ || changes.Any() == 0) {
                f.close();
                return kExitOk;
            }
            storing.Say("saving");
            // SaveOrExplain explains its own failure on err.
            const int saved = SaveOrExplain(f, file_, err);
            storing.Clear();
            if (saved != kExitOk) return kExitFailed;
            out << file_ << ": saved, previous file in " << file_ << ".old\n";
            return kExitOk;
        } catch (const vesk::Error& e) {
            return Failed(err, file_, e);
        }
    }

private:
    // What a header that does not fit may really be: another encoding or separator.
    std::string ReadAs(const CsvReader& reader) const {
        return " (read as " + input_.encoding() + ", fields between " + SeparatorName(reader.separator()) +
               "; --csv-encoding and --separator say otherwise)";
    }

    // This is called only when FromSafeCsvText changed the cell's length, that is, when a leading
    // mark was taken away.
    static std::string MarkTakenAway(std::string_view cell) {
        return " (the ' that begins " + Quoted(cell) +
               " was taken for the mark export puts before a name a spreadsheet could run; --raw reads names as "
               "they stand)";
    }

    // The header: "month", then every colour once. Unique names match in any
    // order; a file whose names repeat or are empty matches by position, as
    // its own export writes them. Empty, or why the header is refused.
    std::string MapColumns(CsvReader& reader, Columns* columns) const {
        CsvRow row;
        CsvProblem problem;
        // Next returns no header either because input_ failed to read or because the file holds no
        // rows. The empty file is reported at column 1.
        if (!reader.Next(&row, &problem)) {
            if (!input_.error().empty()) return "cannot read: " + input_.error();
            return Where(problem.line, 1) + "the file is empty; it needs a header \"month\", then the colours";
        }
        // ReadAs is added because a header that will not parse may come from a wrong encoding or
        // separator.
        if (!problem.what.empty()) return Where(problem.line, problem.column) + problem.what + ReadAs(reader);
        columns->width = colors_.size() + 1;
        // Empty fields past the last colour are dropped, so a trailing separator does not look
        // like an extra column.
        row.DropEmptyTail(columns->width);
        // The first cell is trimmed and lowercased before the comparison, so " Month " and "MONTH"
        // both pass.
        if (Lower(Trim(std::string(row[0]))) != "month") {
            return Where(row.line, 1) + "the header must start with \"month\", not " + Quoted(row[0]) + ReadAs(reader);
        }
        // columnOf[i] is the CSV column found for colour i, or -1 until one is found. It catches
        // both repeated and missing colours.
        std::vector<int> columnOf(colors_.size(), -1);
        columns->colorAt.assign(columns->width, 0);
        const bool byName = NamesAreUnique(colors_);
        for (size_t c = 1; c < row.size(); ++c) {
            const std::string name(raw_ ? row[c] : FromSafeCsvText(row[c]));
            // A mark taken away may be what kept a name from matching.
            const std::string marked = name.size() == row[c].size() ? "" : MarkTakenAway(row[c]);
            size_t index = c - 1;
            if (byName) {
                // find gives colors_.size() for an unknown name. A columnOf entry that is already
                // set means a second column names the same colour.
                index = static_cast<size_t>(std::find(colors_.begin(), colors_.end(), name) - colors_.begin());
                if (index == colors_.size() || columnOf[index] != -1) {
                    return Where(row.line, c + 1) + Quoted(name) + " is not a colour of " + file_ +
                           " or is repeated; the colours are " + ColumnsText(colors_) + marked + ReadAs(reader);
                }
            } else if (index >= colors_.size() || name != colors_[index]) {
                return Where(row.line, c + 1) + Quoted(name) +
                       " is not the colour at this place; a file whose colour names repeat or are empty is "
                       "matched by position: " +
                       ColumnsText(colors_) + marked;
            }
            columnOf[index] = static_cast<int>(c);
            columns->colorAt[c] = index;
        }
        // A colour still at -1 has no column. It is reported one column past the header's end, so
        // a 3-field header reports column 4.
        for (size_t i = 0; i < colors_.size(); ++i) {
            if (columnOf[i] == -1) {
                return Where(row.line, row.size() + 1) + "no column for the colour " + Quoted(colors_[i]) +
                       "; the columns must be the colours of " + file_ + ": " + ColumnsText(colors_);
            }
        }
        return std::string();
    }

    // Every row after the header: its month and a value per colour, each
    // checked; a month may come once. Empty, or why a row is refused.
    std::string ReadMonths(CsvReader& reader, const Columns& columns, Rows* rows) const {
        CsvRow row;
        CsvProblem problem;
        // A month is looked for again only when it repeats.
        std::vector<bool> seen(veskdata::kStorableMonths, false);
        // The total number of rows is unknown, so the progress starts at 0 and counts the months
        // read.
        Progress progress("reading " + csv_, 0);
        while (reader.Next(&row, &problem)) {
            progress.Set(rows->months.size());
            if (!problem.what.empty()) return Where(problem.line, problem.column) + problem.what;
            // Blank rows are skipped wherever they appear.
            if (row.Blank()) continue;
            row.DropEmptyTail(columns.width);
            // Every value starts at 0, so an empty cell skipped under --empty-as-zero stores 0.
            Month m{0, 0, std::vector<int32_t>(colors_.size(), 0)};
            std::string why;
            if (!months_.Read(row[0], &m.year, &m.month, &why)) {
                return Where(row.line, 1) + Quoted(row[0]) + " is not a month" + (why.empty() ? "" : ": " + why) +
                       "; " + months_.Accepted();
            }
            const std::string fields = "; the row has " + std::to_string(row.size()) + " fields, expected " +
                                       std::to_string(columns.width);
            // A short row names the first missing colour. With width 4 and 3 fields, column 4 is
            // reported with colour colorAt[3].
            if (row.size() < columns.width) {
                return Where(row.line, row.size() + 1) + "no value for " +
                       Quoted(colors_[columns.colorAt[row.size()]]) + fields;
            }
            if (row.size() > columns.width) {
                // Example: with width 3, the row "2020-01,1,2,,9" has 5 fields. extra moves from 3
                // to 4, and "9" is reported at column 5.
                size_t extra = columns.width;  // the first that is not empty: the row ends with one
                while (row[extra].empty()) ++extra;
                return Where(row.line, extra + 1) + Quoted(row[extra]) + " is past the last colour" + fields;
            }
            for (size_t c = 1; c < columns.width; ++c) {
                const std::string cell(row[c]);
                const std::string& colour = colors_[columns.colorAt[c]];
                // Through colorAt, values land in the data file's colour order, whatever order the
                // header used.
                int32_t& value = m.values[columns.colorAt[c]];
                // A cell of only whitespace counts as empty. Otherwise ParseInt32 is given the
                // untrimmed text.
                if (Trim(cell).empty()) {
                    if (emptyAsZero_) continue;
                    return WhereValue(row.line, c + 1, colour) +
                           "empty; a value is needed (--empty-as-zero reads an empty cell as 0)";
                }
                if (!ParseInt32(cell, &value)) {
                    return WhereValue(row.line, c + 1, colour) + Quoted(cell) + " is not a 32-bit integer";
                }
            }
            const uint32_t key = veskdata::StorableMonthKey(m.year, m.month);
            // A repeat searches rows once to find the earlier month's line. The import stops right
            // after, so this linear search never runs twice.
            if (seen[key]) {
                size_t first = 0;
                while (rows->months[first].year != m.year || rows->months[first].month != m.month) ++first;
                return Where(row.line, 1) + MonthText(m.year, m.month) + " repeats line " +
                       std::to_string(rows->lines[first]);
            }
            seen[key] = true;
            rows->months.push_back(std::move(m));
            rows->lines.push_back(row.line);
        }
        // A read error that ended Next is reported even after good rows, so part of a file is
        // never applied.
        if (!input_.error().empty()) return "cannot read: " + input_.error();
        return std::string();
    }

    // Sets each month that differs, removes each that is now all 0, and
    // counts them; a dry run only counts.
    Changes Apply(vesk::File& f, const std::vector<Month>& months, Progress& progress) const {
        Changes changes;
        for (size_t i = 0; i < months.size(); ++i) {
            progress.Set(i);
            const Month& m = months[i];
            const std::vector<int32_t> now = f.values(m.year, m.month);
            const bool nowEmpty = std::all_of(now.begin(), now.end(), [](int32_t v) { return v == 0; });
            const bool rowEmpty = std::all_of(m.values.begin(), m.values.end(), [](int32_t v) { return v == 0; });
            // Equality is tested first, so an all-0 row for a month that is already all 0 counts
            // as same, not removed.
            if (now == m.values) {
                ++changes.same;
            } else if (rowEmpty) {
                ++changes.removed;
                if (!dryRun_) f.remove(m.year, m.month);
            } else {
                // A month that was all 0 counts as added, otherwise as changed. For example, a
                // file (0,0) with a row (3,0) is added, and a file (1,0) with a row (3,0) is
                // changed.
                ++(nowEmpty ? changes.added : changes.changed);
                if (!dryRun_) f.setValues(m.year, m.month, m.values);
            }
        }
        return changes;
    }

    std::string file_, csv_, csvEncoding_, monthFormat_;
    CLI::Option* csvEncodingOption_ = nullptr;
    CLI::Option* monthFormatOption_ = nullptr;
    CLI::Option* yyFromOption_ = nullptr;
    int yyFrom_ = MonthForm::kDefaultYyFrom;
    MonthForm months_;
    bool dryRun_ = false, emptyAsZero_ = false, raw_ = false;
    char separator_ = 0;  // 0: found from the header
    // input_ is opened in Run and read through CsvReader. Its encoding and error text appear in
    // messages.
    CsvInput input_;
    std::vector<std::string> colors_;  // the file's colour names, as UTF-8
};

}  // namespace

std::unique_ptr<Command> MakeImport(CLI::App& app) { return std::make_unique<Import>(app); }

}  // namespace vesktool
