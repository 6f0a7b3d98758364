// new: an empty data file, with a colour table when colours are named,
// written through the format's own writer; never over an existing file.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>

#include "command_support.h"
#include "commands/commands.h"
#include "excerpt.h"
#include "files.h"
#include "format/new_file.h"
#include "stop.h"

namespace vesktool {

namespace {

class New : public Command {
public:
    explicit New(CLI::App& app) {
        app.add_option("FILE", file_, "Data file to create")->required();
        AddColorsOption(app, &colors_, "Colour names, comma-separated, each once");
        app.add_option("--header-from", headerFrom_, "Copy the 76-byte header of this file");
    }

    int Run(const Options& o, std::ostream& out, std::ostream& err) override {
        std::string header(veskdata::kHeaderSize, '\0');
        if (!headerFrom_.empty()) {
            std::string bytes;
            const std::string error = ReadWhole(headerFrom_, kMaxDataFile, &bytes);
            if (!error.empty() || bytes.size() < header.size()) {
                return Failed(err, headerFrom_,
                              "cannot read a 76-byte header from it" + (error.empty() ? "" : ": " + error));
            }
            header = bytes.substr(0, header.size());
        }
        if (colors_.size() > static_cast<size_t>(veskdata::kMaxColors)) {
            return Failed(err, file_, "a file holds at most 20 colours");
        }
        if (!NamesAreUnique(colors_)) {
            return Failed(err, file_, "colour names must be neither empty nor given twice: " + ColumnsText(colors_));
        }
        std::vector<std::string> stored;
        for (const std::string& c : colors_) {
            std::string bytes;
            if (!o.encoding.FromUtf8(c, &bytes)) {
                return Failed(err, file_, "colour name " + Quoted(c) + " cannot be written in " + o.encoding.name() +
                                              "; --encoding UTF-8 stores names as they are");
            }
            if (bytes.size() > veskdata::kMaxNameLength) {
                return Failed(err, file_, "colour name " + Quoted(c) + " is over 255 bytes");
            }
            stored.push_back(bytes);
        }
        std::vector<uint8_t> bytes;
        if (!veskdata::NewDataFile(header, stored, &bytes)) return Failed(err, file_, "cannot be laid out");
        return WriteNew(bytes, out, err);
    }

private:
    // Creates the file, which must not exist, and writes it whole; a file
    // that cannot be written whole is removed. A few kilobytes at most: a
    // stop waits for them, so that no part of a file is left.
    int WriteNew(const std::vector<uint8_t>& bytes, std::ostream& out, std::ostream& err) {
        HeldStops held;
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            return Failed(err, file_, errno == EEXIST ? "already exists; not overwritten" : std::strerror(errno));
        }
        const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (::close(fd) != 0 || !ok) {
            ::unlink(file_.c_str());
            return Failed(err, file_, "cannot write");
        }
        out << file_ << ": new data file with " << colors_.size() << " colours\n";
        return kExitOk;
    }

    std::string file_, headerFrom_;
    std::vector<std::string> colors_;
};

}  // namespace

std::unique_ptr<Command> MakeNew(CLI::App& app) { return std::make_unique<New>(app); }

}  // namespace vesktool
