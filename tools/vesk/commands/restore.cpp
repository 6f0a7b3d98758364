// restore: puts FILE.old back as FILE, and keeps the file it replaces as
// FILE.old, so that a second restore undoes the first. Under the writer's
// lock of FILE (waited for as an edit waits), and only when FILE.old is a
// data file the library reads that no other program is writing; FILE may
// be anything, a file an interrupted save left part written included.
#include <CLI/CLI.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "command_support.h"
#include "commands/commands.h"
#include "datafile/restore.h"
#include "stop.h"

namespace vesktool {

namespace {

class Restore : public Command {
public:
    explicit Restore(CLI::App& app) { app.add_option("FILE", file_, "Data file whose backup is put back")->required(); }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.waitSeconds);
        for (;;) {
            std::string detail;
            veskdata::FileStatus status;
            {
                // The names move in a few steps; a stop waits for the last.
                HeldStops held;
                status = veskdata::RestoreBackup(*veskdata::SystemPlatform(), file_, &detail);
            }
            if (status == veskdata::FileStatus::kOk) {
                if (!detail.empty()) {
                    out << file_ << ": " << detail << "\n";
                } else {
                    out << file_ << ": " << file_ << ".old put back; the file it replaced is now " << file_ << ".old\n";
                }
                return kExitOk;
            }
            // Only another writer of the data file is waited for.
            if (status != veskdata::FileStatus::kInUse) return Failed(err, file_, detail + "; nothing was changed");
            if (std::chrono::steady_clock::now() >= deadline) {
                std::ostringstream waited;
                waited << o.waitSeconds;
                return Failed(err, file_, "in use: another program has it open for writing (waited " + waited.str() +
                                              " s; --wait SECONDS waits longer); nothing was changed");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }

private:
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeRestore(CLI::App& app) { return std::make_unique<Restore>(app); }

}  // namespace vesktool
