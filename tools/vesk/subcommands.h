// The one table of vesk's subcommands: their names and summaries, in the
// order help lists them, and how each is made. The command line, the help
// and the message for an unknown subcommand all come from it; a new
// subcommand is a file in commands/ and a row here.
#pragma once

#include <string>

#include "command.h"

namespace vesktool {

struct Subcommand {
    const char* name;
    const char* summary;
    MakeCommand make;
};

extern const Subcommand kSubcommands[];
extern const size_t kSubcommandCount;

// "info, dump, ... and new"
std::string SubcommandNames();

}  // namespace vesktool
