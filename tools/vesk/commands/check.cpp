// vesk check: walks the raw bytes of a data file with the library's verifier,
// which reports each problem with its offset, then asks the library whether
// it opens the file.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <ostream>
#include <string>

#include "VeskData.h"
#include "commands/commands.h"
#include "files.h"
#include "format/verifier.h"

namespace vesktool {

namespace {

// Prints every finding of the library's verifier with its offset.
class PrintedFindings : public veskdata::Findings {
public:
    PrintedFindings(std::ostream& out, const std::string& file) : out_(out), file_(file) {}
    void Refuse(size_t offset, const std::string& what) override {
        out_ << file_ << ": offset " << offset << ": " << what << "\n";
        ++refused;
    }
    void Warn(size_t offset, const std::string& what) override {
        out_ << file_ << ": offset " << offset << ": warning: " << what << "\n";
        ++warnings;
    }
    bool WantsEverything() const override { return true; }

    int refused = 0, warnings = 0;

private:
    std::ostream& out_;
    const std::string& file_;
};

class Check : public Command {
public:
    explicit Check(CLI::App& app) { app.add_option("FILE", file_, "Data file")->required(); }

    int Run(const Options&, std::ostream& out, std::ostream& err) override {
        // Folders, FIFOs, devices and files over the library's limit are
        // refused at once, and the read never goes past the size the file had.
        std::string why = NotADataFile(file_), bytes;
        if (why.empty()) why = ReadWhole(file_, kMaxDataFile, &bytes);
        if (!why.empty()) {
            err << "vesk: " << file_ << ": " << why << "\n";
            return kExitFailed;
        }
        PrintedFindings f(out, file_);
        veskdata::FileLayout layout;
        veskdata::VerifyDataFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &layout, &f);

        // The library has the last word.
        const int32_t opened = VeskOpen(file_.c_str(), 0);
        char message[1024];
        const int32_t cause = VeskLastError(message, sizeof message);
        VeskClose(0);
        if (opened != VESK_OK) {
            out << file_ << ": the library refuses this file (result " << opened << ")\n";
            // A save in place under way or cut short: what to do about it.
            if (cause == VESK_CAUSE_SAVE_UNDER_WAY || cause == VESK_CAUSE_INTERRUPTED_SAVE) {
                out << file_ << ": " << message << "\n";
            }
            return kExitFailed;
        }
        if (f.refused > 0) {
            out << file_ << ": the library opens this file, but " << f.refused << " problems were found\n";
            return kExitFailed;
        }
        out << file_ << ": well-formed" << (f.warnings ? " (" + std::to_string(f.warnings) + " warnings)" : "") << "\n";
        return kExitOk;
    }

private:
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeCheck(CLI::App& app) { return std::make_unique<Check>(app); }

}  // namespace vesktool
