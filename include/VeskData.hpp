// VeskData.hpp -- a header-only C++ interface over the VeskData C functions.
// It needs C++14 or later (std::exchange, aggregates with member
// initializers); C++11 and older hosts include VeskData.h.
//
// vesk::File opens a data file in its constructor and closes it in its
// destructor without saving; save() writes the changes back (with the
// "<path>.old" backup) and closes; months() lists the months it holds.
// Failures throw vesk::Error, which carries the library's result code and
// why the call failed (VeskLastError's cause and message). NameText and
// StoredName turn colour names into UTF-8 text and back.
//
// Each vesk::File holds a file of its own through a VeskFile handle: any
// number can be open at once, in any threads. One File takes one call at a
// time in the library; a File shared between threads needs a lock of the
// host's own around each use (a count and the read it sizes are two calls).
#ifndef VESKDATA_HPP
#define VESKDATA_HPP

// MSVC keeps __cplusplus at 199711L unless told otherwise; _MSVC_LANG holds
// the standard it compiles.
#if (defined(_MSVC_LANG) && _MSVC_LANG < 201402L) || (!defined(_MSVC_LANG) && __cplusplus < 201402L)
#error "VeskData.hpp needs C++14 or later (-std=c++14, /std:c++14); from older C++ include VeskData.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeskData.h"

namespace vesk {

// Which call answered a code, where a code means different things for
// different calls: VESK_E_FILE from an open or from a save.
enum class Call { Any, Open, Save };

// A clear English sentence for each result code.
inline const char* Describe(int32_t code, Call call = Call::Any) {
    switch (code) {
    case VESK_OK: return "success";
    case VESK_END: return "no month is held after the one given";
    case VESK_E_NOT_OPEN: return "no file is open";
    case VESK_E_NO_COLOR_TABLE: return "the file has no colour table, or more than one";
    case VESK_E_READ_ONLY: return "the file was opened read-only";
    case VESK_E_ALREADY_OPEN: return "another file is already open in this process";
    case VESK_E_FILE:
        return call == Call::Open   ? "the file is missing, empty, in use by another writer or cannot be opened"
               : call == Call::Save ? "saving the file failed; the data file is as it was"
                                    : "the file cannot be opened, or saving it failed";
    case VESK_E_READ: return "the file could not be read, or is not a well-formed data file";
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
    // before a later call (the close after a failed open) forgets it. Each
    // thread has its own cause: other threads' calls do not change it.
    Error(int32_t code, const std::string& what, Call call = Call::Any)
        : Error(code, what, Reason::Last(), call) {}
    // A failure found before any call, with its VESK_CAUSE_* number and text.
    Error(int32_t code, int32_t cause, const std::string& what, const std::string& message)
        : Error(code, what, Reason{cause, message}, Call::Any) {}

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
    Error(int32_t code, const std::string& what, const Reason& reason, Call call)
        : std::runtime_error(what + ": " + Describe(code, call) +
                             (reason.message.empty() ? "" : " (" + reason.message + ")")),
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

// One month a file holds, with one value per colour.
struct Month {
    int32_t year = 0;
    int32_t month = 0;
    std::vector<int32_t> values;
};

class File;

// Steps through the months a file holds, in (year, month) order. Each step
// asks the library for the month after the one it is at, so a walk may set
// and delete months as it goes.
class MonthIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Month;
    using difference_type = std::ptrdiff_t;
    using pointer = const Month*;
    using reference = const Month&;

    MonthIterator() = default;  // past the last month
    const Month& operator*() const { return month_; }
    const Month* operator->() const { return &month_; }
    inline MonthIterator& operator++();
    MonthIterator operator++(int) {
        MonthIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const MonthIterator& other) const {
        return file_ == other.file_ &&
               (file_ == nullptr || (month_.year == other.month_.year && month_.month == other.month_.month));
    }
    bool operator!=(const MonthIterator& other) const { return !(*this == other); }

private:
    friend class Months;
    explicit MonthIterator(const File* file) : file_(file) { ++*this; }

    const File* file_ = nullptr;  // none past the last month
    Month month_;
};

// The months of a file, for a range-for.
class Months {
public:
    MonthIterator begin() const { return MonthIterator(file_); }
    MonthIterator end() const { return MonthIterator(); }

private:
    friend class File;
    explicit Months(const File* file) : file_(file) {}
    const File* file_;
};

// How a file's colour names are written: in CP1252, as Windows hosts and
// the vesk tool write them, or in UTF-8.
enum class Names { Cp1252, Utf8 };

namespace detail {

// The characters of CP1252's bytes 0x80..0x9F. The five bytes the code page
// leaves undefined stand for the control characters of the same number, as
// Windows reads them, so that every byte is a character and comes back.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the character at text[at] and moves at past it; false when the text
// is not well-formed UTF-8 there (overlong forms, surrogates and characters
// past U+10FFFF are not).
inline bool NextUtf8(const std::string& text, size_t& at, char32_t& c) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    // Bytes after the first, and the least character that needs them.
    const size_t extra = first < 0x80 ? 0 : first < 0xC2 ? 4 : first < 0xE0 ? 1 : first < 0xF0 ? 2 : first < 0xF5 ? 3 : 4;
    if (extra == 4) return false;
    const char32_t least = extra == 0 ? 0 : extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    c = first & (extra == 0 ? 0x7Fu : 0x3Fu >> extra);
    if (extra > text.size() - at - 1) return false;
    for (size_t i = 1; i <= extra; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(at + i) & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    at += 1 + extra;
    return true;
}

inline bool IsUtf8(const std::string& text) {
    char32_t c = 0;
    for (size_t at = 0; at < text.size();) {
        if (!NextUtf8(text, at, c)) return false;
    }
    return true;
}

inline std::string CharacterName(char32_t c) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = c > 0xFFFFF ? 20 : c > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) hex += digits[(c >> shift) & 0xF];
    return "U+" + hex;
}

}  // namespace detail

// A colour name as the file stores it, as UTF-8 text: read as CP1252, where
// every byte is a character; with Names::Utf8, as it is when it is
// well-formed UTF-8 and as CP1252 when it is not. Never fails.
inline std::string NameText(const std::string& stored, Names names = Names::Cp1252) {
    if (names == Names::Utf8 && detail::IsUtf8(stored)) return stored;
    std::string text;
    for (const char b : stored) {
        const unsigned char u = static_cast<unsigned char>(b);
        detail::AppendUtf8(text, u >= 0x80 && u < 0xA0 ? detail::kCp1252High[u - 0x80] : char32_t{u});
    }
    return text;
}

// UTF-8 text as a colour name for the file, in CP1252 or with Names::Utf8
// as it is. Throws Error (VESK_E_ARGUMENT) for text that is not UTF-8, a
// character CP1252 cannot write, a zero character, or a name over 255 bytes.
inline std::string StoredName(const std::string& text, Names names = Names::Cp1252) {
    const auto refuse = [&](const std::string& why) {
        return Error(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "colour name \"" + text + "\"", why);
    };
    std::string stored;
    char32_t c = 0;
    for (size_t at = 0; at < text.size();) {
        if (!detail::NextUtf8(text, at, c)) throw refuse("the text is not well-formed UTF-8");
        if (c == 0) throw refuse("a name cannot hold the character U+0000");
        if (names == Names::Utf8) continue;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            stored += static_cast<char>(c);
            continue;
        }
        size_t high = 0;
        while (high < 32 && detail::kCp1252High[high] != c) ++high;
        if (high == 32) throw refuse("the character " + detail::CharacterName(c) + " cannot be written in CP1252");
        stored += static_cast<char>(0x80 + high);
    }
    if (names == Names::Utf8) stored = text;
    if (stored.size() > 255) throw refuse("the name is over 255 bytes");
    return stored;
}

class File {
public:
    enum class Mode : int32_t { ReadOnly = 0, ReadWrite = 1 };

    // Opens an existing data file. Throws Error when it cannot be loaded;
    // nothing stays open then. A path holding a zero character names
    // another file than the one meant: refused before anything opens.
    explicit File(const std::string& path, Mode mode = Mode::ReadOnly) : path_(path) {
        RefuseZero(path.find('\0') != std::string::npos);
        Opened(VeskFileOpen(path.c_str(), static_cast<int32_t>(mode), &file_));
    }
#if defined(_WIN32)
    // A UTF-16 path, for names outside the ANSI code page (VeskFileOpenW).
    // path() then gives the name with every character outside ASCII as '?'.
    explicit File(const std::wstring& path, Mode mode = Mode::ReadOnly) {
        for (wchar_t c : path) path_ += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
        RefuseZero(path.find(L'\0') != std::wstring::npos);
        Opened(VeskFileOpenW(path.c_str(), static_cast<int32_t>(mode), &file_));
    }
#endif

    ~File() {
        if (file_) VeskFileClose(file_, 0);
    }

    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept : path_(std::move(other.path_)), file_(std::exchange(other.file_, nullptr)) {}
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            if (file_) VeskFileClose(file_, 0);
            path_ = std::move(other.path_);
            file_ = std::exchange(other.file_, nullptr);
        }
        return *this;
    }

    const std::string& path() const { return path_; }
    bool isOpen() const { return file_ != nullptr; }
    // The library's handle, for the VeskFile functions; null once closed.
    VeskFile* handle() const { return file_; }

    // Writes the changes back, if any, and closes. Closed afterwards even
    // when the save fails.
    void save() {
        const int32_t r = VeskFileClose(Closing(), 1);
        if (r != VESK_OK) throw Error(r, "cannot save " + path_, Call::Save);
    }

    // Closes without saving.
    void close() { VeskFileClose(Closing(), 0); }

    int32_t version() const {
        int32_t v = 0;
        Check(VeskFileVersion(file_, &v), "version");
        return v;
    }
    int32_t recordCount() const { return Counts().first; }
    int32_t colorCount() const { return Counts().second; }

    Limits limits() const {
        Limits l{};
        Check(VeskFileLimit(file_, &l.firstYear, &l.firstMonth, &l.lastYear, &l.lastMonth), "limits");
        return l;
    }

    // The colour table; tag receives its 16-bit tag when given.
    std::vector<Color> colors(int32_t* tag = nullptr) const {
        std::vector<ColorEntry> entries(static_cast<size_t>(colorCount()));
        if (!entries.empty()) std::memset(entries.data(), 0, entries.size() * sizeof(ColorEntry));
        int32_t t = 0;
        Check(VeskFileColorGet(file_, &t, entries.data(), static_cast<int32_t>(entries.size())), "colours of " + path_);
        if (tag) *tag = t;
        std::vector<Color> out;
        for (size_t i = 0; i < entries.size(); ++i) {
            const ColorEntry& e = entries[i];
            out.push_back(Color{e.word0, e.word1, e.byte0, e.byte1, e.byte2, e.byte3,
                                e.long0, e.long1, e.long2, e.long3, e.name});
        }
        return out;
    }

    void setColors(const std::vector<Color>& colors, int32_t tag = 0) {
        std::vector<ColorEntry> entries(colors.size());
        if (!entries.empty()) std::memset(entries.data(), 0, entries.size() * sizeof(ColorEntry));
        for (size_t i = 0; i < colors.size(); ++i) {
            const Color& c = colors[i];
            ColorEntry& e = entries[i];
            e.word0 = c.word0;
            e.word1 = c.word1;
            e.byte0 = c.byte0;
            e.byte1 = c.byte1;
            e.byte2 = c.byte2;
            e.byte3 = c.byte3;
            e.long0 = c.long0;
            e.long1 = c.long1;
            e.long2 = c.long2;
            e.long3 = c.long3;
            if (c.name.size() >= sizeof e.name) {
                throw Error(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "colour name " + c.name.substr(0, 20) + "...",
                            "a colour name is over 255 bytes");
            }
            std::memcpy(e.name, c.name.data(), c.name.size());
        }
        Check(VeskFileColorSet(file_, tag, static_cast<int32_t>(colors.size()), entries.data()), "set colours");
    }

    // One value per colour; an absent month reads as zeros.
    std::vector<int32_t> values(int32_t year, int32_t month) const {
        std::vector<int32_t> v(static_cast<size_t>(colorCount()), 0);
        Check(VeskFileDataGet(file_, year, month, v.data(), static_cast<int32_t>(v.size())),
              MonthText("read", year, month));
        return v;
    }

    // Stores one value per colour; values must hold exactly colorCount().
    void setValues(int32_t year, int32_t month, const std::vector<int32_t>& values) {
        if (values.size() != static_cast<size_t>(colorCount())) {
            throw Error(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, MonthText("set", year, month),
                        std::to_string(values.size()) + " values for " + std::to_string(colorCount()) + " colours");
        }
        Check(VeskFileDataSet(file_, year, month, values.empty() ? nullptr : values.data(),
                              static_cast<int32_t>(values.size())),
              MonthText("set", year, month));
    }

    void remove(int32_t year, int32_t month) {
        Check(VeskFileDataDelete(file_, year, month), MonthText("delete", year, month));
    }

    // The months held, in (year, month) order, each with its values; a
    // month held with all values 0 too:
    //     for (auto m : file.months()) std::cout << m.year << '-' << m.month << '\n';
    // A walk reads through its File, so only a File that outlives the loop
    // has months(): on a temporary, whose file would be closed before the
    // first step, the call does not compile.
    Months months() const& { return Months(this); }
    Months months() const&& = delete;

private:
    // Throws Error when an open answered r; nothing stays open then (an
    // open that failed reading leaves a handle, closed here).
    void Opened(int32_t r) {
        if (r != VESK_OK) {
            const Error failed(r, "cannot open " + path_, Call::Open);  // asks why before the close
            if (file_) VeskFileClose(std::exchange(file_, nullptr), 0);
            throw failed;
        }
    }
    void RefuseZero(bool holdsZero) const {
        if (!holdsZero) return;
        std::string shown;  // the zero written out, so that the message holds the whole path
        for (const char c : path_) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        throw Error(VESK_E_ARGUMENT, VESK_CAUSE_BAD_ARGUMENT, "cannot open " + shown,
                    "a path cannot hold the character U+0000");
    }

    static void Check(int32_t code, const std::string& what) {
        if (code != VESK_OK) throw Error(code, what);
    }
    static std::string MonthText(const char* verb, int32_t year, int32_t month) {
        return std::string(verb) + " " + std::to_string(year) + "-" + std::to_string(month);
    }
    std::pair<int32_t, int32_t> Counts() const {
        int32_t r = 0, c = 0;
        Check(VeskFileCount(file_, &r, &c), "counts");
        return {r, c};
    }
    // The handle to close; the File holds none from here on.
    VeskFile* Closing() {
        if (!file_) throw Error(VESK_E_NOT_OPEN, VESK_CAUSE_NOT_OPEN, path_, "no file is open");
        return std::exchange(file_, nullptr);
    }

    std::string path_;
    VeskFile* file_ = nullptr;  // null: closed
};

inline MonthIterator& MonthIterator::operator++() {
    int32_t year = month_.year, month = month_.month;
    const int32_t r = VeskFileDataNext(file_->handle(), &year, &month);
    if (r == VESK_END) {
        *this = MonthIterator();
    } else if (r != VESK_OK) {
        throw Error(r, "months of " + file_->path());
    } else {
        month_.values = file_->values(year, month);
        month_.year = year;
        month_.month = month;
    }
    return *this;
}

}  // namespace vesk

#endif  // VESKDATA_HPP
