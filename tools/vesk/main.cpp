// vesk: look inside, check and edit VeskData files from the command line.
// The subcommands come from one table (subcommands.cpp); each owns its
// arguments in its own file under commands/. Exit codes: 0 success, 1 the
// file is malformed or an operation failed, 2 bad usage; diff, as diff does,
// 0 the same, 1 different, 2 trouble of any kind.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>

#include "stop.h"
#include "subcommands.h"

namespace {

using namespace vesktool;

// Output that did not reach its place (a full disk, a closed pipe) is a
// failure, whatever the command said.
int Finish(int code, int trouble = kExitFailed) {
    errno = 0;
    std::cout.flush();
    if (!std::cout.good()) {
        const int error = errno;
        std::cerr << "vesk: cannot write the output" << (error ? std::string(": ") + std::strerror(error) : "")
                  << "\n";
        return trouble;
    }
    return code;
}

int Run(int argc, char** argv) {
    // A first word that is no subcommand is named, not taken for a file.
    if (argc > 1 && argv[1][0] != '-' &&
        std::none_of(kSubcommands, kSubcommands + kSubcommandCount,
                     [&](const Subcommand& s) { return std::strcmp(s.name, argv[1]) == 0; })) {
        std::cerr << "vesk: unknown subcommand \"" << argv[1] << "\"; the subcommands are " << SubcommandNames()
                  << " (vesk --help)\n";
        return kExitUsage;
    }

    CLI::App app{"Look inside, check and edit VeskData files.", "vesk"};
    app.require_subcommand(1);
    app.fallthrough();
    app.set_help_all_flag("--help-all", "Show the help of every subcommand");
    std::string encoding = "CP1252";
    Options options;
    app.add_option("--encoding", encoding,
                   "Code page of colour names that are not UTF-8 (CP1252 unless given; UTF-8 stores names as they are)")
        ->capture_default_str();
    app.add_option("--wait", options.waitSeconds, "Seconds to wait for a file another program is editing")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));

    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (size_t i = 0; i < kSubcommandCount; ++i) {
        CLI::App* sub = app.add_subcommand(kSubcommands[i].name, kSubcommands[i].summary);
        commands.emplace_back(sub, kSubcommands[i].make(*sub));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return Finish(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        return Finish(app.exit(e));
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }

    options.encoding = Encoding(encoding);
    if (!encoding.empty() && !options.encoding.Known()) {
        std::cerr << "vesk: unknown encoding \"" << encoding << "\"\n";
        return kExitUsage;
    }
    const std::string unfit = options.encoding.UnfitForNames();
    if (!unfit.empty()) {
        std::cerr << "vesk: --encoding \"" << encoding << "\" cannot hold colour names: " << unfit << "\n";
        return kExitUsage;
    }
    for (auto& [sub, command] : commands) {
        if (sub->parsed()) return Finish(command->Run(options, std::cout, std::cerr), command->TroubleCode());
    }
    return kExitUsage;  // require_subcommand(1) leaves no way here
}

}  // namespace

// Memory that runs out anywhere ends the run with a message, never an abort.
int main(int argc, char** argv) {
    CatchStops();
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "vesk: out of memory\n";
        return kExitFailed;
    }
}
