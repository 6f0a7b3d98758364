#include "commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "VeskData.hpp"
#include "csv.h"
#include "files.h"
#include "parse.h"
#include "table.h"

namespace vesktool {

namespace {

int Failed(std::ostream& err, const std::string& file, const std::string& what) {
    err << "vesk: " << file << ": " << what << "\n";
    return kExitFailed;
}

int Failed(std::ostream& err, const std::string& file, const vesk::Error& e) {
    return Failed(err, file, e.what());
}

// An argument the command cannot take.
int Usage(std::ostream& err, const std::string& what) {
    err << "vesk: " << what << "\n";
    return kExitUsage;
}

std::string ColumnsText(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + ("\"" + n + "\"");
    return s;
}

// Columns on a terminal: a UTF-8 character is one column.
size_t Width(const std::string& s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

void PrintTable(const Table& table, std::ostream& out) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Month"});
    for (const std::string& c : table.columns) rows[0].push_back(c);
    for (const Month& m : table.months) {
        std::vector<std::string> row{MonthText(m.year, m.month)};
        for (int32_t v : m.values) row.push_back(std::to_string(v));
        rows.push_back(std::move(row));
    }
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], Width(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            const std::string pad(width[i] - Width(row[i]), ' ');
            line += i == 0 ? row[i] + pad : "  " + pad + row[i];
        }
        out << line << "\n";
    }
}

void PrintCsv(const Table& table, std::ostream& out) {
    std::vector<std::string> header{"month"};
    header.insert(header.end(), table.columns.begin(), table.columns.end());
    WriteCsvRow(out, header);
    for (const Month& m : table.months) {
        std::vector<std::string> row{MonthText(m.year, m.month)};
        for (int32_t v : m.values) row.push_back(std::to_string(v));
        WriteCsvRow(out, row);
    }
}

void PrintJson(const Table& table, std::ostream& out) {
    nlohmann::ordered_json doc;
    doc["colors"] = table.columns;
    doc["months"] = nlohmann::ordered_json::array();
    for (const Month& m : table.months) {
        doc["months"].push_back({{"year", m.year}, {"month", m.month}, {"values", m.values}});
    }
    // Names are UTF-8 by now; whatever slipped through is replaced, never thrown on.
    out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// Names a file holds that the tool can match by name: none empty, none twice.
bool NamesAreUnique(const std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (const std::string& n : names) {
        if (n.empty() || !seen.insert(n).second) return false;
    }
    return true;
}

// Opens the file for editing. While another program holds it open for
// writing, tries again until waitSeconds have passed; then says it is in use.
std::optional<vesk::File> OpenForEditing(const std::string& file, const Options& o, bool readOnly,
                                         std::ostream& err) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.waitSeconds);
    for (;;) {
        try {
            return vesk::File(file, readOnly ? vesk::File::Mode::ReadOnly : vesk::File::Mode::ReadWrite);
        } catch (const vesk::Error& e) {
            // A file the library could have opened but for another writer: the
            // holder may have let go since, so the lock alone cannot tell.
            if (readOnly || e.code() != VESK_E_FILE || !(HeldByAWriter(file) || OpenableDataFile(file))) {
                Failed(err, file, e);
                return std::nullopt;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                std::ostringstream waited;
                waited << o.waitSeconds;
                Failed(err, file, "in use: another program has it open for writing (waited " + waited.str() +
                                      " s; --wait SECONDS waits longer)");
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
}

// Saves, and when the library refuses, says why where the tool can tell.
int SaveOrExplain(vesk::File& f, const std::string& file, std::ostream& err) {
    try {
        f.save();
        return kExitOk;
    } catch (const vesk::Error& e) {
        const std::string cause = SaveFailureCause(file);
        if (cause.empty()) return Failed(err, file, e);
        return Failed(err, file, "not saved: " + cause);
    }
}

// The year and month of set and delete, as plain decimal numbers.
bool ParseYearMonth(const std::string& yearText, const std::string& monthText, int32_t* year, int32_t* month,
                    std::ostream& err) {
    if (!ParseInRange(yearText, 0, 65535, year)) {
        Usage(err, "\"" + yearText + "\" is not a year 0..65535");
        return false;
    }
    if (!ParseInRange(monthText, 1, 12, month)) {
        Usage(err, "\"" + monthText + "\" is not a month 1..12");
        return false;
    }
    return true;
}

// Refuses what the library would not open as a data file, without reading it.
bool RefuseNonDataFile(const std::string& file, std::ostream& err) {
    const std::string why = NotADataFile(file);
    if (why.empty()) return false;
    Failed(err, file, why);
    return true;
}

}  // namespace

int Info(const std::string& file, const Options& o, std::ostream& out, std::ostream& err) {
    if (RefuseNonDataFile(file, err)) return kExitFailed;
    try {
        vesk::File f(file);
        const vesk::Limits l = f.limits();
        out << "File:        " << file << "\n";
        out << "Version:     " << f.version() << "\n";
        out << "Records:     " << f.recordCount() << "\n";
        out << "Colours:     " << f.colorCount() << "\n";
        if (f.recordCount() == 0 && l.firstYear == 9999 && l.lastYear == 0) {
            out << "Months:      none\n";
        } else {
            out << "Months:      " << MonthText(l.firstYear, l.firstMonth) << " to "
                << MonthText(l.lastYear, l.lastMonth) << "\n";
        }
        int32_t tag = 0;
        std::vector<vesk::Color> colors;
        try {
            colors = f.colors(&tag);
        } catch (const vesk::Error&) {
            out << "Colour table: none, or more than one (cannot be read)\n";
            return kExitOk;
        }
        out << "Colour tag:  " << tag << "\n";
        if (colors.empty()) return kExitOk;
        out << "   #  word0  word1  byte0  byte1  byte2  byte3        long0        long1        long2"
               "        long3  name\n";
        for (size_t i = 0; i < colors.size(); ++i) {
            const vesk::Color& c = colors[i];
            out << std::setw(4) << i + 1;
            for (int32_t v : {c.word0, c.word1, c.byte0, c.byte1, c.byte2, c.byte3}) out << std::setw(7) << v;
            for (int32_t v : {c.long0, c.long1, c.long2, c.long3}) out << std::setw(13) << v;
            out << "  " << o.encoding.ToUtf8(c.name) << "\n";
        }
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Dump(const std::string& file, const std::string& format, const Options& o, std::ostream& out,
         std::ostream& err) {
    if (RefuseNonDataFile(file, err)) return kExitFailed;
    try {
        vesk::File f(file);
        const Table table = ReadTable(f, o.encoding);
        if (format == "csv") {
            PrintCsv(table, out);
        } else if (format == "json") {
            PrintJson(table, out);
        } else {
            PrintTable(table, out);
        }
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Set(const std::string& file, const std::string& yearText, const std::string& monthText,
        const std::vector<std::string>& valueTexts, const Options& o, std::ostream& out, std::ostream& err) {
    int32_t year = 0, month = 0;
    if (!ParseYearMonth(yearText, monthText, &year, &month, err)) return kExitUsage;
    std::vector<int32_t> values(valueTexts.size());
    for (size_t i = 0; i < valueTexts.size(); ++i) {
        if (!ParseInt32(valueTexts[i], &values[i])) {
            return Usage(err, "\"" + valueTexts[i] + "\" is not a 32-bit integer");
        }
    }
    try {
        std::optional<vesk::File> opened = OpenForEditing(file, o, false, err);
        if (!opened) return kExitFailed;
        vesk::File& f = *opened;
        if (static_cast<int32_t>(values.size()) != f.colorCount()) {
            return Failed(err, file, "the file has " + std::to_string(f.colorCount()) + " colours, " +
                                         std::to_string(values.size()) + " values were given");
        }
        f.setValues(year, month, values);
        if (SaveOrExplain(f, file, err) != kExitOk) return kExitFailed;
        out << file << ": " << MonthText(year, month) << " set; saved, previous file in " << file << ".old\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Delete(const std::string& file, const std::string& yearText, const std::string& monthText,
           const Options& o, std::ostream& out, std::ostream& err) {
    int32_t year = 0, month = 0;
    if (!ParseYearMonth(yearText, monthText, &year, &month, err)) return kExitUsage;
    try {
        std::optional<vesk::File> opened = OpenForEditing(file, o, false, err);
        if (!opened) return kExitFailed;
        vesk::File& f = *opened;
        const int32_t before = f.recordCount();
        f.remove(year, month);
        if (f.recordCount() == before) {
            // Not held: nothing to save, and the backup stays as it is.
            f.close();
            return Failed(err, file, MonthText(year, month) + " is not held; nothing changed");
        }
        if (SaveOrExplain(f, file, err) != kExitOk) return kExitFailed;
        out << file << ": " << MonthText(year, month) << " deleted; saved, previous file in " << file << ".old\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Export(const std::string& file, const std::string& csv, const Options& o, std::ostream& out,
           std::ostream& err) {
    if (RefuseNonDataFile(file, err)) return kExitFailed;
    if (SameFile(file, csv)) return Failed(err, csv, "is the data file itself; not overwritten");
    try {
        vesk::File f(file);
        const Table table = ReadTable(f, o.encoding);
        f.close();
        std::ostringstream text;
        PrintCsv(table, text);
        const std::string error = WriteWhole(csv, text.str());
        if (!error.empty()) return Failed(err, csv, "cannot write: " + error);
        out << csv << ": " << table.months.size() << " months of " << table.columns.size() << " colours\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Import(const std::string& file, const std::string& csv, bool dryRun, const Options& o, std::ostream& out,
           std::ostream& err) {
    std::string text;
    const std::string readError = ReadWhole(csv, uint64_t{1} << 30, &text);
    if (!readError.empty()) return Failed(err, csv, "cannot read: " + readError);
    try {
        std::optional<vesk::File> opened = OpenForEditing(file, o, dryRun, err);
        if (!opened) return kExitFailed;
        vesk::File& f = *opened;
        std::vector<std::string> colors;
        for (const vesk::Color& c : f.colors()) colors.push_back(o.encoding.ToUtf8(c.name));

        // The header: "month", then every colour once. Unique names match in
        // any order; a file whose names repeat or are empty matches by
        // position, as its own export writes them.
        CsvReader reader(text);
        std::vector<std::string> fields;
        std::string problem;
        int line = 1;
        if (!reader.Next(&fields, &line, &problem) || !problem.empty() || fields.empty() || fields[0] != "month") {
            return Failed(err, csv, "line 1: the header must start with \"month\"");
        }
        std::vector<int> columnOf(colors.size(), -1);
        if (NamesAreUnique(colors)) {
            for (size_t c = 1; c < fields.size(); ++c) {
                auto it = std::find(colors.begin(), colors.end(), fields[c]);
                const size_t index = static_cast<size_t>(it - colors.begin());
                if (it == colors.end() || columnOf[index] != -1) {
                    return Failed(err, csv, "line 1: column \"" + fields[c] + "\" is not a colour of " + file +
                                                " or is repeated; the colours are " + ColumnsText(colors));
                }
                columnOf[index] = static_cast<int>(c);
            }
        } else if (std::vector<std::string>(fields.begin() + 1, fields.end()) == colors) {
            for (size_t c = 0; c < colors.size(); ++c) columnOf[c] = static_cast<int>(c + 1);
        }
        if (std::count(columnOf.begin(), columnOf.end(), -1) > 0 || fields.size() != colors.size() + 1) {
            return Failed(err, csv, "line 1: the columns must be the colours of " + file + ": " + ColumnsText(colors));
        }

        // Every row is checked before anything changes.
        std::vector<Month> rows;
        std::map<std::pair<int32_t, int32_t>, int> seen;
        while (reader.Next(&fields, &line, &problem)) {
            const std::string where = "line " + std::to_string(line) + ": ";
            if (!problem.empty()) return Failed(err, csv, where + problem);
            if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
            Month m{0, 0, std::vector<int32_t>(colors.size(), 0)};
            if (!ParseMonth(fields[0], &m.year, &m.month)) {
                return Failed(err, csv, where + "\"" + fields[0] + "\" is not a month YYYY-MM (year 0..65535, month 1..12)");
            }
            if (fields.size() != colors.size() + 1) {
                return Failed(err, csv, where + std::to_string(fields.size()) + " fields, expected " +
                                            std::to_string(colors.size() + 1));
            }
            for (size_t c = 0; c < colors.size(); ++c) {
                const std::string& value = fields[static_cast<size_t>(columnOf[c])];
                if (!ParseInt32(value, &m.values[c])) {
                    return Failed(err, csv, where + "\"" + value + "\" is not a 32-bit integer");
                }
            }
            auto key = std::make_pair(m.year, m.month);
            if (seen.count(key)) {
                return Failed(err, csv, where + MonthText(m.year, m.month) + " repeats line " +
                                            std::to_string(seen[key]));
            }
            seen[key] = line;
            rows.push_back(std::move(m));
        }

        int added = 0, changed = 0, removed = 0, same = 0;
        for (const Month& m : rows) {
            const std::vector<int32_t> now = f.values(m.year, m.month);
            const bool nowEmpty = std::all_of(now.begin(), now.end(), [](int32_t v) { return v == 0; });
            const bool rowEmpty = std::all_of(m.values.begin(), m.values.end(), [](int32_t v) { return v == 0; });
            if (now == m.values) {
                ++same;
            } else if (rowEmpty) {
                ++removed;
                if (!dryRun) f.remove(m.year, m.month);
            } else {
                ++(nowEmpty ? added : changed);
                if (!dryRun) f.setValues(m.year, m.month, m.values);
            }
        }
        out << csv << ": " << (dryRun ? "would add " : "added ") << added << ", "
            << (dryRun ? "change " : "changed ") << changed << ", " << (dryRun ? "remove " : "removed ") << removed
            << ", leave alone " << same << " months\n";
        if (dryRun || added + changed + removed == 0) {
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

int New(const std::string& file, const std::vector<std::string>& colors, const std::string& headerFrom,
        const Options& o, std::ostream& out, std::ostream& err) {
    std::string header(76, '\0');
    if (!headerFrom.empty()) {
        std::string bytes;
        const std::string error = ReadWhole(headerFrom, kMaxDataFile, &bytes);
        if (!error.empty() || bytes.size() < 76) {
            return Failed(err, headerFrom, "cannot read a 76-byte header from it" + (error.empty() ? "" : ": " + error));
        }
        header = bytes.substr(0, 76);
    }
    if (colors.size() > 20) return Failed(err, file, "a file holds at most 20 colours");
    if (!NamesAreUnique(colors)) {
        return Failed(err, file, "colour names must be neither empty nor given twice: " + ColumnsText(colors));
    }
    std::vector<std::string> stored;
    for (const std::string& c : colors) {
        std::string bytes;
        if (!o.encoding.FromUtf8(c, &bytes)) {
            return Failed(err, file, "colour name \"" + c + "\" cannot be written in " + o.encoding.name() +
                                         "; --encoding UTF-8 stores names as they are");
        }
        if (bytes.size() > 255) return Failed(err, file, "colour name \"" + c.substr(0, 20) + "...\" is over 255 bytes");
        stored.push_back(bytes);
    }
    std::string table;
    if (!stored.empty()) {
        size_t length = 6 + 24 * stored.size();
        for (const std::string& c : stored) length += 1 + c.size();
        table.assign(6 + 24 * stored.size(), '\0');
        table[0] = static_cast<char>(length >> 8);
        table[1] = static_cast<char>(length);
        table[3] = static_cast<char>(stored.size());
        for (const std::string& c : stored) {
            table.push_back(static_cast<char>(c.size()));
            table += c;
        }
    }
    // The directory: no section, or the colour table right after it.
    std::string bytes = header;
    const bool hasTable = !table.empty();
    bytes += std::string{'\0', static_cast<char>(hasTable ? 1 : 0)};
    if (hasTable) bytes += std::string{'\0', '\0', '\0', static_cast<char>(80 + 8), 3, '\0', '\0', '\0'};
    bytes += std::string(2, '\0');
    bytes += table;

    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Failed(err, file, errno == EEXIST ? "already exists; not overwritten" : std::strerror(errno));
    }
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0 || !ok) {
        ::unlink(file.c_str());
        return Failed(err, file, "cannot write");
    }
    out << file << ": new data file with " << colors.size() << " colours\n";
    return kExitOk;
}

}  // namespace vesktool
