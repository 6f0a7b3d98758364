// import: months from a CSV whose columns are the colours, as spreadsheets
// save it. Every row is checked before anything changes. Memory grows with
// the months read, never with the length of a line or a cell, and messages
// show only a short excerpt of what they refuse.
#include <algorithm>
#include <optional>

#include "command_support.h"
#include "commands.h"
#include "csv.h"
#include "csv_input.h"
#include "excerpt.h"
#include "parse.h"
#include "table.h"

namespace vesktool {

namespace {

// Columns count from 1, as a spreadsheet shows them; callers pass c + 1 for field index c.
std::string Where(int line, size_t column) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
}

// A value's place, with the colour its column holds.
std::string WhereValue(int line, size_t column, const std::string& colour) {
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (" + Quoted(colour) + "): ";
}

std::string SeparatorName(char separator) {
    switch (separator) {
        case 0:
        case ',': return "commas";
        case ';': return "semicolons";
        case '\t': return "tabs";
        default: return Quoted(std::string(1, separator)) + "s";
    }
}

// ASCII only, so the header check does not depend on the locale.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return s;
}

}  // namespace

int Import(const std::string& file, const std::string& csv, const ImportOptions& io, const Options& o,
           std::ostream& out, std::ostream& err) {
    // The CSV is opened before the data file, so an unreadable CSV fails before the data file is
    // touched.
    CsvInput input;
    const std::string openError = input.Open(csv, io.csvEncoding);
    if (!openError.empty()) return Failed(err, csv, "cannot read: " + openError);
    try {
        std::optional<vesk::File> opened = OpenForEditing(file, o, io.dryRun, err);
        if (!opened) return kExitFailed;
        vesk::File& f = *opened;
        std::vector<std::string> colors;
        for (const vesk::Color& c : f.colors()) colors.push_back(o.encoding.ToUtf8(c.name));
        // One month field plus one per colour: 3 colours give rows of 4 fields.
        const size_t width = colors.size() + 1;

        CsvReader reader(input, io.separator);
        CsvRow row;
        CsvProblem problem;
        auto refuse = [&](int line, size_t column, const std::string& what) {
            return Failed(err, csv, Where(line, column) + what);
        };
        // What a header that does not fit may really be: another encoding or separator.
        auto readAs = [&] {
            return " (read as " + input.encoding() + ", fields between " + SeparatorName(reader.separator()) +
                   "; --csv-encoding and --separator say otherwise)";
        };

        // The header: "month", then every colour once. Unique names match in
        // any order; a file whose names repeat or are empty matches by
        // position, as its own export writes them.
        if (!reader.Next(&row, &problem)) {
            // A first Next that fails is either a read error or an empty file; the read error is
            // checked first so that it is not reported as emptiness.
            if (!input.error().empty()) return Failed(err, csv, "cannot read: " + input.error());
            return refuse(problem.line, 1, "the file is empty; it needs a header \"month\", then the colours");
        }
        if (!problem.what.empty()) return refuse(problem.line, problem.column, problem.what + readAs());
        row.DropEmptyTail(width);
        // Trimmed and lowered, so " Month " passes.
        if (Lower(Trim(std::string(row[0]))) != "month") {
            return refuse(row.line, 1, "the header must start with \"month\", not " + Quoted(row[0]) + readAs());
        }
        // columnOf maps a colour to its CSV column (-1 until found) and colorAt maps a CSV column
        // to its colour, so the columns may come in any order.
        std::vector<int> columnOf(colors.size(), -1);
        std::vector<size_t> colorAt(width, 0);
        const bool byName = NamesAreUnique(colors);
        for (size_t c = 1; c < row.size(); ++c) {
            const std::string name(row[c]);
            size_t index = c - 1;
            if (byName) {
                index = static_cast<size_t>(std::find(colors.begin(), colors.end(), name) - colors.begin());
                // index == colors.size() means no colour has that name; a set columnOf means an
                // earlier column already claimed it.
                if (index == colors.size() || columnOf[index] != -1) {
                    return refuse(row.line, c + 1, Quoted(name) + " is not a colour of " + file +
                                                       " or is repeated; the colours are " + ColumnsText(colors) +
                                                       readAs());
                }
            } else if (index >= colors.size() || name != colors[index]) {
                return refuse(row.line, c + 1, Quoted(name) + " is not the colour at this place; a file whose "
                                               "colour names repeat or are empty is matched by position: " +
                                                   ColumnsText(colors));
            }
            columnOf[index] = static_cast<int>(c);
            colorAt[c] = index;
        }
        // With colours red, green and blue and the header month,red,blue, green is missing and is
        // reported at column 4, just past the row.
        for (size_t i = 0; i < colors.size(); ++i) {
            if (columnOf[i] == -1) {
                return refuse(row.line, row.size() + 1, "no column for the colour " + Quoted(colors[i]) +
                                                            "; the columns must be the colours of " + file + ": " +
                                                            ColumnsText(colors));
            }
        }

        // The months. A month is looked for again only when it repeats.
        std::vector<Month> rows;
        std::vector<int> lines;
        // One flag per storable month, year 0..65535 times 12 months, at year * 12 + month - 1, so
        // a repeat is found without a search.
        std::vector<bool> seen(65536 * 12, false);
        while (reader.Next(&row, &problem)) {
            // A problem on any row stops the import before anything changes.
            if (!problem.what.empty()) return refuse(problem.line, problem.column, problem.what);
            if (row.Blank()) continue;
            row.DropEmptyTail(width);
            // Values start at 0, which --empty-as-zero keeps by skipping the cell.
            Month m{0, 0, std::vector<int32_t>(colors.size(), 0)};
            if (!ParseMonth(std::string(row[0]), &m.year, &m.month)) {
                return refuse(row.line, 1, Quoted(row[0]) + " is not a month YYYY-MM, YYYY-MM-01 or YYYY/MM "
                                                            "(year 0..65535, month 1..12)");
            }
            // Built before the size checks, which both end with it, as in "; the row has 3 fields,
            // expected 4".
            const std::string fields = "; the row has " + std::to_string(row.size()) + " fields, expected " +
                                       std::to_string(width);
            if (row.size() < width) {
                // With too few fields, row.size() is the index of the first missing field, so a
                // row of 2 of 4 fields names the colour of column 3.
                return refuse(row.line, row.size() + 1, "no value for " + Quoted(colors[colorAt[row.size()]]) + fields);
            }
            if (row.size() > width) {
                size_t extra = width;  // the first that is not empty: the row ends with one
                while (row[extra].empty()) ++extra;
                return refuse(row.line, extra + 1, Quoted(row[extra]) + " is past the last colour" + fields);
            }
            // colorAt puts each value in its colour's slot, so values follow the data file's
            // colour order, whatever the CSV's order.
            for (size_t c = 1; c < width; ++c) {
                const std::string cell(row[c]);
                const std::string& colour = colors[colorAt[c]];
                int32_t& value = m.values[colorAt[c]];
                // A cell of only spaces counts as empty.
                if (Trim(cell).empty()) {
                    if (io.emptyAsZero) continue;
                    return Failed(err, csv, WhereValue(row.line, c + 1, colour) +
                                                "empty; a value is needed (--empty-as-zero reads an empty cell as 0)");
                }
                if (!ParseInt32(cell, &value)) {
                    return Failed(err, csv, WhereValue(row.line, c + 1, colour) + Quoted(cell) +
                                                " is not a 32-bit integer");
                }
            }
            // 2024-03 gives 2024 * 12 + 2 = 24290.
            const size_t key = static_cast<size_t>(m.year) * 12 + static_cast<size_t>(m.month - 1);
            if (seen[key]) {
                // Rows are searched only on a repeat, to name the line it repeats, just before
                // failing.
                size_t first = 0;
                while (rows[first].year != m.year || rows[first].month != m.month) ++first;
                return refuse(row.line, 1, MonthText(m.year, m.month) + " repeats line " + std::to_string(lines[first]));
            }
            seen[key] = true;
            rows.push_back(std::move(m));
            lines.push_back(row.line);
        }
        // Next also ends on a read error, so the error is checked before anything is written.
        if (!input.error().empty()) return Failed(err, csv, "cannot read: " + input.error());

        // Reached only after every row has passed, so a refused CSV changes no month.
        int added = 0, changed = 0, removed = 0, same = 0;
        for (const Month& m : rows) {
            const std::vector<int32_t> now = f.values(m.year, m.month);
            const bool nowEmpty = std::all_of(now.begin(), now.end(), [](int32_t v) { return v == 0; });
            const bool rowEmpty = std::all_of(m.values.begin(), m.values.end(), [](int32_t v) { return v == 0; });
            // Equal values are left alone; an all-zero row removes the month, and values for a
            // month that was all zeros count as added.
            if (now == m.values) {
                ++same;
            } else if (rowEmpty) {
                ++removed;
                if (!io.dryRun) f.remove(m.year, m.month);
            } else {
                ++(nowEmpty ? added : changed);
                if (!io.dryRun) f.setValues(m.year, m.month, m.values);
            }
        }
        out << csv << ": " << (io.dryRun ? "would add " : "added ") << added << ", "
            << (io.dryRun ? "change " : "changed ") << changed << ", " << (io.dryRun ? "remove " : "removed ")
            << removed << ", leave alone " << same << " months\n";
        // A dry run, or a run in which every month matched, saves nothing, so no .old file
        // appears.
        if (io.dryRun || added + changed + removed == 0) {
            f.close();
            return kExitOk;
        }
        if (SaveOrExplain(f, file, err) != kExitOk) return kExitFailed;
        out << file << ": saved, previous file in " << file << ".old\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

}  // namespace vesktool
