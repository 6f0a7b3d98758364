/*
 * Carries out info, dump, set, delete and new, each taking the file path, Options and an output
 * and an error stream, and returning an exit code. Info and Dump read the file through vesk::File.
 * Set and Delete check their year and month first, then open the file for editing, change one
 * month and save through SaveOrExplain. New writes the bytes of a fresh data file itself and never
 * replaces an existing one.
 */
#include "commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iomanip>

#include "VeskData.hpp"
#include "command_support.h"
#include "excerpt.h"
#include "files.h"
#include "formats.h"
#include "parse.h"
#include "table.h"

namespace vesktool {

namespace {

// The year and month of set and delete, as plain decimal numbers.
bool ParseYearMonth(const std::string& yearText, const std::string& monthText, int32_t* year, int32_t* month,
                    std::ostream& err) {
    // Both bounds are inclusive. A failure is reported through Usage, whose return value is
    // dropped here because the caller turns false into kExitUsage.
    if (!ParseInRange(yearText, 0, veskdata::kMaxStoredYear, year)) {
        Usage(err, Quoted(yearText) + " is not a year 0..65535");
        return false;
    }
    if (!ParseInRange(monthText, 1, 12, month)) {
        Usage(err, Quoted(monthText) + " is not a month 1..12");
        return false;
    }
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
        // A colour table that cannot be read ends the report early but still with exit 0, since
        // the summary above is already written.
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
            // Colours are numbered from 1. The six small fields take width 7 and the four long
            // ones width 13, matching the header row.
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
    // Every value is parsed before the file is opened, so a bad value leaves the file untouched.
    std::vector<int32_t> values(valueTexts.size());
    for (size_t i = 0; i < valueTexts.size(); ++i) {
        if (!ParseInt32(valueTexts[i], &values[i])) {
            return Usage(err, Quoted(valueTexts[i]) + " is not a 32-bit integer");
        }
    }
    try {
        std::optional<vesk::File> opened = OpenForEditing(file, o, false, err);
        if (!opened) return kExitFailed;
        vesk::File& f = *opened;
        // The count must match exactly: a file with 3 colours takes three values, no more and no
        // fewer.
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
        // The record count before and after remove tells whether the month was held.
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

int New(const std::string& file, const std::vector<std::string>& colors, const std::string& headerFrom,
        const Options& o, std::ostream& out, std::ostream& err) {
    std::string header(76, '\0');
    if (!headerFrom.empty()) {
        std::string bytes;
        const std::string error = ReadWhole(headerFrom, kMaxDataFile, &bytes);
        // Only the first 76 bytes of the other file are used; a file that cannot be read or is
        // shorter is refused.
        if (!error.empty() || bytes.size() < 76) {
            return Failed(err, headerFrom, "cannot read a 76-byte header from it" + (error.empty() ? "" : ": " + error));
        }
        header = bytes.substr(0, 76);
    }
    // The colour count and names are checked before any byte is written.
    if (colors.size() > 20) return Failed(err, file, "a file holds at most 20 colours");
    if (!NamesAreUnique(colors)) {
        return Failed(err, file, "colour names must be neither empty nor given twice: " + ColumnsText(colors));
    }
    std::vector<std::string> stored;
    for (const std::string& c : colors) {
        std::string bytes;
        if (!o.encoding.FromUtf8(c, &bytes)) {
            return Failed(err, file, "colour name " + Quoted(c) + " cannot be written in " + o.encoding.name() +
                                         "; --encoding UTF-8 stores names as they are");
        }
        // Each stored name is prefixed by a single length byte, so 255 bytes is the most it can
        // hold.
        if (bytes.size() > 255) return Failed(err, file, "colour name " + Quoted(c) + " is over 255 bytes");
        stored.push_back(bytes);
    }
    std::string table;
    if (!stored.empty()) {
        // The length covers the 6-byte head, 24 bytes per colour, and each name with its length
        // byte. For example, two names of 3 and 8 bytes give 6 + 48 + 4 + 9 = 67. At most 20 names
        // of 255 bytes keep it under 65536, so two bytes hold it, high byte first.
        size_t length = 6 + 24 * stored.size();
        for (const std::string& c : stored) length += 1 + c.size();
        table.assign(6 + 24 * stored.size(), '\0');
        table[0] = static_cast<char>(length >> 8);
        table[1] = static_cast<char>(length);
        // Byte 3 holds the colour count (at most 20); byte 2 and the 24 bytes per colour stay
        // zero.
        table[3] = static_cast<char>(stored.size());
        for (const std::string& c : stored) {
            table.push_back(static_cast<char>(c.size()));
            table += c;
        }
    }
    // The directory: no section, or the colour table right after it.
    std::string bytes = header;
    const bool hasTable = !table.empty();
    // After the 76-byte header come two bytes: a zero, then the section count, 1 with a table and
    // 0 without.
    bytes += std::string{'\0', static_cast<char>(hasTable ? 1 : 0)};
    // The entry's fourth byte holds 88, where the table then starts: header 76, count 2, this
    // entry 8, and 2 zero bytes. Without colours the file is 80 bytes; with the 67-byte example
    // table it is 155.
    if (hasTable) bytes += std::string{'\0', '\0', '\0', static_cast<char>(80 + 8), 3, '\0', '\0', '\0'};
    bytes += std::string(2, '\0');
    bytes += table;

    // O_EXCL makes creation fail with EEXIST when the path exists, so nothing is overwritten; the
    // mode is narrowed by the process umask.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Failed(err, file, errno == EEXIST ? "already exists; not overwritten" : std::strerror(errno));
    }
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // The descriptor is closed even after a failed write, and a failed write or close removes the
    // partial file.
    if (::close(fd) != 0 || !ok) {
        ::unlink(file.c_str());
        return Failed(err, file, "cannot write");
    }
    out << file << ": new data file with " << colors.size() << " colours\n";
    return kExitOk;
}

}  // namespace vesktool
