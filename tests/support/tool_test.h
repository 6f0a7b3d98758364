// Base fixture for tests that run the vesk tool: a command line run in the
// scratch folder, with what it printed and its exit code.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/library_test.h"

struct Result {
    int code;
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ToolTest : public LibraryTest {
protected:
    // vesk with the arguments, as a shell reads them, in the scratch folder.
    Result Run(const std::string& args) { return Shell("'" VESK_TOOL "' " + args); }

    // A shell script in the scratch folder, in which $VESK is the tool.
    Result Shell(const std::string& script) {
        const std::string out = Path("stdout.txt"), err = Path("stderr.txt"), file = Path("script.sh");
        std::ofstream(file) << "VESK='" VESK_TOOL "'\n" << script << "\n";
        const std::string command = "cd '" + dir_ + "' && bash script.sh >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        return Result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp(out), Slurp(err)};
    }
};
