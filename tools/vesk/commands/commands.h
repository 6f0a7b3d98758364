// The subcommands, a file each; every file owns its arguments, options,
// help and run. The table in subcommands.cpp names them.
#pragma once

#include "command.h"

namespace vesktool {

std::unique_ptr<Command> MakeInfo(CLI::App& app);
std::unique_ptr<Command> MakeDump(CLI::App& app);
std::unique_ptr<Command> MakeCheck(CLI::App& app);
std::unique_ptr<Command> MakeSet(CLI::App& app);
std::unique_ptr<Command> MakeDelete(CLI::App& app);
std::unique_ptr<Command> MakeExport(CLI::App& app);
std::unique_ptr<Command> MakeImport(CLI::App& app);
std::unique_ptr<Command> MakeNew(CLI::App& app);
std::unique_ptr<Command> MakeChart(CLI::App& app);
std::unique_ptr<Command> MakeDiff(CLI::App& app);
std::unique_ptr<Command> MakeRestore(CLI::App& app);

}  // namespace vesktool
