// The subcommands of the vesk tool. Each returns the process exit code:
// 0 success, 1 the file is unsound or an operation failed. Usage errors
// (exit 2) are caught before a command runs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "encoding.h"

namespace vesktool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// What every command may be given besides its own arguments.
struct Options {
    Encoding encoding;        // of the colour names in the file
    double waitSeconds = 5;   // for a file another program is editing
};

int Info(const std::string& file, const Options& o, std::ostream& out, std::ostream& err);
int Dump(const std::string& file, const std::string& format, const Options& o, std::ostream& out,
         std::ostream& err);
int Check(const std::string& file, std::ostream& out, std::ostream& err);
int Set(const std::string& file, const std::string& year, const std::string& month,
        const std::vector<std::string>& values, const Options& o, std::ostream& out, std::ostream& err);
int Delete(const std::string& file, const std::string& year, const std::string& month, const Options& o,
           std::ostream& out, std::ostream& err);
int Export(const std::string& file, const std::string& csv, const Options& o, std::ostream& out,
           std::ostream& err);
int Import(const std::string& file, const std::string& csv, bool dryRun, const Options& o, std::ostream& out,
           std::ostream& err);
int New(const std::string& file, const std::vector<std::string>& colors, const std::string& headerFrom,
        const Options& o, std::ostream& out, std::ostream& err);

}  // namespace vesktool
