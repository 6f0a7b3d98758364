#include "commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "VeskData.hpp"
#include "csv.h"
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

std::string ColumnsText(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + ("\"" + n + "\"");
    return s;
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
        for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            if (i == 0) {
                line += row[i] + std::string(width[i] - row[i].size(), ' ');
            } else {
                line += "  " + std::string(width[i] - row[i].size(), ' ') + row[i];
            }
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
    out << doc.dump(2) << "\n";
}

bool ParseMonth(const std::string& text, int32_t* year, int32_t* month) {
    int y = 0, m = 0;
    char dash = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &y, &dash, &m, &extra) != 3 || dash != '-') return false;
    if (y < 0 || y > 65535 || m < 1 || m > 12) return false;
    *year = y;
    *month = m;
    return true;
}

bool ParseValue(const std::string& text, int32_t* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

int Info(const std::string& file, std::ostream& out, std::ostream& err) {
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
            out << "  " << c.name << "\n";
        }
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Dump(const std::string& file, const std::string& format, std::ostream& out, std::ostream& err) {
    try {
        vesk::File f(file);
        const Table table = ReadTable(f);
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

int Set(const std::string& file, int32_t year, int32_t month, const std::vector<int32_t>& values,
        std::ostream& out, std::ostream& err) {
    try {
        vesk::File f(file, vesk::File::Mode::ReadWrite);
        if (static_cast<int32_t>(values.size()) != f.colorCount()) {
            return Failed(err, file, "the file has " + std::to_string(f.colorCount()) + " colours, " +
                                         std::to_string(values.size()) + " values were given");
        }
        f.setValues(year, month, values);
        f.save();
        out << file << ": " << MonthText(year, month) << " set; saved, previous file in " << file << ".old\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Delete(const std::string& file, int32_t year, int32_t month, std::ostream& out, std::ostream& err) {
    try {
        vesk::File f(file, vesk::File::Mode::ReadWrite);
        f.remove(year, month);
        f.save();
        out << file << ": " << MonthText(year, month) << " deleted; saved, previous file in " << file
            << ".old\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Export(const std::string& file, const std::string& csv, std::ostream& out, std::ostream& err) {
    try {
        vesk::File f(file);
        const Table table = ReadTable(f);
        std::ofstream o(csv, std::ios::binary | std::ios::trunc);
        if (!o) return Failed(err, csv, "cannot write");
        PrintCsv(table, o);
        o.close();
        if (!o) return Failed(err, csv, "cannot write");
        out << csv << ": " << table.months.size() << " months of " << table.columns.size() << " colours\n";
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int Import(const std::string& file, const std::string& csv, bool dryRun, std::ostream& out,
           std::ostream& err) {
    std::ifstream in(csv, std::ios::binary);
    if (!in) return Failed(err, csv, "cannot read");
    try {
        vesk::File f(file, dryRun ? vesk::File::Mode::ReadOnly : vesk::File::Mode::ReadWrite);
        std::vector<std::string> colors;
        for (const vesk::Color& c : f.colors()) colors.push_back(c.name);

        // The header: "month", then every colour once, in any order.
        std::vector<std::string> fields;
        std::string problem;
        int lines = 0;
        if (!ReadCsvRow(in, &fields, &lines, &problem) || !problem.empty() || fields.empty() ||
            fields[0] != "month") {
            return Failed(err, csv, "line 1: the header must start with \"month\"");
        }
        std::vector<int> columnOf(colors.size(), -1);
        for (size_t c = 1; c < fields.size(); ++c) {
            auto it = std::find(colors.begin(), colors.end(), fields[c]);
            const size_t index = static_cast<size_t>(it - colors.begin());
            if (it == colors.end() || columnOf[index] != -1) {
                return Failed(err, csv, "line 1: column \"" + fields[c] + "\" is not a colour of " + file +
                                            " or is repeated; the colours are " + ColumnsText(colors));
            }
            columnOf[index] = static_cast<int>(c);
        }
        if (std::count(columnOf.begin(), columnOf.end(), -1) > 0 || fields.size() != colors.size() + 1) {
            return Failed(err, csv, "line 1: the columns must be the colours of " + file + ": " + ColumnsText(colors));
        }

        // Every row is checked before anything changes.
        std::vector<Month> rows;
        std::map<std::pair<int32_t, int32_t>, int> seen;
        for (;;) {
            const int rowLine = lines + 1;
            if (!ReadCsvRow(in, &fields, &lines, &problem)) break;
            const std::string where = "line " + std::to_string(rowLine) + ": ";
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
                const std::string& text = fields[static_cast<size_t>(columnOf[c])];
                if (!ParseValue(text, &m.values[c])) {
                    return Failed(err, csv, where + "\"" + text + "\" is not a 32-bit integer");
                }
            }
            auto key = std::make_pair(m.year, m.month);
            if (seen.count(key)) {
                return Failed(err, csv, where + MonthText(m.year, m.month) + " repeats line " +
                                            std::to_string(seen[key]));
            }
            seen[key] = rowLine;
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
        } else {
            f.save();
            out << file << ": saved, previous file in " << file << ".old\n";
        }
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

int New(const std::string& file, const std::vector<std::string>& colors, const std::string& headerFrom,
        std::ostream& out, std::ostream& err) {
    std::vector<uint8_t> bytes(76, 0);
    if (!headerFrom.empty()) {
        std::ifstream in(headerFrom, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), 76);
        if (in.gcount() != 76) return Failed(err, headerFrom, "cannot read a 76-byte header from it");
    }
    if (colors.size() > 20) return Failed(err, file, "a file holds at most 20 colours");
    std::vector<uint8_t> table;
    if (!colors.empty()) {
        size_t length = 6 + 24 * colors.size();
        for (const std::string& c : colors) {
            if (c.size() > 255) return Failed(err, file, "colour name \"" + c.substr(0, 20) + "...\" is over 255 bytes");
            length += 1 + c.size();
        }
        table.assign(6 + 24 * colors.size(), 0);
        table[0] = static_cast<uint8_t>(length >> 8);
        table[1] = static_cast<uint8_t>(length);
        table[3] = static_cast<uint8_t>(colors.size());
        for (const std::string& c : colors) {
            table.push_back(static_cast<uint8_t>(c.size()));
            table.insert(table.end(), c.begin(), c.end());
        }
    }
    // The directory: no section, or the colour table right after it.
    const size_t n = table.empty() ? 0 : 1;
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(n));
    if (n == 1) {
        const uint32_t offset = 80 + 8;
        bytes.insert(bytes.end(), {0, 0, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset), 3, 0, 0, 0});
    }
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.insert(bytes.end(), table.begin(), table.end());

    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Failed(err, file, errno == EEXIST ? "already exists; not overwritten" : std::strerror(errno));
    }
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (::close(fd) != 0 || !ok) return Failed(err, file, "cannot write");
    out << file << ": new data file with " << colors.size() << " colours\n";
    return kExitOk;
}

}  // namespace vesktool
