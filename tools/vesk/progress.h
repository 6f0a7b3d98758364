// How far long work has come, on one line of the terminal: "vesk: export
// big.xlsx: 32,000 of 65,532 months". Shown only when standard error is a
// terminal, never into a file or a pipe, and only for work of more than
// kLongWork months; rewritten in place at most ten times a second, and
// cleared when the work ends, so that what the command prints after it stands
// alone. It writes to a copy of standard error of its own, so that a child
// that sends its own output elsewhere still shows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vesktool {

class Progress {
public:
    static constexpr size_t kLongWork = 5000;

    // what: "export big.xlsx". total: the months the work takes; 0 when not
    // known, and then the line shows once kLongWork months are done.
    Progress(std::string what, size_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Months done so far; cheap enough to call for every month.
    void Set(size_t done);
    // A step that has no count, such as "packing the workbook".
    void Say(const std::string& step);
    // Clears the line, before the command prints; Set and Say show it again.
    void Clear();

private:
    bool Shown() const { return fd_ >= 0 && (total_ > kLongWork || done_ > kLongWork); }
    void Show(const std::string& text);

    int fd_ = -1;
    std::string what_;
    size_t total_, done_ = 0;
    std::chrono::steady_clock::time_point last_;
    bool ever_ = false;
};

}  // namespace vesktool
