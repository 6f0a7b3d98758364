// What the subcommands share: how they report a failure or bad usage, how
// they read a month and a separator from the command line, how they open a
// file for editing (waiting for another writer) and save it (saying why a
// save failed).
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "VeskData.hpp"
#include "command.h"

namespace vesktool {

// "vesk: <file>: <what>" on err; kExitFailed.
int Failed(std::ostream& err, const std::string& file, const std::string& what);
int Failed(std::ostream& err, const std::string& file, const vesk::Error& e);

// An argument the command cannot take: "vesk: <what>"; kExitUsage.
int Usage(std::ostream& err, const std::string& what);

// The year and month of set and delete, as plain decimal numbers; a bad one
// is reported as bad usage.
bool ParseYearMonth(const std::string& yearText, const std::string& monthText, int32_t* year, int32_t* month,
                    std::ostream& err);

// --separator: "," ";" or a tab (given as "tab" or "\t"), stored in *separator
// as the character; left alone when the option is not given.
void AddSeparatorOption(CLI::App& app, char* separator, const std::string& help);

// --colors: colour names, comma-separated, appended to *colors in their
// order. Split by hand, so that an empty name stays visible and is refused.
void AddColorsOption(CLI::App& app, std::vector<std::string>* colors, const std::string& help);

// "\"Red\", \"Sea Blue\"", each name cut to a short excerpt.
std::string ColumnsText(const std::vector<std::string>& names);

// Names a file holds that the tool can match by name: none empty, none twice.
bool NamesAreUnique(const std::vector<std::string>& names);

// Opens the file in mode: for editing, or only reading. While another
// program holds it open for writing, an open for editing tries again until
// o.waitSeconds have passed; then says it is in use. Nothing on failure,
// which is reported.
std::optional<vesk::File> OpenForEditing(const std::string& file, const Options& o, vesk::File::Mode mode,
                                         std::ostream& err);

// Saves, and when the library refuses, says why where the tool can tell.
int SaveOrExplain(vesk::File& f, const std::string& file, std::ostream& err);

// Refuses (true, reported) what the library would not open as a data file,
// without reading it.
bool RefuseNonDataFile(const std::string& file, std::ostream& err);

}  // namespace vesktool
