// The subcommands of the vesk tool. Each returns the process exit code:
// 0 success, 1 the file is unsound or an operation failed. Usage errors
// (exit 2) are caught before a command runs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace vesktool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Info(const std::string& file, std::ostream& out, std::ostream& err);
int Dump(const std::string& file, const std::string& format, std::ostream& out, std::ostream& err);
int Check(const std::string& file, std::ostream& out, std::ostream& err);
int Set(const std::string& file, int32_t year, int32_t month, const std::vector<int32_t>& values,
        std::ostream& out, std::ostream& err);
int Delete(const std::string& file, int32_t year, int32_t month, std::ostream& out, std::ostream& err);
int Export(const std::string& file, const std::string& csv, std::ostream& out, std::ostream& err);
int Import(const std::string& file, const std::string& csv, bool dryRun, std::ostream& out,
           std::ostream& err);
int New(const std::string& file, const std::vector<std::string>& colors, const std::string& headerFrom,
        std::ostream& out, std::ostream& err);

}  // namespace vesktool
