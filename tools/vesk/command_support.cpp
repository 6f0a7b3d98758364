/*
 * Gives subcommands common ways to report a failure or bad usage to err with the "vesk: " prefix,
 * each answering the exit code to return. It also parses year and month arguments, adds CLI11
 * options for a separator and a list of colours, and opens and saves a vesk::File. Opening for
 * writing retries while another writer holds the file, up to the --wait limit. Saving holds stops
 * until the library's save has ended.
 */
#include "command_support.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "excerpt.h"
#include "files.h"
#include "format/layout.h"
#include "parse.h"
#include "stop.h"

namespace vesktool {

int Failed(std::ostream& err, const std::string& file, const std::string& what) {
    err << "vesk: " << file << ": " << what << "\n";
    return kExitFailed;
}

// The library's own words for the cause where it gave one.
int Failed(std::ostream& err, const std::string& file, const vesk::Error& e) {
    // Falls back to what() when the library gave no message of its own.
    return Failed(err, file, e.message().empty() ? std::string(e.what()) : e.message());
}

int Usage(std::ostream& err, const std::string& what) {
    err << "vesk: " << what << "\n";
    return kExitUsage;
}

bool ParseYearMonth(const std::string& yearText, const std::string& monthText, int32_t* year, int32_t* month,
                    std::ostream& err) {
    // Reports through Usage and stops at the first bad field, so the month is not parsed when the
    // year fails.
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

void AddSeparatorOption(CLI::App& app, char* separator, const std::string& help) {
    // The IsMember check limits the text to these values. "tab", "\\t" and a literal tab all
    // become a tab, and every other accepted value is one character, so text[0] is it.
    app.add_option_function<std::string>(
           "--separator", [separator](const std::string& text) { *separator = text == "tab" || text == "\\t" ? '\t' : text[0]; },
           help)
        ->check(CLI::IsMember({",", ";", "tab", "\\t", "\t"}));
}

void AddColorsOption(CLI::App& app, std::vector<std::string>* colors, const std::string& help) {
    app.add_option_function<std::string>(
        "--colors",
        [colors](const std::string& list) {
            // Splits on every comma and keeps empty pieces: "a,,b" gives three names and "" gives
            // one empty name. Repeating --colors appends to the same list.
            size_t from = 0;
            for (;;) {
                const size_t comma = list.find(',', from);
                colors->push_back(list.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        },
        help);
}

std::string ColumnsText(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : ", ") + Quoted(n);
    return s;
}

// An empty name also counts as a failure here.
bool NamesAreUnique(const std::vector<std::string>& names) {
    std::set<std::string> seen;
    for (const std::string& n : names) {
        if (n.empty() || !seen.insert(n).second) return false;
    }
    return true;
}

std::optional<vesk::File> OpenForEditing(const std::string& file, const Options& o, vesk::File::Mode mode,
                                         std::ostream& err) {
    // With a wait of 0 the file is tried once. Otherwise it is retried every 25 ms until the
    // deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.waitSeconds);
    for (;;) {
        try {
            return vesk::File(file, mode);
        } catch (const vesk::Error& e) {
            // Only another writer is waited for.
            if (mode == vesk::File::Mode::ReadOnly || e.cause() != VESK_CAUSE_IN_USE) {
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

int SaveOrExplain(vesk::File& f, const std::string& file, std::ostream& err) {
    try {
        // The library's save leaves nothing behind once it ends; a stop waits for that.
        HeldStops held;
        f.save();
        return kExitOk;
    } catch (const vesk::Error& e) {
        return Failed(err, file, e);
    }
}

// Answers true when the file was refused and the reason already reported.
bool RefuseNonDataFile(const std::string& file, std::ostream& err) {
    const std::string why = NotADataFile(file);
    if (why.empty()) return false;
    Failed(err, file, why);
    return true;
}

}  // namespace vesktool
