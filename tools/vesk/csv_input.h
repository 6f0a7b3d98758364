// A CSV file's text as UTF-8, read a block at a time, so that memory stays
// the same whatever the file's size. The encoding is, in this order: the one
// a byte-order mark names (UTF-8, UTF-16 LE or BE); the one the caller
// names; UTF-8 when the whole file is valid UTF-8; else Windows-1252, what
// spreadsheets on western systems save as plain "CSV". Bytes the encoding
// cannot read become U+FFFD, and a leading U+FEFF is dropped.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace vesktool {

class CsvInput {
public:
    CsvInput() = default;
    ~CsvInput();
    CsvInput(const CsvInput&) = delete;
    CsvInput& operator=(const CsvInput&) = delete;

    // Opens a regular file; encoding empty to find it as above. Empty error
    // on success.
    std::string Open(const std::string& path, const std::string& encoding);

    // What the text is read as ("UTF-8", "UTF-16LE", "CP1252"...).
    const std::string& encoding() const { return encoding_; }

    // The next byte of the text; false at its end, or when reading failed
    // (error() then says why).
    bool Get(char* c) {
        if (at_ == text_.size() && !Fill()) return false;
        *c = text_[at_++];
        return true;
    }

    // The text ahead: at least n bytes of it, unless it ends sooner.
    std::string_view Ahead(size_t n);
    void Skip(size_t n) { at_ = std::min(at_ + n, text_.size()); }

    const std::string& error() const { return error_; }

private:
    // Reads and converts the next block; false when nothing more comes.
    bool Fill();
    // Converts raw_ into text_, keeping a character cut by the block's end.
    void Convert();

    int fd_ = -1;
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);  // none: the bytes are valid UTF-8
    size_t unit_ = 1;           // bytes skipped past one the encoding cannot read
    bool ended_ = false;        // the file has no more bytes
    bool started_ = false;      // some text was made (a leading U+FEFF is gone)
    std::string raw_;           // bytes read, not converted yet
    std::string text_;          // converted
    size_t at_ = 0;             // next byte of text_
    std::string encoding_, error_;
};

}  // namespace vesktool
