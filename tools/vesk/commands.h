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

// How export writes: the kind of file comes from the output's extension.
struct ExportOptions {
    char separator = 0;  // between CSV fields; 0 when not given (a comma)
    bool bom = false;    // a UTF-8 byte-order mark first, for spreadsheets
};
int Export(const std::string& file, const std::string& output, const ExportOptions& e, const Options& o,
           std::ostream& out, std::ostream& err);

// How import reads its CSV.
struct ImportOptions {
    bool dryRun = false;
    char separator = 0;        // 0: found from the header
    std::string csvEncoding;   // empty: found from the file
    bool emptyAsZero = false;  // an empty value cell reads as 0, not as an error
};
int Import(const std::string& file, const std::string& csv, const ImportOptions& i, const Options& o,
           std::ostream& out, std::ostream& err);
int New(const std::string& file, const std::vector<std::string>& colors, const std::string& headerFrom,
        const Options& o, std::ostream& out, std::ostream& err);

}  // namespace vesktool
