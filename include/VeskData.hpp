// VeskData.hpp -- a header-only C++ interface over the VeskData C functions.
// It needs C++14 or later (std::exchange, aggregates with member
// initializers); C++11 and older hosts include VeskData.h.
//
// vesk::File opens a data file in its constructor and closes it in its
// destructor without saving; save() writes the changes back (with the
// "<path>.old" backup) and closes. Failures throw vesk::Error, which carries
// the library's result code and why the call failed (VeskLastError's cause
// and message).
//
// The library keeps one open file per process: only one vesk::File can be
// open at a time, and a second one throws Error with VESK_E_ALREADY_OPEN.
#ifndef VESKDATA_HPP
#define VESKDATA_HPP

// MSVC keeps __cplusplus at 199711L unless told otherwise; _MSVC_LANG holds
// the standard it compiles.
#if (defined(_MSVC_LANG) && _MSVC_LANG < 201402L) || (!defined(_MSVC_LANG) && __cplusplus < 201402L)
#error "VeskData.hpp needs C++14 or later (-std=c++14, /std:c++14); from older C++ include VeskData.h"
#endif

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeskData.h"

namespace vesk {

// A clear English sentence for each result code.
inline const char* Describe(int32_t code) {
    switch (code) {
    case VESK_OK: return "success";
    case VESK_E_NOT_OPEN: return "no file is open";
    case VESK_E_NO_COLOR_TABLE: return "the file has no colour table, or more than one";
    case VESK_E_READ_ONLY: return "the file was opened read-only";
    case VESK_E_ALREADY_OPEN: return "another file is already open in this process";
    case VESK_E_FILE: return "the file is missing, empty, in use by another writer or cannot be opened, or saving it failed";
    case VESK_E_READ: return "the file could not be read or is not a sound data file";
    case VESK_E_NO_VALUES: return "every value is 0, or the file has no colours";
    case VESK_E_MONTH: return "the month is outside 1..12 or the year outside 0..65535";
    case VESK_E_ARGUMENT: return "an argument is invalid (mode, count, missing array or a name over 255 bytes)";
    case VESK_E_NO_ROOM: return "out of memory, or the file would exceed 65535 sections or 2 GiB";
    default: return "unknown result code";
    }
}

class Error : public std::runtime_error {
public:
    // After a library call that answered code: asks the library why at once,
    // before a later call (the close after a failed open) forgets it. With
    // several threads calling, another thread's call may come in between.
    Error(int32_t code, const std::string& what) : Error(code, what, Reason::Last()) {}
    // A failure found before any call, with its VESK_CAUSE_* number and text.
    Error(int32_t code, int32_t cause, const std::string& what, const std::string& message)
        : Error(code, what, Reason{cause, message}) {}

    int32_t code() const noexcept { return code_; }
    // The VESK_CAUSE_* number; VESK_CAUSE_NONE when the library gave none.
    int32_t cause() const noexcept { return cause_; }
    // The library's own short message for the cause; empty without one.
    const std::string& message() const noexcept { return message_; }

private:
    struct Reason {
        int32_t cause;
        std::string message;
        static Reason Last() {
            char message[1024] = {0};
            const int32_t cause = VeskLastError(message, static_cast<int32_t>(sizeof message));
            return Reason{cause, message};
        }
    };
    Error(int32_t code, const std::string& what, const Reason& reason)
        : std::runtime_error(what + ": " + Describe(code) + (reason.message.empty() ? "" : " (" + reason.message + ")")),
          code_(code), cause_(reason.cause), message_(reason.message) {}

    int32_t code_;
    int32_t cause_;
    std::string message_;
};

struct Color {
    int32_t word0 = 0, word1 = 0;                    // kept in 16 bits
    int32_t byte0 = 0, byte1 = 0, byte2 = 0, byte3 = 0;  // kept in 8 bits
    int32_t long0 = 0, long1 = 0, long2 = 0, long3 = 0;
    std::string name;  // at most 255 bytes
};

struct Limits {
    int32_t firstYear, firstMonth, lastYear, lastMonth;
};

class File {
public:
    enum class Mode : int32_t { ReadOnly = 0, ReadWrite = 1 };

    // Opens an existing data file. Throws Error when it cannot be loaded;
    // nothing stays open then.
    explicit File(const std::string& path, Mode mode = Mode::ReadOnly) : path_(path) {
        Opened(VeskOpen(path.c_str(), static_cast<int32_t>(mode)));
    }
#if defined(_WIN32)
    // A UTF-16 path, for names outside the ANSI code page (VeskOpenW).
    // path() then gives the name with every character outside ASCII as '?'.
    explicit File(const std::wstring& path, Mode mode = Mode::ReadOnly) {
        for (wchar_t c : path) path_ += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
        Opened(VeskOpenW(path.c_str(), static_cast<int32_t>(mode)));
    }
#endif

    ~File() {
        if (open_) VeskClose(0);
    }

    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : path_(std::move(other.path_)), open_(std::exchange(other.open_, false)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            if (open_) VeskClose(0);
            path_ = std::move(other.path_);
            open_ = std::exchange(other.open_, false);
        }
        return *this;
    }

    const std::string& path() const { return path_; }
    bool isOpen() const { return open_; }

    // Writes the changes back, if any, and closes. Closed afterwards even
    // when the save fails.
    void save() {
        Closing();
        Check(VeskClose(1), "cannot save " + path_);
    }

    // Closes without saving.
    void close() {
        Closing();
        VeskClose(0);
    }

    int32_t version() const {
        int32_t v = 0;
        Check(VeskVersion(&v), "version");
        return v;
    }
    int32_t recordCount() const { return Counts().first; }
    int32_t colorCount() const { return Counts().second; }

    Limits limits() const {
        Limits l{};
        Check(VeskLimit(&l.firstYear, &l.firstMonth, &l.lastYear, &l.lastMonth), "limits");
        return l;
    }

    // The colour table; tag receives its 16-bit tag when given.
    std::vector<Color> colors(int32_t* tag = nullptr) const {
        std::vector<ColorEntry> entries(static_cast<size_t>(colorCount()) + 1);
        std::memset(entries.data(), 0, entries.size() * sizeof(ColorEntry));
        int32_t t = 0;
        Check(VeskColorGet(&t, entries.data()), "colours of " + path_);
        if (tag) *tag = t;
        std::vector<Color> out;
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            const ColorEntry& e = entries[i];
            out.push_back(Color{e.word0, e.word1, e.byte0, e.byte1, e.byte2, e.byte3,
                                e.long0, e.long1, e.long2, e.long3, e.name});
        }
        return out;
    }

    void setColors(const std::vector<Color>& colors, int32_t tag = 0) {
        std::vector<ColorEntry> entries(colors.size() + 1);
        std::memset(entries.data(), 0, entries.size() * sizeof(ColorEntry));
        for (size_t i = 0; i < colors.size(); ++i) {
            const Color& c = colors[i];
            ColorEntry& e = entries[i];
            e.word0 = c.word0, e.word1 = c.word1;
            e.byte0 = c.byte0, e.byte1 = c.byte1, e.byte2 = c.byte2, e.byte3 = c.byte3;
            e.long0 = c.long0, e.long1 = c.long1, e.long2 = c.long2, e.long3 = c.long3;
            if (c.name.size() >= sizeof e.name) {
                throw Error(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "colour name " + c.name.substr(0, 20) + "...",
                            "a colour name is over 255 bytes");
            }
            std::memcpy(e.name, c.name.data(), c.name.size());
        }
        Check(VeskColorSet(tag, static_cast<int32_t>(colors.size()), entries.data()), "set colours");
    }

    // One value per colour; an absent month reads as zeros.
    std::vector<int32_t> values(int32_t year, int32_t month) const {
        std::vector<int32_t> v(static_cast<size_t>(colorCount()) + 1, 0);
        Check(VeskDataGet(year, month, v.data()), MonthText("read", year, month));
        v.pop_back();
        return v;
    }

    // Stores one value per colour; values must hold exactly colorCount().
    void setValues(int32_t year, int32_t month, const std::vector<int32_t>& values) {
        if (values.size() != static_cast<size_t>(colorCount())) {
            throw Error(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, MonthText("set", year, month),
                        std::to_string(values.size()) + " values for " + std::to_string(colorCount()) + " colours");
        }
        Check(VeskDataSet(year, month, values.empty() ? nullptr : values.data()), MonthText("set", year, month));
    }

    void remove(int32_t year, int32_t month) {
        Check(VeskDataDelete(year, month), MonthText("delete", year, month));
    }

private:
    // Throws Error when an open answered r; nothing stays open then.
    void Opened(int32_t r) {
        if (r != VESK_OK) {
            const Error failed(r, "cannot open " + path_);  // asks why before the close
            if (r == VESK_E_FILE || r == VESK_E_READ) VeskClose(0);
            throw failed;
        }
        open_ = true;
    }

    static void Check(int32_t code, const std::string& what) {
        if (code != VESK_OK) throw Error(code, what);
    }
    static std::string MonthText(const char* verb, int32_t year, int32_t month) {
        return std::string(verb) + " " + std::to_string(year) + "-" + std::to_string(month);
    }
    std::pair<int32_t, int32_t> Counts() const {
        int32_t r = 0, c = 0;
        Check(VeskCount(&r, &c), "counts");
        return {r, c};
    }
    void Closing() {
        if (!open_) throw Error(VESK_E_NOT_OPEN, VESK_CAUSE_NOT_OPEN, path_, "no file is open");
        open_ = false;
    }

    std::string path_;
    bool open_ = false;
};

}  // namespace vesk

#endif  // VESKDATA_HPP
