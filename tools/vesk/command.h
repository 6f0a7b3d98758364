// What every subcommand of the vesk tool is: an object made with its own
// arguments and options bound to the command line, run once the line is
// parsed. Each returns the process exit code: 0 success, 1 the file is
// malformed or an operation failed, 2 bad usage (diff: 0 the same, 1
// different, 2 trouble).
#pragma once

#include <iosfwd>
#include <memory>

#include "encoding.h"

namespace CLI {
class App;
}

namespace vesktool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// What every command may be given besides its own arguments.
struct Options {
    Encoding encoding;        // of the colour names in the file
    double waitSeconds = 5;   // for a file another program is editing
};

class Command {
public:
    virtual ~Command() = default;
    virtual int Run(const Options& o, std::ostream& out, std::ostream& err) = 0;
    // The exit code when the run cannot finish (its output cannot be
    // written): diff answers 1 for "different" and 2 for trouble.
    virtual int TroubleCode() const { return kExitFailed; }
};

// Adds a command's arguments, options and their help to its part of the
// command line, and answers the command that holds them.
using MakeCommand = std::unique_ptr<Command> (*)(CLI::App& app);

}  // namespace vesktool
