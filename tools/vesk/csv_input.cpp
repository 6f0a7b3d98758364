#include "csv_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encoding.h"

namespace vesktool {

namespace {

constexpr size_t kBlock = 64 * 1024;
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Reads up to n bytes, retrying after a signal; -1 on an error.
ssize_t ReadSome(int fd, char* to, size_t n) {
    for (;;) {
        const ssize_t r = ::read(fd, to, n);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Whether the file from its current place to its end is valid UTF-8, read a
// block at a time; a character cut by a block's end is checked whole in the
// next. Empty error when the file could be read.
std::string AllUtf8(int fd, bool* valid) {
    std::string carry, block(kBlock, '\0');
    *valid = true;
    for (;;) {
        const ssize_t r = ReadSome(fd, &block[0], block.size());
        if (r < 0) return std::strerror(errno);
        if (r == 0) break;
        std::string chunk = carry + block.substr(0, static_cast<size_t>(r));
        // Keep a sequence the block may have cut: its lead byte is among the last three.
        size_t keep = 0;
        for (size_t back = 1; back <= 3 && back <= chunk.size(); ++back) {
            const unsigned char c = static_cast<unsigned char>(chunk[chunk.size() - back]);
            if ((c & 0xC0) == 0x80) continue;
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back) keep = back;
            break;
        }
        carry = chunk.substr(chunk.size() - keep);
        chunk.resize(chunk.size() - keep);
        if (!ValidUtf8(chunk)) {
            *valid = false;
            return std::string();
        }
    }
    *valid = ValidUtf8(carry);
    return std::string();
}

// The bytes one unit of the encoding takes: 2 for UTF-16, 4 for UTF-32, 1
// for the 8-bit code pages and UTF-8. What a byte it cannot read is skipped by.
size_t UnitOf(const std::string& encoding) {
    iconv_t cd = iconv_open(encoding.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return 1;
    size_t lengths[2] = {0, 0};
    for (size_t n = 1; n <= 2; ++n) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        char in[2] = {'A', 'A'}, out[32];
        char *inPtr = in, *outPtr = out;
        size_t inLeft = n, outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) break;
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        lengths[n - 1] = sizeof out - outLeft;
    }
    iconv_close(cd);
    const size_t unit = lengths[1] > lengths[0] ? lengths[1] - lengths[0] : 1;
    return unit >= 1 && unit <= 4 ? unit : 1;
}

}  // namespace

CsvInput::~CsvInput() {
    if (converter_ != reinterpret_cast<iconv_t>(-1)) iconv_close(converter_);
    if (fd_ >= 0) ::close(fd_);
}

std::string CsvInput::Open(const std::string& path, const std::string& encoding) {
    // Non-blocking, so that a FIFO cannot hang the open; only regular files are read.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return std::strerror(errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";

    char mark[3] = {0, 0, 0};
    const ssize_t got = ReadSome(fd_, mark, sizeof mark);
    if (got < 0) return std::strerror(errno);
    size_t skip = 0;
    if (got >= 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) {
        encoding_ = "UTF-8", skip = 3;
    } else if (got >= 2 && std::memcmp(mark, "\xFF\xFE", 2) == 0) {
        encoding_ = "UTF-16LE", skip = 2;
    } else if (got >= 2 && std::memcmp(mark, "\xFE\xFF", 2) == 0) {
        encoding_ = "UTF-16BE", skip = 2;
    } else if (!encoding.empty()) {
        encoding_ = encoding;
    }
    const bool checkUtf8 = encoding_.empty();
    if (checkUtf8) {
        bool valid = false;
        if (::lseek(fd_, 0, SEEK_SET) != 0) return std::strerror(errno);
        const std::string error = AllUtf8(fd_, &valid);
        if (!error.empty()) return error;
        encoding_ = valid ? "UTF-8" : "CP1252";
    }
    if (::lseek(fd_, static_cast<off_t>(skip), SEEK_SET) != static_cast<off_t>(skip)) return std::strerror(errno);
    // A file found valid UTF-8 is taken as it is; anything else goes through
    // iconv, which also replaces what it cannot read.
    if (!(checkUtf8 && encoding_ == "UTF-8")) {
        converter_ = iconv_open("UTF-8", encoding_.c_str());
        if (converter_ == reinterpret_cast<iconv_t>(-1)) return "iconv does not know the encoding \"" + encoding_ + "\"";
        unit_ = UnitOf(encoding_);
    }
    return std::string();
}

std::string_view CsvInput::Ahead(size_t n) {
    while (text_.size() - at_ < n && Fill()) {
    }
    return std::string_view(text_).substr(at_, n);
}

bool CsvInput::Fill() {
    if (at_ > 0) {
        text_.erase(0, at_);
        at_ = 0;
    }
    const size_t had = text_.size();
    while (text_.size() == had && !ended_) {
        const size_t before = raw_.size();
        raw_.resize(before + kBlock);
        const ssize_t r = ReadSome(fd_, &raw_[before], kBlock);
        raw_.resize(before + static_cast<size_t>(std::max<ssize_t>(r, 0)));
        if (r < 0) {
            error_ = std::strerror(errno);
            ended_ = true;
        } else if (r == 0) {
            ended_ = true;
        }
        Convert();
    }
    if (!started_ && text_.size() > had) {
        started_ = true;
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) text_.erase(0, 3);
    }
    return text_.size() > had;
}

void CsvInput::Convert() {
    if (converter_ == reinterpret_cast<iconv_t>(-1)) {
        text_ += raw_;
        raw_.clear();
        return;
    }
    char* in = &raw_[0];
    size_t inLeft = raw_.size();
    while (inLeft > 0) {
        // No character of any encoding makes more than four bytes of UTF-8 per byte.
        const size_t before = text_.size();
        text_.resize(before + 4 * inLeft + 16);
        char* out = &text_[before];
        size_t outLeft = text_.size() - before;
        const size_t rc = iconv(converter_, &in, &inLeft, &out, &outLeft);
        text_.resize(text_.size() - outLeft);
        if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
        if (errno == EINVAL && !ended_) break;  // a character the block cut: the rest comes next
        text_ += kReplacement;
        const size_t skip = std::min(errno == EINVAL ? inLeft : unit_, inLeft);
        in += skip;
        inLeft -= skip;
    }
    raw_.erase(0, raw_.size() - inLeft);
}

}  // namespace vesktool
