#include "progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesktool {

namespace {

// "65,532"
std::string Grouped(size_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;  // a terminal that went away: the work goes on
        done += static_cast<size_t>(w);
    }
}

constexpr auto kEvery = std::chrono::milliseconds(100);

// Back to the start of the line, and the line cleared (ECMA-48 EL, which
// every terminal in use knows).
const char kClearLine[] = "\r\033[K";

}  // namespace

Progress::Progress(std::string what, size_t total) : what_(std::move(what)), total_(total) {
    if (::isatty(STDERR_FILENO)) fd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (Shown()) Set(0);
}

Progress::~Progress() {
    Clear();
    if (fd_ >= 0) ::close(fd_);
}

void Progress::Clear() {
    // A child's line is cleared too: a known total shows the line here first.
    if (fd_ >= 0 && ever_) WriteAll(fd_, kClearLine);
    ever_ = false;
}

void Progress::Set(size_t done) {
    const bool first = !ever_;
    done_ = done;
    if (!Shown() || (!first && (done & 255) != 0)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!first && now - last_ < kEvery) return;
    last_ = now;
    Show(total_ > 0 ? Grouped(done) + " of " + Grouped(total_) + " months" : Grouped(done) + " months");
}

void Progress::Say(const std::string& step) {
    if (!Shown()) return;
    last_ = std::chrono::steady_clock::now();
    Show(step);
}

void Progress::Show(const std::string& text) {
    ever_ = true;
    WriteAll(fd_, kClearLine + ("vesk: " + what_ + ": " + text));
}

}  // namespace vesktool
